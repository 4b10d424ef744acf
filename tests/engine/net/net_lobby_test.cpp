// The lobby between a host and two joined instances of the library on
// 127.0.0.1: records, car and track choice, chat, the start handshake, the
// game-ready start in any order, and a short networked race with its results.
#include "laps.h"
#include "net_lobby_player.h"
#include "race_step.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

using namespace engine;
using namespace nettest;

namespace {

class Lobby3 : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.host(1));
        ASSERT_EQ(a.join(h.session.port(), 2), 0);
        ASSERT_EQ(b.join(h.session.port(), 3), 0);
        const std::vector<std::string> names{"Hana", "Abe", "Bea"};
        ASSERT_TRUE(settle(all(), [&] {
            for (LobbyPlayer* p : all()) {
                const auto l = p->list();
                if (l.size() != 3 || l[0].name != "Hana" || l[1].name != "Abe" || l[2].name != "Bea" ||
                    l[0].car != 1 || l[1].car != 2 || l[2].car != 3)
                    return false;
            }
            return true;
        }));
        // Each newcomer was told the track in force, once.
        bool toldA = false, toldB = false;
        ASSERT_TRUE(settle(all(), [&] {
            toldA = toldA || api::tcpTrackNew(a.e) == 1;
            toldB = toldB || api::tcpTrackNew(b.e) == 1;
            return toldA && toldB;
        }));
        EXPECT_EQ(api::tcpTrackNew(h.e), 0);
    }

    std::vector<LobbyPlayer*> all() { return {&h, &a, &b}; }

    // Every player ready, as everyone sees it.
    void allReady()
    {
        for (LobbyPlayer* p : all())
            api::tcpClientSetReady(p->e, 1);
        ASSERT_TRUE(settle(all(), [&] {
            for (LobbyPlayer* p : all()) {
                for (const auto& entry : p->list()) {
                    if (!entry.ready)
                        return false;
                }
            }
            return true;
        }));
    }

    // A chat line from `from` that every other player has read: what was
    // sent before it has been handled.
    void marker(LobbyPlayer& from, const std::string& text)
    {
        ASSERT_EQ(api::tcpChatSend(from.e, text), 1);
        EXPECT_EQ(api::tcpChatReceive(from.e),
                  from.list()[static_cast<std::size_t>(from.ownSlot())].name + ": " + text);
        for (LobbyPlayer* p : all()) {
            if (p == &from)
                continue;
            std::string line;
            ASSERT_TRUE(settle(all(), [&] { return !(line = api::tcpChatReceive(p->e)).empty(); }));
            EXPECT_NE(line.find(text), std::string::npos);
        }
    }

    void startAccepted()
    {
        allReady();
        api::tcpStartGame(h.e);
        ASSERT_TRUE(settle(all(), [&] {
            return api::tcpStartReadyAll(h.e) == 1 && api::tcpFinalClientsNumb(a.e) == 3 &&
                   api::tcpFinalClientsNumb(b.e) == 3;
        }));
        for (LobbyPlayer* p : all())
            api::tcpStartReadyReset(p->e);
    }

    LobbyPlayer h{"Hana"}, a{"Abe"}, b{"Bea"};
};

} // namespace

TEST_F(Lobby3, EveryPlayerSeesEveryRecordAndItself)
{
    for (LobbyPlayer* p : all()) {
        const auto l = p->list();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(l[static_cast<std::size_t>(i)].me, i == p->ownSlot());
    }
    EXPECT_EQ(a.ownSlot(), 1);
    EXPECT_EQ(b.ownSlot(), 2);
    EXPECT_THROW(api::tcpClientListName(a.e, 3), std::out_of_range);
    EXPECT_THROW(api::tcpClientListCar(a.e, -1), std::out_of_range);
    EXPECT_EQ(api::tcpChatReceive(a.e), "");
}

TEST_F(Lobby3, ACarChangeClearsTheOthersReadyFlagsAndTheSameCarDoesNot)
{
    allReady();
    api::tcpClientSetCar(a.e, 4);
    ASSERT_TRUE(settle(all(), [&] {
        return api::tcpClientGetReady(h.e) == 0 && api::tcpClientGetReady(b.e) == 0 && h.list()[1].car == 4 &&
               b.list()[1].car == 4;
    }));
    EXPECT_EQ(api::tcpClientGetReady(a.e), 1);

    allReady();
    api::tcpClientSetCar(a.e, 4);
    marker(a, "same car");
    for (LobbyPlayer* p : all())
        EXPECT_EQ(api::tcpClientGetReady(p->e), 1) << p->ownSlot();
}

