// Relay latency on loopback: a joined player sends a unit to another joined
// player through the host, and the time until it sits in the receiver's queue
// is measured. The counters give the median and the 99th percentile in µs.
#include "engine.h"
#include "net_api.h"
#include "net_session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

void waitFor(const std::function<bool()>& condition)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() > end)
            std::abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return v[i];
}

void RelayLatency(benchmark::State& state)
{
    Engine hostEngine, senderEngine, receiverEngine;
    NetSession& host = hostEngine.state<NetSession>();
    NetSession& sender = senderEngine.state<NetSession>();
    NetSession& receiver = receiverEngine.state<NetSession>();
    for (NetSession* s : {&host, &sender, &receiver})
        s->setIdent("bench");
    if (!host.host(0, 0) || sender.join(host.port(), "127.0.0.1", 0) != 0)
        std::abort();
    waitFor([&] { return sender.ownSlot() == 1; });
    if (receiver.join(host.port(), "127.0.0.1", 0) != 0)
        std::abort();
    waitFor([&] { return receiver.ownSlot() == 2; });

    // A car state's size; the receiver is slot 2.
    const std::vector<uint8_t> payload(static_cast<std::size_t>(state.range(0)), 0x05);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!sender.sendData(2, payload))
            std::abort();
        while (!receiver.popUnit())
            std::this_thread::yield();
        const std::chrono::duration<double, std::micro> took = Clock::now() - t0;
        state.SetIterationTime(took.count() / 1e6);
        micros.push_back(took.count());
        // The host queues a copy of every unit too.
        while (host.popUnit()) {
        }
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
    for (NetSession* s : {&receiver, &sender, &host})
        s->close();
}

BENCHMARK(RelayLatency)->Arg(29)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
