// Lock-step between three processes on loopback: a host and two joined
// players go through the lobby and the start handshake, then drive their cars
// for a few seconds with nothing but the lock-step clock pacing their frames.
// The counters give the frames per second each held (the slowest) and the
// spread of the three frame counters, sampled every millisecond (median, 99th
// percentile, largest). The argument is the clock's frames per second.
#include "car_physics.h"
#include "engine.h"
#include "net_api.h"
#include "net_lobby.h"
#include "net_lobby_api.h"
#include "net_session.h"
#include "race_world.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace engine;
using Clock = std::chrono::steady_clock;

// Index 0 is the host and 1 and 2 are the joined players; each index owns one slot of the counter
// and frames arrays below.
constexpr int kPlayers = 3;
// How long the parent samples the frame counters once every player has loaded; fps_slowest divides
// by the time actually measured, not by this constant.
constexpr auto kDrive = std::chrono::seconds(3);

// Shared by the three processes.
struct Shared {
    // Zero until the host has opened its socket; the joining processes poll it, so the host must
    // publish the real port before they can connect.
    std::atomic<int> port{0};
    // Incremented by each player once its race has started; the parent waits for it to reach
    // kPlayers before setting phase to 1.
    std::atomic<int> loaded{0};
    // Written only by the parent; 0 holds every player in its wait after loading.
    std::atomic<int> phase{0}; // 1 driving, 2 done
    // Each player's latest session frame counter; the parent reads all three every millisecond,
    // and their max minus min is one spread sample.
    std::atomic<int> counter[kPlayers];
    // Passes through each player's drive loop; the smallest of the three, divided by the driven
    // seconds, gives fps_slowest.
    std::atomic<int> frames[kPlayers];
};