TEST_F(Lobby3, ATrackChoiceRaisesTheNewTrackFlagOnceWhereItArrives)
{
    allReady();
    api::tcpTrackSet(h.e, 200, 2.9, -1.5, 0);
    for (LobbyPlayer* p : {&a, &b}) {
        ASSERT_TRUE(settle(all(), [&] { return api::tcpTrackNew(p->e) == 1; }));
        EXPECT_EQ(api::tcpTrackNew(p->e), 0);
        const double expected[] = {-56, 2, -1, 0};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(api::tcpTrackGet(p->e, i), expected[i]);
        EXPECT_EQ(api::tcpClientGetReady(p->e), 0);
    }
    EXPECT_EQ(api::tcpTrackNew(h.e), 0);
    EXPECT_EQ(api::tcpTrackGet(h.e, 0), -56);
    EXPECT_THROW(api::tcpTrackGet(h.e, 4), std::out_of_range);

    // The selection in force is not sent again.
    api::tcpTrackSet(h.e, -56, 2, -1, 0);
    marker(h, "same track");
    EXPECT_EQ(api::tcpTrackNew(a.e), 0);
    EXPECT_EQ(api::tcpTrackNew(b.e), 0);
}

TEST_F(Lobby3, ChatLinesCarryTheWritersName)
{
    EXPECT_EQ(api::tcpChatSend(a.e, "hi all"), 1);
    EXPECT_EQ(api::tcpChatReceive(a.e), "Abe: hi all");
    for (LobbyPlayer* p : {&h, &b}) {
        std::string line;
        ASSERT_TRUE(settle(all(), [&] { return !(line = api::tcpChatReceive(p->e)).empty(); }));
        EXPECT_EQ(line, "Abe: hi all");
        EXPECT_EQ(api::tcpChatReceive(p->e), "");
    }
}

TEST_F(Lobby3, ARefusedStartOpensTheLobbyAgain)
{
    api::tcpClientSetReady(a.e, 1);
    api::tcpStartGame(h.e);
    EXPECT_FALSE(h.session.listening());
    // Bea is not ready: she refuses, everyone clears the start flags and the
    // host listens again.
    ASSERT_TRUE(settle(all(), [&] { return h.session.listening() && api::tcpStartReady(a.e) == 0; }));
    EXPECT_EQ(api::tcpStartReadyAll(h.e), 0);
    LobbyPlayer c("Cy");
    EXPECT_EQ(c.join(h.session.port(), 0), 0);
    EXPECT_TRUE(settle({&h, &c}, [&] { return h.list().size() == 4 && c.ownSlot() == 3; }));
}

TEST_F(Lobby3, AnAcceptedStartFixesTheFinalClientsAndTheLastRequestCounts)
{
    startAccepted();
    for (LobbyPlayer* p : all()) {
        ASSERT_EQ(api::tcpFinalClientsNumb(p->e), 3);
        const std::vector<std::string> names{"Hana", "Abe", "Bea"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(api::tcpFinalClientsName(p->e, i), names[static_cast<std::size_t>(i)]);
            EXPECT_EQ(api::tcpFinalClientsCar(p->e, i), i + 1);
            EXPECT_EQ(api::tcpFinalClientsMe(p->e, i), i == p->ownSlot() ? 1 : 0);
            EXPECT_EQ(api::tcpFinalClientsStat(p->e, i), 0);
        }
        EXPECT_THROW(api::tcpFinalClientsName(p->e, 3), std::out_of_range);
    }
    EXPECT_FALSE(h.session.listening());

    // Bea leaves: she still counts among the final clients, as one who left.
    api::tcpClose(b.e);
    ASSERT_TRUE(settle({&h, &a}, [&] {
        return api::tcpFinalClientsStat(h.e, 2) == 3 && api::tcpFinalClientsStat(a.e, 2) == 3;
    }));
    EXPECT_EQ(h.lobby.record(2).car, 0);
    EXPECT_EQ(api::tcpFinalClientsName(h.e, 2), "Bea");
    // Her car stays the one everyone raced with, wherever the leave lands.
    EXPECT_EQ(api::tcpFinalClientsCar(h.e, 2), 3);
    EXPECT_EQ(api::tcpFinalClientsCar(a.e, 2), 3);
    // A second request replaces the final clients.
    for (LobbyPlayer* p : {&h, &a})
        api::tcpClientSetReady(p->e, 1);
    ASSERT_TRUE(settle({&h, &a}, [&] { return h.list()[1].ready; }));
    api::tcpStartGame(h.e);
    ASSERT_TRUE(settle({&h, &a}, [&] { return api::tcpFinalClientsNumb(a.e) == 2; }));
    EXPECT_EQ(a.lobby.finalClients(), (std::vector<int>{0, 1}));
}

