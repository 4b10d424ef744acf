// What the host takes from a joined player in each phase of the lobby and the
// race, message by message: the test plays the session's receive threads
// against a hosting lobby to which no player connects, on a clock of its own.
#include "net_lobby_player.h"

#include <map>
#include <set>
#include <sstream>

using namespace engine;
using namespace nettest;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes playerInfo(const std::string& name, int car = 0)
{
    return encodeClientInfo(std::nullopt, car, false, name);
}

// One message of each kind a player might send, by a short name.
const std::map<std::string, Bytes>& messages()
{
    static const std::map<std::string, Bytes> all = [] {
        CarStateMessage car;
        car.stamp = 3;
        const int slots[] = {0, 1};
        return std::map<std::string, Bytes>{
            {"info", playerInfo("Eve")},
            {"chat", encodeChat("hi")},
            {"track", encodeTrack({1, 0, 0, 3})},
            {"request", encodeStartRequest(slots)},
            {"accept", encodeStartAnswer(kStartAccept)},
            {"refuse", encodeStartAnswer(kStartRefuse)},
            {"ready", Bytes{kMessageGameReady}},
            {"car", encodeCarState(car)},
            {"giveup", Bytes{kMessageGiveUp}},
            // As the host counts the lap of `lap` below: on the line at
            // race frame 14.
            {"finished", encodeFinished({14.0 / 30, 14.0 / 30})},
            {"junk", Bytes{9, 1, 2}},
        };
    }();
    return all;
}

class Phases : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(h.host(0));
        buildLoop(h.world, 1);
        // Player 2, named, in the lobby: its name is taken.
        h.lobby.slotJoined(2);
        ASSERT_TRUE(send(2, playerInfo("Bo")));
    }

    bool send(int slot, const Bytes& m) { return h.lobby.admit(slot, m).has_value(); }
    bool send(int slot, const std::string& kind) { return send(slot, messages().at(kind)); }

    // Player 1's car goes `states` frames round the loop from behind the
    // start line, 30 degrees a frame, each state as the host's clock reaches
    // its frame; by default once round (13 frames), on the line with the
    // state stamped 134 (race frame 14). The stamp of its last state.
    uint32_t lap(int states = 14, uint32_t from = 121)
    {
        uint32_t stamp = from;
        for (int k = 0; k < states; ++k, ++stamp) {
            while (h.session.frameCounter() >= 0 && h.session.frameCounter() < static_cast<int>(stamp) - 1)
                h.session.advanceFrameCounter();
            EXPECT_TRUE(send(1, encodeCarState(loopState(stamp, -5 + 30 * k)))) << stamp;
        }
        return stamp - 1;
    }

    // Player 1 afresh, brought to `phase` the way a player gets there.
    void reach(PeerPhase phase)
    {
        h.lobby.slotLeft(1);
        h.lobby.slotJoined(1);
        if (phase == PeerPhase::Greeting)
            return;
        ASSERT_TRUE(send(1, "info"));
        if (phase == PeerPhase::Lobby)
            return;
        h.lobby.startGame();
        if (phase == PeerPhase::Asked)
            return;
        ASSERT_TRUE(send(1, "accept"));
        if (phase == PeerPhase::Accepted)
            return;
        ASSERT_TRUE(send(1, "ready"));
        if (phase == PeerPhase::Ready)
            return;
        // The host's own game ready completes the set (the session's list
        // holds only the host): its clock starts.
        api::tcpGameReady(h.e);
        ASSERT_EQ(h.lobby.phase(1), PeerPhase::Racing);
        lap();
        if (phase == PeerPhase::Done) {
            ASSERT_TRUE(send(1, "finished"));
        }
    }

    FakeClock clock;
    ReportLog log;
    LobbyPlayer h{"Hana", log.install(clock.install(fastSettings()))};
};

} // namespace

