#pragma once
// The host's admission of what its joined players send: the phase of each
// player (net_protocol.h), what a phase takes from it, the names it may use,
// the race frames it has shown, and the limits of the phases that wait for
// it. Every member is used under the session's client-list lock.
#include "net_protocol.h"
#include "net_session.h"
#include "race_world.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// What a name prints as, for telling names apart: normalised, case folded and
// without format characters (ICU's NFKC_Casefold); "" for a name that prints
// as nothing.
std::string nameKey(std::string_view name);

// A name from the network fit for a terminal: printable ASCII stays, every
// other byte (and the backslash) becomes \xNN.
std::string printableName(std::string_view text);

class NetAdmission {
  public:
    explicit NetAdmission(NetSession& session) : session_(session) {}

    // What the host makes of a unit from `slot`.
    struct Verdict {
        bool admitted = false;
        // The line naming a refusal; "" when admitted or when this kind was
        // named for the player before.
        std::string refusal;
        // A newcomer's name was refused: tell it why and let it go.
        bool tellAndDrop = false;
    };
    // `hostName`: slot 0's name, which nobody else may take.
    Verdict judge(int slot, const ReadMessage& m, uint32_t address, const std::string& hostName);

    // A newcomer in `slot`: clean, waiting for its name. A slot that left.
    void joined(int slot);
    void left(int slot);
    PeerPhase phase(int slot) const;
    // The name admitted for `slot`, "" before its name.
    const std::string& name(int slot) const;
    // The race about to start is run on `world`'s track: the host follows
    // each player's car along a copy of its gates (a track freed or loaded
    // meanwhile is never read by a network thread).
    void raceOn(const RaceWorld& world);
    // The host's own game ready went out: from now on each player that
    // accepted the start can send its own, and is waited for. `endRace`
    // forgets it.
    void hostReady();
    void endRace();
    // Every player in one of `from` moves to `to`.
    void move(std::initializer_list<PeerPhase> from, PeerPhase to);
    // The players silent past their phase's limit, each with its line; they
    // are marked absent (what they still send goes nowhere).
    std::vector<std::pair<int, std::string>> takeSilent();

  private:
    struct PeerState {
        PeerPhase phase = PeerPhase::Absent;
        int64_t since = 0;  // session clock: when it entered the phase
        int64_t heard = 0;  // session clock: its last unit
        std::string name;   // the name admitted
        uint32_t named = 0; // message kinds whose refusal has been named
        // Its car followed along the gates from the states it sends, each
        // timed by the frame it was sent in.
        LapCounter laps;
        uint32_t lastStamp = 0; // the stamp of the last state followed
    };
    // The host's frame now: its clock, or where it would stand had it run on
    // since it stopped.
    int64_t hostFrame() const;
    // Follows the car of the player in `p` to where `m` puts it.
    void follow(PeerState& p, const CarStateMessage& m);
    // Why `m` from the player in `p` is refused, "" when it is not.
    std::string refusal(int slot, const PeerState& p, const ReadMessage& m, uint32_t address,
                        const std::string& hostName) const;

    NetSession& session_;
    std::array<PeerState, NetSession::kSlots> peers_;
    // The race's gates (owned here), the one laps are counted on, and the laps.
    std::vector<std::unique_ptr<PathNode>> gates_;
    PathNode* startGate_ = nullptr;
    int32_t laps_ = 1;
    // Session clock: when the host's own game ready went out, -1 before.
    int64_t hostReadyAt_ = -1;
    // The host's clock as last seen running, and when (session clock).
    int lastCounter_ = 0;
    int64_t lastCounterAt_ = 0;
};

} // namespace engine