TEST_F(Lobby3, GameReadyStartsEveryoneWhoeverIsLast)
{
    const std::vector<std::vector<LobbyPlayer*>> orders{{&h, &a, &b}, {&a, &b, &h}, {&b, &h, &a}};
    for (const auto& order : orders) {
        // Each race starts from the lobby.
        startAccepted();
        const std::string name = "last " + std::to_string(order.back()->ownSlot());
        for (LobbyPlayer* p : order) {
            EXPECT_EQ(api::tcpGameReady(p->e), 1);
            // Everyone has heard of it before the next one is ready.
            ASSERT_TRUE(settle(all(), [&] {
                for (LobbyPlayer* q : all()) {
                    if (q->lobby.record(p->ownSlot()).startReady == false && q->world.flags.started == 0)
                        return false;
                }
                return true;
            })) << name;
        }
        ASSERT_TRUE(settle(all(), [&] {
            for (LobbyPlayer* p : all()) {
                if (p->world.flags.started != 1 || p->session.frameCounter() == -1)
                    return false;
            }
            return true;
        })) << name;
        for (LobbyPlayer* p : all())
            EXPECT_EQ(api::tcpStartReadyAll(p->e), 0) << name; // cleared for the race

        // The host ends the race: every clock stops.
        for (LobbyPlayer* p : all())
            p->e.destruct();
        ASSERT_TRUE(settle(all(), [&] {
            return a.session.frameCounter() == -1 && b.session.frameCounter() == -1;
        })) << name;
        EXPECT_EQ(h.session.frameCounter(), -1);
        for (LobbyPlayer* p : all()) {
            EXPECT_EQ(api::tcpFinalClientsNumb(p->e), 0) << name;
            p->world.flags.started = 0;
        }
    }
}

TEST_F(Lobby3, TheListLockTakesASnapshotThatJoiningPlayersDoNotWaitFor)
{
    api::tcpClientListUnlock(h.e); // without a lock: nothing happens
    api::tcpClientListLock(h.e);
    LobbyPlayer c("Cy");
    ASSERT_EQ(c.join(h.session.port(), 5), 0);
    ASSERT_TRUE(eventually([&] { return h.session.clientList().size() == 4; }));
    EXPECT_EQ(api::tcpClientListSize(h.e), 3);
    EXPECT_EQ(api::tcpClientListName(h.e, 2), "Bea");
    EXPECT_THROW(api::tcpClientListName(h.e, 3), std::out_of_range);
    api::tcpClientListUnlock(h.e);
    ASSERT_TRUE(settle({&h, &c}, [&] { return h.list().size() == 4 && h.list()[3].name == "Cy"; }));
    EXPECT_EQ(h.list()[3].car, 5);
}

TEST_F(Lobby3, TheRaceStepTakesReceivedUnits)
{
    ASSERT_EQ(api::tcpChatSend(a.e, "to the race"), 1);
    ASSERT_TRUE(eventually([&] {
        api::step(h.e);
        return api::tcpChatReceive(h.e) == "Abe: to the race";
    }));
}