TEST_F(Phases, EachPhaseAdmitsOnlyWhatItsPlayerMaySend)
{
    const std::pair<PeerPhase, std::string> table[] = {
        {PeerPhase::Greeting, "info"},
        {PeerPhase::Lobby, "chat info"},
        {PeerPhase::Asked, "accept chat info refuse"},
        {PeerPhase::Accepted, "chat giveup info ready"},
        {PeerPhase::Ready, "car chat giveup"},
        {PeerPhase::Racing, "car chat finished giveup"},
        {PeerPhase::Done, "car chat"},
    };
    for (const auto& [phase, allowed] : table) {
        std::set<std::string> admitted;
        for (const auto& [kind, bytes] : messages()) {
            reach(phase);
            if (send(1, bytes))
                admitted.insert(kind);
        }
        std::set<std::string> expected;
        std::istringstream words(allowed);
        for (std::string w; words >> w;)
            expected.insert(w);
        EXPECT_EQ(admitted, expected) << describe(phase);
    }
}

TEST_F(Phases, APlayerMovesOnlyWithWhatItsPhaseWaitsFor)
{
    struct Case {
        PeerPhase from;
        const char* kind;
        PeerPhase to;
    };
    const Case cases[] = {
        {PeerPhase::Greeting, "info", PeerPhase::Lobby},
        {PeerPhase::Greeting, "chat", PeerPhase::Greeting},
        {PeerPhase::Lobby, "info", PeerPhase::Lobby},
        {PeerPhase::Lobby, "accept", PeerPhase::Lobby},
        {PeerPhase::Lobby, "finished", PeerPhase::Lobby},
        {PeerPhase::Asked, "accept", PeerPhase::Accepted},
        {PeerPhase::Asked, "refuse", PeerPhase::Lobby},
        {PeerPhase::Accepted, "ready", PeerPhase::Ready},
        {PeerPhase::Accepted, "refuse", PeerPhase::Accepted},
        {PeerPhase::Accepted, "giveup", PeerPhase::Done},
        {PeerPhase::Ready, "finished", PeerPhase::Ready},
        {PeerPhase::Racing, "finished", PeerPhase::Done},
        {PeerPhase::Racing, "giveup", PeerPhase::Done},
        {PeerPhase::Racing, "refuse", PeerPhase::Racing},
        {PeerPhase::Done, "finished", PeerPhase::Done},
    };
    for (const Case& c : cases) {
        reach(c.from);
        send(1, c.kind);
        EXPECT_EQ(h.lobby.phase(1), c.to) << describe(c.from) << " + " << c.kind;
    }
}

TEST_F(Phases, RefusalsAreNamedOncePerKindAndPlayer)
{
    reach(PeerPhase::Lobby);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(send(1, "track"));
        EXPECT_FALSE(send(1, "finished"));
        EXPECT_FALSE(send(1, "junk"));
    }
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "engine: net: slot 1 (Eve): refused a track selection: only the host sends it",
                               "engine: net: slot 1 (Eve): refused a finished report: not while in the lobby",
                               "engine: net: slot 1 (Eve): refused a message of type 9 that does not read"}));
    // Nothing of the refused messages was taken.
    EXPECT_EQ(h.lobby.track(), (TrackSelection{0, 0, 0, 0}));
    EXPECT_EQ(h.lobby.record(1).raceStatus, kRacing);

    // A new player in the slot is named again.
    reach(PeerPhase::Lobby);
    EXPECT_FALSE(send(1, "track"));
    EXPECT_EQ(log.count("refused a track selection"), 2);
}

