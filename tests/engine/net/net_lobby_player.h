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

#include <initializer_list>
#include <string>
#include <vector>

namespace nettest {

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
