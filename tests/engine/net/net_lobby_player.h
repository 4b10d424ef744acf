#pragma once
// One instance of the library as a player in a lobby: its Engine with the
// lobby attached to the session, short session settings and a profile name.
// The test thread plays every player's game thread: it pumps the menu update
// of each while it waits for a condition.
#include "car_physics.h"
#include "engine.h"
#include "net_api.h"
#include "net_lobby.h"
#include "net_lobby_api.h"
#include "net_session.h"
#include "net_test_support.h"
#include "profile_store.h"
#include "race_fixture.h"
#include "race_world.h"

#include <cmath>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace nettest {

// A round track to count laps on: four gates across a road of radius 80 to
// 120 round the origin, at 0, 90, 180 and 270 degrees, passed anticlockwise;
// the first is the start.
inline void buildLoop(engine::RaceWorld& w, int laps)
{
    w.pathNodes.clear();
    for (int k = 0; k < 4; ++k) {
        const double a = k * engine::kPi / 2;
        auto n = std::make_unique<engine::PathNode>();
        n->end1 = {120 * std::cos(a), 120 * std::sin(a)};
        n->end2 = {80 * std::cos(a), 80 * std::sin(a)};
        n->midpoint = (n->end1 + n->end2) * 0.5;
        n->direction = n->end2 - n->end1;
        n->length = engine::length(n->direction);
        n->normal = engine::Vec2{n->direction.y, -n->direction.x} / n->length;
        w.pathNodes.push_back(std::move(n));
    }
    for (int k = 0; k < 4; ++k) {
        w.pathNodes[static_cast<std::size_t>(k)]->next = {
            w.pathNodes[static_cast<std::size_t>((k + 1) % 4)].get()};
        w.pathNodes[static_cast<std::size_t>(k)]->previous = {
            w.pathNodes[static_cast<std::size_t>((k + 3) % 4)].get()};
    }
    w.startNode = w.pathNodes.front().get();
    w.trackLaps = laps;
}

// A car on the loop's middle at `degrees` (0 on the start line), standing
// still, in a state sent at network frame `stamp` - 1.
inline engine::CarStateMessage loopState(uint32_t stamp, double degrees)
{
    engine::CarStateMessage m;
    m.stamp = stamp;
    m.x = static_cast<float>(100 * std::cos(degrees * engine::kPi / 180));
    m.y = static_cast<float>(100 * std::sin(degrees * engine::kPi / 180));
    return m;
}

// The race frame of a state stamped `stamp`: a player's race frames start
// once its countdown (120 frames) has run.
inline double raceSeconds(uint32_t stamp)
{
    return (static_cast<double>(stamp) - 120) / 30;
}

inline constexpr const char* kLobbyIdent = "pd-lobby";

struct LobbyPlayer {
    explicit LobbyPlayer(const std::string& name, engine::NetSettings settings = fastSettings())
        : lobby(engine::netLobby(e)), session(lobby.session()), world(e.state<engine::RaceWorld>())
    {
        session.settings = settings;
        engine::api::tcpSetIdent(e, kLobbyIdent);
        engine::api::iniSetName(e, name);
    }
    ~LobbyPlayer() { session.teardown(); }

    bool host(int car) { return engine::api::tcpHost(e, 0, car) == 1; }
    int join(int port, int car) { return static_cast<int>(engine::api::tcpJoin(e, port, "127.0.0.1", car)); }
    int menu() { return static_cast<int>(engine::api::tcpMenuUpdate(e)); }
    int ownSlot() const { return session.ownSlot(); }

    // The client list as the host game reads it: name, car and ready of
    // every entry.
    struct Entry {
        std::string name;
        int car = 0;
        bool ready = false;
        bool me = false;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> list()
    {
        std::vector<Entry> out;
        engine::api::tcpClientListLock(e);
        const int n = static_cast<int>(engine::api::tcpClientListSize(e));
        for (int i = 0; i < n; ++i) {
            out.push_back(
                {engine::api::tcpClientListName(e, i), static_cast<int>(engine::api::tcpClientListCar(e, i)),
                 engine::api::tcpClientListReady(e, i) == 1, engine::api::tcpClientListMe(e, i) == 1});
        }
        engine::api::tcpClientListUnlock(e);
        return out;
    }

    // The race as this player loads it: one car per final client on its own
    // start line, the own one followed, the others driven by car states.
    void buildRace()
    {
        const auto finals = lobby.finalClients();
        world.carModels = {racetest::testModel()};
        for (std::size_t k = 0; k < finals.size(); ++k) {
            const double y = 100 + 100.0 * static_cast<double>(k);
            engine::RaceCar& car = engine::constructCar(world, 100, y, 0, world.carModels[0]);
            engine::LapCounter& counter = engine::addCounter(world, car, 100, y, 0, static_cast<uint32_t>(k));
            counter.place = static_cast<int32_t>(k);
            if (finals[k] == ownSlot()) {
                world.car_follow = static_cast<int32_t>(k);
                world.followedCounter = &counter;
            } else {
                world.remoteCars[static_cast<std::size_t>(finals[k])] = &counter;
            }
        }
    }

    engine::RaceCar& ownCar() { return *world.cars.at(static_cast<std::size_t>(world.car_follow)); }

    engine::Engine e;
    engine::NetLobby& lobby;
    engine::NetSession& session;
    engine::RaceWorld& world;
};

// Pumps every player's menu update until `condition` holds.
template <class F>
bool settle(const std::vector<LobbyPlayer*>& players, F condition, std::chrono::milliseconds limit = 30s)
{
    return eventually(
        [&] {
            for (LobbyPlayer* p : players)
                p->menu();
            return condition();
        },
        limit);
}

} // namespace nettest