TEST_F(Phases, NamesMustTellThePlayersApart)
{
    reach(PeerPhase::Greeting);
    const std::pair<const char*, const char*> refused[] = {
        {"", "refused the name \"\": it is empty"},
        {"Hana", "refused the name \"Hana\": the host has it"},
        {"Bo", "refused the name \"Bo\": another player has it"},
        {"Bo: hi", "refused the name \"Bo: hi\": chat lines could not tell it apart (it holds \": \")"},
        // Names that print like one present: case, format characters,
        // composed or not, compatibility forms.
        {"bo", "refused the name \"bo\": another player has it"},
        {"B\u200bo", "refused the name \"B\\xe2\\x80\\x8bo\": another player has it"},
        {"\u202eBo", "refused the name \"\\xe2\\x80\\xaeBo\": another player has it"},
        {"\uff22o", "refused the name \"\\xef\\xbc\\xa2o\": another player has it"},
        {"HANA", "refused the name \"HANA\": the host has it"},
        {"\u200b\u2060", "refused the name \"\\xe2\\x80\\x8b\\xe2\\x81\\xa0\": it prints as nothing"},
    };
    for (const auto& [name, line] : refused) {
        h.lobby.slotLeft(1);
        h.lobby.slotJoined(1);
        EXPECT_FALSE(send(1, playerInfo(name))) << name;
        // Told why and dropped: what it sends now goes nowhere.
        EXPECT_EQ(h.lobby.phase(1), PeerPhase::Absent) << name;
        EXPECT_EQ(log.count(line), 1) << name;
    }
    // Bytes of a name outside printable ASCII (and the backslash) are shown
    // as such.
    h.lobby.slotLeft(1);
    h.lobby.slotJoined(1);
    const std::string eve = "Eve\x1b[31m \x1f\x7f~\\\xc3";
    ASSERT_TRUE(send(1, playerInfo(eve)));
    EXPECT_FALSE(send(1, "track"));
    EXPECT_EQ(log.count("slot 1 (Eve\\x1b[31m \\x1f\\x7f~\\x5c\\xc3): refused a track selection"), 1);
    // A player may keep its own name, and take one nobody has.
    EXPECT_TRUE(send(1, playerInfo(eve, 2)));
    EXPECT_TRUE(send(1, playerInfo("Eva")));
    EXPECT_FALSE(send(2, playerInfo("Eva")));
    // The name of a player who left is free again.
    h.lobby.slotLeft(1);
    EXPECT_TRUE(send(2, playerInfo("Eva")));

    // Café composed and decomposed print alike.
    h.lobby.slotJoined(1);
    ASSERT_TRUE(send(1, playerInfo("Caf\u00e9")));
    EXPECT_FALSE(send(2, playerInfo("Cafe\u0301")));
    EXPECT_TRUE(send(2, playerInfo("Cafe")));

    // The longest name fits the host's copy of a record, which every later
    // player gets; one byte more is refused (shown by its beginning).
    h.lobby.slotLeft(1);
    h.lobby.slotJoined(1);
    EXPECT_FALSE(send(1, playerInfo(std::string(kMostNameBytes + 1, 'x'))));
    EXPECT_EQ(log.count("refused the name \"" + std::string(64, 'x') +
                        "...\": it does not fit the host's copy of a record"),
              1);
    h.lobby.slotJoined(1);
    const std::string longest(kMostNameBytes, 'y');
    ASSERT_TRUE(send(1, playerInfo(longest)));
    EXPECT_EQ(encodeClientInfo(1, 0, false, longest).size(), kNetMaxPayload);
}

TEST_F(Phases, ARefusedStartSendsEveryoneAskedBackAndTheEndOfTheRaceEveryone)
{
    reach(PeerPhase::Lobby);
    h.lobby.startGame();
    ASSERT_TRUE(send(1, "accept"));
    EXPECT_EQ(h.lobby.phase(2), PeerPhase::Asked);
    ASSERT_TRUE(send(2, "refuse"));
    EXPECT_EQ(h.lobby.phase(1), PeerPhase::Lobby);
    EXPECT_EQ(h.lobby.phase(2), PeerPhase::Lobby);
    EXPECT_FALSE(send(1, "ready"));

    h.lobby.startGame();
    ASSERT_TRUE(send(1, "accept"));
    ASSERT_TRUE(send(1, "ready"));
    ASSERT_TRUE(send(1, "giveup"));
    h.lobby.endRace();
    EXPECT_EQ(h.lobby.phase(1), PeerPhase::Lobby);
    EXPECT_EQ(h.lobby.phase(2), PeerPhase::Lobby);
}