// Polls every millisecond. After 20 seconds it leaves with status 3 through _Exit, skipping
// destructors; in a forked player this makes the parent's waitpid check abort the run.
void waitFor(const std::function<bool()>& condition)
{
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (Clock::now() > end)
            std::_Exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double percentile(std::vector<int> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// One player: lobby, start handshake, race loaded, then frames until done.
void play(Shared& sh, int index, int framesPerSecond)
{
    Engine e;
    NetLobby& lobby = netLobby(e);
    NetSession& session = lobby.session();
    // Set before hosting or joining, so the lock-step clock runs at the benchmark's argument.
    session.settings.framesPerSecond = framesPerSecond;
    api::tcpSetIdent(e, "bench");
    const bool hosting = index == 0;
    // Every poll runs tcpMenuUpdate, so the lobby's network traffic keeps moving while a player
    // waits.
    auto pump = [&](const std::function<bool()>& done) {
        waitFor([&] {
            api::tcpMenuUpdate(e);
            return done();
        });
    };
    if (hosting) {
        // tcpHost must return 1 here; the port it actually bound is then read from the session and
        // published for the joiners.
        if (api::tcpHost(e, 0, 0) != 1)
            std::_Exit(3);
        sh.port.store(session.port());
        // The host waits until the lobby lists all three players and both joined slots, 1 and 2,
        // report ready.
        pump([&] {
            if (api::tcpClientListSize(e) != kPlayers)
                return false;
            for (int i = 1; i < kPlayers; ++i) {
                if (api::tcpClientListReady(e, i) != 1)
                    return false;
            }
            return true;
        });
        // Starts the game and waits until every player confirms the start. It then clears that
        // state and marks the host ready, which the joiners wait for.
        api::tcpStartGame(e);
        pump([&] { return api::tcpStartReadyAll(e) == 1; });
        api::tcpStartReadyReset(e);
        api::tcpClientSetReady(e, 1);
    } else {
        waitFor([&] { return sh.port.load() != 0; });
        // Here tcpJoin signals success with 0, unlike tcpHost above.
        if (api::tcpJoin(e, sh.port.load(), "127.0.0.1", index) != 0)
            std::_Exit(3);
        pump([&] {
            // Sets ready only once the lobby is full and only if not already set, so repeated
            // polls do not resend it.
            if (api::tcpClientListSize(e) == kPlayers && api::tcpClientGetReady(e) == 0)
                api::tcpClientSetReady(e, 1);
            return api::tcpStartReady(e) == 1 && api::tcpFinalClientsNumb(e) == kPlayers;
        });
        api::tcpStartReadyReset(e);
        // Slot 0 turns ready only after the host's tcpClientSetReady, so this holds the joiner
        // until the host has finished its side of the handshake.
        pump([&] { return api::tcpClientListReady(e, 0) == 1; });
    }

    // Three cars side by side; the own one followed, the others driven by
    // the car states.
    RaceWorld& w = e.state<RaceWorld>();
    CarModel model;
    model.length = 40;
    model.width = 20;
    const auto finals = lobby.finalClients();
    // Every process builds the cars in the order of the same final client list, so car k stands
    // for the same player everywhere.
    for (std::size_t k = 0; k < finals.size(); ++k) {
        RaceCar& car = constructCar(w, 100, 100 + 100.0 * static_cast<double>(k), 0, model);
        LapCounter& counter = addCounter(w, car, car.centre().x, car.centre().y, 0, static_cast<uint32_t>(k));
        if (finals[k] == session.ownSlot()) {
            w.car_follow = static_cast<int32_t>(k);
            w.followedCounter = &counter;
        } else {
            // Other players' counters are keyed by their slot, not by k.
            w.remoteCars[static_cast<std::size_t>(finals[k])] = &counter;
        }
    }
    api::tcpGameReady(e);
    pump([&] { return w.flags.started != 0; });
    sh.loaded.fetch_add(1);
    waitFor([&] { return sh.phase.load() != 0; });

    RaceCar& own = *w.cars[static_cast<std::size_t>(w.car_follow)];
    // Each pass gives the own car a fixed velocity and lets raceExchange pace the frame. It then
    // moves every car and publishes the frame counter and pass count.
    while (sh.phase.load() == 1) {
        own.velocity.fill(Vec2{3, 0});
        lobby.raceExchange();
        for (auto& car : w.cars)
            integrate(*car);
        sh.counter[index].store(session.frameCounter());
        sh.frames[index].fetch_add(1);
    }
    // Joined players wait until the connection drops before closing; the host closes straight
    // away.
    if (!hosting)
        waitFor([&] { return !api::tcpIsConnected(e); });
    api::tcpClose(e);
}

void LockStepThreeProcesses(benchmark::State& state)
{
    const int fps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A fresh shared anonymous mapping for each iteration, visible to the children forked
        // below.
        void* memory =
            mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            std::abort();
        auto* sh = new (memory) Shared;
        // The players fork before this process starts any thread.
        std::vector<pid_t> children;
        for (int i = 1; i < kPlayers; ++i) {
            const pid_t pid = fork();
            // A child runs its player and leaves with _Exit(0), so it never returns into the
            // benchmark loop.
            if (pid == 0) {
                play(*sh, i, fps);
                std::_Exit(0);
            }
            children.push_back(pid);
        }
        std::vector<int> spreads;
        // The host plays on a thread of this process, so this thread stays free to sample.
        std::thread host([&] { play(*sh, 0, fps); });
        waitFor([&] { return sh->loaded.load() == kPlayers; });
        const auto start = Clock::now();
        sh->phase.store(1);
        while (Clock::now() - start < kDrive) {
            int c[kPlayers];
            for (int i = 0; i < kPlayers; ++i)
                c[i] = sh->counter[i].load();
            // One spread sample: counters 120, 121 and 119 give 2.
            spreads.push_back(*std::max_element(c, c + kPlayers) - *std::min_element(c, c + kPlayers));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sh->phase.store(2);
        // Taken before the joins, so teardown does not count towards the frame rate.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        host.join();
        for (pid_t pid : children) {
            int status = 0;
            // Any child that did not exit normally with status 0, including the status 3 from
            // waitFor, aborts the benchmark.
            if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                std::abort();
        }
        int slowest = sh->frames[0].load();
        for (int i = 1; i < kPlayers; ++i)
            slowest = std::min(slowest, sh->frames[i].load());
        // For example, 270 frames over 3.0 s give 90.
        state.counters["fps_slowest"] = slowest / seconds;
        state.counters["skew_median"] = percentile(spreads, 0.5);
        state.counters["skew_p99"] = percentile(spreads, 0.99);
        state.counters["skew_max"] = percentile(spreads, 1.0);
        sh->~Shared();
        munmap(memory, sizeof(Shared));
    }
}

// Each clock rate runs once; one iteration already drives for three seconds.
BENCHMARK(LockStepThreeProcesses)->Arg(30)->Arg(300)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