// A chat line Abe addresses to Bea reaches Bea and the host; one addressed to
// the host reaches only the host. (A start accept so addressed is refused:
// Phases.UnitsAddressedToOnePlayerAreRefusedButChat.)
TEST_F(Lobby3, AChatLineToOnePlayerReachesItAndTheHostAlone)
{
    const auto next = [&](LobbyPlayer& p) {
        std::string line;
        EXPECT_TRUE(settle(all(), [&] { return !(line = api::tcpChatReceive(p.e)).empty(); }));
        return line;
    };
    ASSERT_TRUE(a.session.sendData(b.ownSlot(), encodeChat("to Bea")));
    EXPECT_EQ(next(b), "Abe: to Bea");
    EXPECT_EQ(next(h), "Abe: to Bea");
    ASSERT_TRUE(a.session.sendData(0, encodeChat("to Hana")));
    EXPECT_EQ(next(h), "Abe: to Hana");
    // Bea's next line is the one to everyone after it.
    ASSERT_TRUE(a.session.sendData(-1, encodeChat("to all")));
    EXPECT_EQ(next(b), "Abe: to all");
    EXPECT_EQ(next(h), "Abe: to all");
    EXPECT_EQ(api::tcpChatReceive(a.e), "");
}

// Three game threads race in lock-step: each drives its own car and sends its
// state every frame, the copies of the others follow theirs; then every
// player finishes, the host counting each one's lap from its states, and all
// agree on the results.
TEST_F(Lobby3, ANetworkedRaceKeepsStepAndEndsWithTheSameResultsEverywhere)
{
    startAccepted();
    // The road runs along +x through three gates across every lane: at 50
    // (behind the cars), then the start line at kLine and one 10 further,
    // linked round, so a car crossing the line runs one lap in 4 frames.
    constexpr double kLine = 975;
    for (LobbyPlayer* p : all()) {
        p->buildRace();
        auto& w = p->world;
        for (double x : {kLine, kLine + 10, 50.0}) {
            auto n = std::make_unique<PathNode>();
            n->end1 = {x, 400};
            n->end2 = {x, 0};
            n->midpoint = {x, 200};
            n->direction = n->end2 - n->end1;
            n->length = 400;
            n->normal = {1, 0};
            w.pathNodes.push_back(std::move(n));
        }
        for (std::size_t k = 0; k < 3; ++k) {
            w.pathNodes[k]->next = {w.pathNodes[(k + 1) % 3].get()};
            w.pathNodes[k]->previous = {w.pathNodes[(k + 2) % 3].get()};
        }
        w.startNode = w.pathNodes.front().get();
        w.trackLaps = 1;
        resetCounter(w, *w.followedCounter);
        w.followedCounter->place = w.car_follow;
    }
    for (LobbyPlayer* p : all())
        api::tcpGameReady(p->e);
    ASSERT_TRUE(settle(
        all(), [&] { return h.world.flags.started && a.world.flags.started && b.world.flags.started; }));

    // Start position k drives at 6 + k / 2 units a frame: each crosses the
    // line after its countdown, the last one first.
    constexpr double kSpeed = 6;
    std::atomic<int> running{3};
    auto game = [&](LobbyPlayer& p) {
        auto next = std::chrono::steady_clock::now();
        bool reported = false;
        const double speed = kSpeed + 0.5 * p.world.car_follow;
        for (int frame = 0;; ++frame) {
            LapCounter& c = *p.world.followedCounter;
            RaceCar& car = p.ownCar();
            // The own car drives along +x until the finish, counting its laps
            // on the state it is about to send.
            car.velocity.fill(c.finished ? Vec2{} : Vec2{speed, 0});
            const int counter = p.session.frameCounter();
            if (counter >= 120 && !c.finished)
                followGates(p.world.startNode, 1, c, car.centre(), car.centreVelocity(),
                            raceSeconds(static_cast<uint32_t>(counter) + 1));
            p.lobby.raceExchange();
            for (auto& any : p.world.cars)
                integrate(*any);
            if (c.finished && !reported) {
                bool everyone = true;
                for (int i = 0; i < 3; ++i)
                    everyone = everyone && p.lobby.views().finalClientsStat(i) == kFinished;
                if (everyone) {
                    reported = true;
                    running.fetch_sub(1);
                }
            }
            if ((reported && running.load() == 0) || frame > 600)
                return;
            next += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next);
        }
    };
    {
        std::jthread th([&] { game(h); }), ta([&] { game(a); }), tb([&] { game(b); });
    }
    ASSERT_EQ(running.load(), 0) << "not everyone saw every finish";

    // Each player's copies of the others' cars were moved by their states
    // and kept to their lanes. Where along the road a copy ends depends on
    // how far apart the players' frame clocks ran: a copy is placed in its
    // viewer's own timeline, so a starved viewer sees the others behind where
    // they are (the prediction itself is pinned in the lock-step tests, and
    // bench_net_lockstep_bench measures how closely the clocks keep step).
    for (LobbyPlayer* p : all()) {
        for (LobbyPlayer* q : all()) {
            if (p == q)
                continue;
            const auto k = static_cast<std::size_t>(q->ownSlot());
            const Vec2 copy = p->world.cars[k]->centre();
            const Vec2 real = q->ownCar().centre();
            EXPECT_GT(std::abs(copy.x - 100), kSpeed) << p->ownSlot() << " sees " << q->ownSlot();
            EXPECT_NEAR(copy.y, real.y, 10) << p->ownSlot() << " sees " << q->ownSlot();
        }
        EXPECT_GT(p->ownCar().centre().x, kLine);
    }

    // The same results everywhere: each player's own, the faster first.
    std::vector<std::string> times(3), laps(3);
    for (LobbyPlayer* p : all()) {
        const auto k = static_cast<std::size_t>(p->world.car_follow);
        times.at(k) = api::tcpFinalClientsCompTime(p->e, p->world.car_follow);
        laps.at(k) = api::tcpFinalClientsBestLap(p->e, p->world.car_follow);
    }
    EXPECT_GT(times[0], times[1]);
    EXPECT_GT(times[1], times[2]);
    for (LobbyPlayer* p : all()) {
        ASSERT_EQ(api::tcpFinalClientsNumb(p->e), 3);
        for (int i = 0; i < 3; ++i) {
            const auto k = static_cast<std::size_t>(i);
            EXPECT_EQ(api::tcpFinalClientsStat(p->e, i), 1);
            EXPECT_EQ(api::tcpFinalClientsCompTime(p->e, i), times[k]) << p->ownSlot();
            EXPECT_EQ(api::tcpFinalClientsBestLap(p->e, i), laps[k]) << p->ownSlot();
            EXPECT_EQ(api::tcpFinalClientsPosition(p->e, i), i);
        }
        EXPECT_EQ(api::tcpGameEnded(p->e), 1);
    }
    // The host's end of the race stops every clock.
    ASSERT_TRUE(
        settle(all(), [&] { return a.session.frameCounter() == -1 && b.session.frameCounter() == -1; }));
    EXPECT_EQ(h.session.frameCounter(), -1);

    h.e.destruct();
    EXPECT_EQ(h.world.remoteCars, (std::array<LapCounter*, kNetworkSlots>{}));
    EXPECT_EQ(api::tcpFinalClientsNumb(h.e), 0);
    EXPECT_EQ(h.lobby.record(1).raceStatus, 0);
}