TEST_F(Phases, APlayerSilentPastItsPhasesLimitIsDroppedAndNamed)
{
    h.lobby.slotLeft(2); // only player 1 is there to wait for
    const auto name = h.session.active().nameLimit;
    const auto answer = h.session.active().answerLimit;
    struct Case {
        PeerPhase phase;
        std::chrono::milliseconds limit; // 0: none
        const char* line;
    };
    const Case cases[] = {
        {PeerPhase::Greeting, name, "engine: net: slot 1: dropped: no name for 10000 ms"},
        {PeerPhase::Lobby, 0ms, nullptr},
        {PeerPhase::Asked, answer,
         "engine: net: slot 1 (Eve): dropped: no answer to the start request for 60000 ms"},
        {PeerPhase::Accepted, answer, "engine: net: slot 1 (Eve): dropped: no game ready for 60000 ms"},
        {PeerPhase::Ready, 0ms, nullptr},
        {PeerPhase::Racing, answer, "engine: net: slot 1 (Eve): dropped: nothing while racing for 60000 ms"},
        {PeerPhase::Done, 0ms, nullptr},
    };
    for (const Case& c : cases) {
        reach(c.phase);
        const std::size_t before = log.lines().size();
        if (c.phase == PeerPhase::Accepted) {
            // A player that accepted can send its game ready only once the
            // host has shown its own: it is waited for from then on.
            clock.advance(24h);
            h.menu();
            EXPECT_EQ(h.lobby.phase(1), PeerPhase::Accepted);
            api::tcpGameReady(h.e);
        }
        if (c.limit == 0ms) {
            clock.advance(24h);
            h.menu();
            EXPECT_EQ(h.lobby.phase(1), c.phase) << describe(c.phase);
            continue;
        }
        clock.advance(c.limit);
        h.menu();
        EXPECT_EQ(h.lobby.phase(1), c.phase) << describe(c.phase);
        clock.advance(1ms);
        h.menu();
        EXPECT_EQ(h.lobby.phase(1), PeerPhase::Absent) << describe(c.phase);
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), before + 1) << describe(c.phase);
        EXPECT_EQ(lines.back(), c.line);
    }
}

TEST_F(Phases, ARacingPlayerIsSilentOnlyFromItsLastUnit)
{
    reach(PeerPhase::Racing);
    const auto limit = h.session.active().answerLimit;
    clock.advance(limit);
    ASSERT_TRUE(send(1, "car"));
    clock.advance(limit);
    h.menu();
    EXPECT_EQ(h.lobby.phase(1), PeerPhase::Racing);
    // What it may not send does not count, nor does a chat line, which is
    // no racing: a player sending only that holds the race as a silent one
    // does.
    clock.advance(1ms);
    EXPECT_FALSE(send(1, "track"));
    EXPECT_TRUE(send(1, "chat"));
    h.menu();
    EXPECT_EQ(h.lobby.phase(1), PeerPhase::Absent);
}

TEST_F(Phases, AJoinedPlayerTakesFromAnotherPlayerOnlyWhatAPlayerMaySend)
{
    LobbyPlayer a{"Abe", log.install(fastSettings())};
    ASSERT_TRUE(a.host(0)); // a session to report through; then played as joined
    a.session.teardown();
    // With no session the lobby judges as a joined player does.
    for (const auto& [kind, bytes] : messages()) {
        const bool fromHost = kind != "accept" && kind != "refuse" && kind != "junk";
        const bool fromPlayer = kind != "track" && kind != "request" && kind != "junk";
        EXPECT_EQ(a.lobby.admit(0, bytes).has_value(), fromHost) << kind;
        EXPECT_EQ(a.lobby.admit(3, bytes).has_value(), fromPlayer) << kind;
    }
    EXPECT_FALSE(a.lobby.admit(6, messages().at("chat")));
    EXPECT_FALSE(a.lobby.admit(-1, messages().at("chat")));
    EXPECT_TRUE(a.lobby.admit(5, messages().at("chat")));
    EXPECT_EQ(log.count("slot 3: refused a track selection: only the host sends it"), 1);
    EXPECT_EQ(log.count("refused a start accept: the host does not send it"), 1);
}

