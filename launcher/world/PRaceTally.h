#pragma once
// What each racing car did on its way round: the gates it passed, each in the
// race's order, and the boost arrows whose refill it took. The level numbers
// its cars: 0 the player car, 1 + k the racing opponent of slot k.
//
// A car passes a gate when it comes into the box of the gate that follows,
// in the race's order, the last one it passed (the first gate of the race at
// the start); a gate met out of turn, or met again, counts nothing. It takes
// an arrow's boost when the arrow's refill reaches it on coming onto the
// arrow: the frames it stays there take nothing more.
#include <cstdint>
#include <string>
#include <vector>

// The level's gates in race order: the indices of gateNodes (each gate's
// nearest node of the ring of ringNodes track nodes, -1 for none) sorted by
// how far round from startNode the race meets them; gates without a node go
// last, and gates at one node keep their listed order.
std::vector<int32_t> GatesInRaceOrder(const std::vector<int32_t>& gateNodes, int32_t startNode,
                                      int32_t ringNodes);

class RaceTally {
  public:
    // A boost arrow of the level, by its name in the level file.
    void AddArrow(std::string name);
    // A new race: nothing passed or taken, over the gates in race order
    // (GatesInRaceOrder) and `cars` cars.
    void Start(std::vector<int32_t> gateOrder, size_t cars);
    // The frames: what a car stands in is told once per frame.
    void NextFrame() { ++frame_; }
    // The car stands in the box of the level's gate `gate` this frame.
    void InGate(size_t car, int32_t gate);
    // An arrow's refill reached the car this frame.
    void Refilled(size_t car, size_t arrow);

    size_t Cars() const { return cars_.size(); }
    size_t Gates() const { return gateOrder_.size(); }
    const std::vector<int32_t>& GateOrder() const { return gateOrder_; }
    const std::vector<std::string>& ArrowNames() const { return arrowNames_; }
    int32_t GatesPassed(size_t car) const { return car < cars_.size() ? cars_[car].gatesPassed : 0; }
    // The times the car took each arrow, in the arrows' order.
    std::vector<int32_t> BoostsTaken(size_t car) const;

  private:
    struct Car {
        int32_t gatesPassed = 0;
        size_t nextGate = 0; // into gateOrder_
        // The last frame the car stood in each gate (the level's index) and
        // on each arrow.
        std::vector<int64_t> inGateAt;
        std::vector<int64_t> onArrowAt;
        std::vector<int32_t> boosts;
    };
    // Whether the car stood there the frame before; it stands there now.
    bool Arrives(std::vector<int64_t>& at, size_t index);

    std::vector<std::string> arrowNames_;
    std::vector<int32_t> gateOrder_;
    std::vector<Car> cars_;
    int64_t frame_ = 0;
};