TEST_F(Lobby3, GivingUpEndsTheRaceOnlyForTheOneWhoGaveUp)
{
    startAccepted();
    EXPECT_EQ(api::tcpGameEnded(a.e), 0);
    EXPECT_EQ(api::tcpGameGiveUp(a.e), 1);
    EXPECT_EQ(api::tcpGameEnded(a.e), 1);
    ASSERT_TRUE(settle(all(), [&] {
        return api::tcpFinalClientsStat(h.e, 1) == 2 && api::tcpFinalClientsStat(b.e, 1) == 2;
    }));
    EXPECT_EQ(api::tcpGameEnded(h.e), 0);
    EXPECT_EQ(api::tcpGameEndedContinue(b.e), 0);
    // Two of three out: the race is over.
    api::tcpGameGiveUp(b.e);
    ASSERT_TRUE(settle(all(), [&] { return api::tcpGameEndedContinue(h.e) == 1; }));
}

TEST_F(Lobby3, ClosingClearsTheStartFlags)
{
    startAccepted();
    ASSERT_EQ(api::tcpGameReady(h.e), 1);
    EXPECT_EQ(api::tcpStartReady(h.e), 1);
    api::tcpClose(h.e);
    EXPECT_FALSE(h.lobby.record(0).startReady);
    EXPECT_EQ(api::tcpStartReady(h.e), 0);
    EXPECT_EQ(api::tcpGameReady(h.e), 0); // no session: no own slot
}