// What a player sends goes to everyone: a unit addressed to the host alone, to
// one slot or to no slot at all is refused whatever it is, and changes
// nothing.
TEST_F(Phases, UnitsAddressedToOnePlayerAreRefusedButChat)
{
    reach(PeerPhase::Asked);
    const std::pair<uint32_t, const char*> refused[] = {
        {1, "refused a start accept addressed to the host only: it goes to everyone"},
        {3, "refused a start accept addressed to slot 2 only: it goes to everyone"},
        {6, "refused a start accept addressed to slot 5 only: it goes to everyone"},
        {7, "refused a start accept addressed to nobody (address 7) only: it goes to everyone"},
        {0xffffffff,
         "refused a start accept addressed to nobody (address 4294967295) only: it goes to everyone"},
    };
    for (const auto& [address, line] : refused) {
        reach(PeerPhase::Asked);
        EXPECT_FALSE(h.lobby.admit(1, messages().at("accept"), address)) << address;
        EXPECT_EQ(h.lobby.phase(1), PeerPhase::Asked) << address;
        EXPECT_EQ(log.count(line), 1) << address;
    }
    // A chat line moves nobody: it may go to one player (and the host).
    reach(PeerPhase::Lobby);
    for (const uint32_t address : {0u, 1u, 3u, 6u})
        EXPECT_TRUE(h.lobby.admit(1, messages().at("chat"), address)) << address;
    EXPECT_FALSE(h.lobby.admit(1, messages().at("chat"), 7));
    EXPECT_EQ(log.count("refused a chat line addressed to nobody (address 7) only: it goes to everyone"), 1);
}

