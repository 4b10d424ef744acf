/*
 * Counts, for each racing car, the gates passed in race order and the boost-arrow refills taken.
 * GatesInRaceOrder gives the order that Start takes, and Start sizes each car's per-gate and
 * per-arrow frame stamps; AddArrow extends every existing car as well. NextFrame moves the frame
 * on, and a report counts only when the car's stamp is neither the previous frame nor this one.
 */
#include "PRaceTally.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace {
// Never a frame before the first.
constexpr int64_t kNever = std::numeric_limits<int64_t>::min();
} // namespace

std::vector<int32_t> GatesInRaceOrder(const std::vector<int32_t>& gateNodes, int32_t startNode,
                                      int32_t ringNodes)
{
    const auto roundFromStart = [&](int32_t node) -> int64_t {
        if (node < 0 || ringNodes <= 0)
            return std::numeric_limits<int64_t>::max();
        // Example: on a ring of 100 with start 90, node 95 is 5 round and node 5 is 15, so 95
        // sorts first.
        return ((node - startNode) % ringNodes + ringNodes) % ringNodes;
    };
    std::vector<int32_t> order(gateNodes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return roundFromStart(gateNodes[static_cast<size_t>(a)]) <
               roundFromStart(gateNodes[static_cast<size_t>(b)]);
    });
    return order;
}

void RaceTally::AddArrow(std::string name)
{
    arrowNames_.push_back(std::move(name));
    for (Car& car : cars_) {
        car.onArrowAt.push_back(kNever);
        car.boosts.push_back(0);
    }
}

void RaceTally::Start(std::vector<int32_t> gateOrder, size_t cars)
{
    gateOrder_ = std::move(gateOrder);
    // Stamps span every gate index up to the largest in the order, so InGate can index any of
    // them; an empty order gives none, and InGate then returns early.
    const int32_t most = gateOrder_.empty() ? -1 : *std::max_element(gateOrder_.begin(), gateOrder_.end());
    Car fresh;
    fresh.inGateAt.assign(static_cast<size_t>(most + 1), kNever);
    fresh.onArrowAt.assign(arrowNames_.size(), kNever);
    fresh.boosts.assign(arrowNames_.size(), 0);
    cars_.assign(cars, fresh);
}

bool RaceTally::Arrives(std::vector<int64_t>& at, size_t index)
{
    // Example: a car in a gate at frames 5, 6 and 7 counts at 5 only; away at 8 and back at 9, it
    // counts again.
    const bool arrives = at[index] != frame_ - 1 && at[index] != frame_;
    at[index] = frame_;
    return arrives;
}

void RaceTally::InGate(size_t car, int32_t gate)
{
    if (car >= cars_.size() || gate < 0 || static_cast<size_t>(gate) >= cars_[car].inGateAt.size())
        return;
    Car& c = cars_[car];
    if (!Arrives(c.inGateAt, static_cast<size_t>(gate)) || gateOrder_[c.nextGate] != gate)
        return;
    ++c.gatesPassed;
    c.nextGate = (c.nextGate + 1) % gateOrder_.size();
}

void RaceTally::Refilled(size_t car, size_t arrow)
{
    if (car >= cars_.size() || arrow >= arrowNames_.size())
        return;
    Car& c = cars_[car];
    if (Arrives(c.onArrowAt, arrow))
        ++c.boosts[arrow];
}

std::vector<int32_t> RaceTally::BoostsTaken(size_t car) const
{
    return car < cars_.size() ? cars_[car].boosts : std::vector<int32_t>(arrowNames_.size(), 0);
}