// A finished report is taken only as the host counted the laps of the
// player's car from its states: the race's laps done, the time of the last
// crossing give or take two frames, the best lap one of those counted.
TEST_F(Phases, AFinishedReportIsTakenOnlyAsTheHostCountedTheLaps)
{
    constexpr double kOnTheLine = 14.0 / 30;
    constexpr double kSlack = 2.0 / 30 + 0.001;
    struct Case {
        int states; // frames of its lap sent
        double time, best;
        bool taken;
    };
    const Case cases[] = {
        {0, 0, 0, false},                                    // at the start
        {3, 0.01, 0.01, false},                              // three frames on
        {13, kOnTheLine, kOnTheLine, false},                 // a frame short of the line
        {14, kOnTheLine, kOnTheLine, true},                  // on the line
        {14, kOnTheLine + kSlack - 1e-4, kOnTheLine, true},  // two frames late
        {14, kOnTheLine - kSlack + 1e-4, kOnTheLine, true},  // two frames early
        {14, kOnTheLine + kSlack + 1e-4, kOnTheLine, false}, // more
        {14, kOnTheLine - kSlack - 1e-4, kOnTheLine, false}, //
        {14, kOnTheLine, 50, false},                         // a best lap of 50 s
        {14, kOnTheLine, kOnTheLine - kSlack - 1e-4, false}, // one faster than any
        {14, kOnTheLine, kOnTheLine + kSlack - 1e-4, true},  //
    };
    for (const Case& c : cases) {
        const std::string what =
            std::to_string(c.states) + " " + std::to_string(c.time) + " " + std::to_string(c.best);
        h.session.stopLockStep();
        h.lobby.endRace();
        reach(PeerPhase::Ready);
        api::tcpGameReady(h.e);
        ASSERT_EQ(h.lobby.phase(1), PeerPhase::Racing);
        lap(c.states);
        EXPECT_EQ(send(1, encodeFinished({c.time, c.best})), c.taken) << what;
        EXPECT_EQ(h.lobby.phase(1), c.taken ? PeerPhase::Done : PeerPhase::Racing) << what;
    }
    EXPECT_EQ(log.count("refused a finished report: its car has done 0 of 1 laps"), 3);
    EXPECT_EQ(log.count("refused a finished report: a time of 0.53 s, where its car finished in 0.47 s"), 1);
    EXPECT_EQ(log.count("refused a finished report: a best lap of 50.00 s, where its best lap took 0.47 s"),
              1);

    // States the lock-step lets nobody send yet (more than two seconds of
    // frames past the host's clock) are refused and move nothing; the
    // report of a whole lap sent at once is refused.
    h.session.stopLockStep();
    h.lobby.endRace();
    reach(PeerPhase::Ready);
    api::tcpGameReady(h.e);
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(send(1, encodeCarState(loopState(121 + k, -5 + 30 * k))), false) << k;
    EXPECT_EQ(log.count("refused a car state of its frame 120: the host's clock is at 0"), 1);
    EXPECT_FALSE(send(1, "finished"));
    h.session.advanceFrameCounter();
    EXPECT_TRUE(send(1, encodeCarState(loopState(62, 0))));
    EXPECT_FALSE(send(1, encodeCarState(loopState(63, 0))));

    // Once the host's clock has stopped (its own finish and the others'
    // in), the last finisher's report is still taken, after a late state.
    h.session.stopLockStep();
    h.lobby.endRace();
    reach(PeerPhase::Ready);
    api::tcpGameReady(h.e);
    const uint32_t last = lap();
    h.session.stopLockStep();
    EXPECT_TRUE(send(1, encodeCarState(loopState(last + 5, 400))));
    EXPECT_TRUE(send(1, "finished"));

    // In a race of two laps, the first lap is no finish, whatever its time;
    // the second is, with the best of the two.
    buildLoop(h.world, 2);
    h.session.stopLockStep();
    h.lobby.endRace();
    reach(PeerPhase::Ready);
    api::tcpGameReady(h.e);
    const uint32_t once = lap();
    EXPECT_FALSE(send(1, "finished"));
    EXPECT_EQ(log.count("refused a finished report: its car has done 1 of 2 laps"), 1);
    for (uint32_t k = 1; k <= 12; ++k) {
        while (h.session.frameCounter() < static_cast<int>(once + k) - 1)
            h.session.advanceFrameCounter();
        EXPECT_TRUE(send(1, encodeCarState(loopState(once + k, 385 + 30.0 * k)))) << k;
    }
    EXPECT_TRUE(send(1, encodeFinished({raceSeconds(once + 12), 12.0 / 30})));
    buildLoop(h.world, 1);

    // Laps of an earlier race count for nothing in the next.
    h.session.stopLockStep();
    h.lobby.endRace();
    reach(PeerPhase::Ready);
    api::tcpGameReady(h.e);
    lap(4);
    EXPECT_FALSE(send(1, "finished"));
}

TEST_F(Phases, ASecondStartRequestKeepsTheAnswerClockOfThoseStillAsked)
{
    h.lobby.slotLeft(2);
    reach(PeerPhase::Asked);
    const auto limit = h.session.active().answerLimit;
    clock.advance(limit - 1ms);
    h.lobby.startGame();
    clock.advance(1ms);
    h.menu();
    EXPECT_EQ(h.lobby.phase(1), PeerPhase::Asked);
    clock.advance(1ms);
    h.menu();
    EXPECT_EQ(h.lobby.phase(1), PeerPhase::Absent);
    EXPECT_EQ(log.count("dropped: no answer to the start request"), 1);
}
