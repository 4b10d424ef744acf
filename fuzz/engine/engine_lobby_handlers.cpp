// The lobby's message handlers on arbitrary units, as the network update hands
// them on: the input is a run of units, each an origin byte, a length byte and
// that many payload bytes. The lobby has no session; its clock runs so that
// car states reach the copy of slot 1's car. Nothing may leave a time or the
// car with a value that is not a finite number, and what a joined player
// admits is what its kind allows. The same units go to a host's admission,
// from players that start in the greeting (the origin byte's top bits are the
// address word): it admits only what the player's phase allows, sent to
// everyone.
#include "car_physics.h"
#include "laps.h"
#include "net_admission.h"
#include "net_lobby.h"
#include "net_protocol.h"
#include "race_world.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace engine;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Engine e;
    NetLobby& lobby = netLobby(e);
    RaceWorld& w = e.state<RaceWorld>();
    CarModel model;
    model.length = 40;
    model.width = 20;
    RaceCar& car = constructCar(w, 100, 100, 0, model);
    w.remoteCars[1] = &addCounter(w, car, 100, 100, 0, 0);
    lobby.session().startLockStep();
    NetAdmission admission(lobby.session());
    for (int s = 1; s < 6; ++s)
        admission.joined(s);

    std::span<const uint8_t> in(data, size);
    while (in.size() >= 2) {
        const int origin = in[0] % 8 - 1; // -1 to 6: a few outside the slots
        const uint32_t address = in[0] >> 6u;
        const std::size_t n = std::min<std::size_t>(in[1], in.size() - 2);
        const auto payload = in.subspan(2, n);
        in = in.subspan(2 + n);
        // Kinds that read are the ones the handlers take.
        const MessageKind kind = messageKind(payload, origin == 0);
        check(kind == MessageKind::Malformed || (hostMessages() | anyGuestMessages()) & bit(kind));
        const ReadMessage read = readMessage(payload, false);
        const PeerPhase before = admission.phase(origin);
        const auto verdict = admission.judge(origin, read, address, "Host");
        check(!verdict.admitted || (address == 0 && (guestMessages(before) & bit(read.kind))));
        check(!verdict.admitted || read.kind != MessageKind::ClientInfo ||
              admission.name(origin) == read.as<ClientInfoMessage>().name);
        // Handed on as a joined player reads it: only the host's client info
        // names a slot.
        const ReadMessage taken = readMessage(payload, origin == 0);
        if (taken.kind == MessageKind::CarState)
            lobby.carState(origin, taken.as<CarStateMessage>());
        else
            lobby.message(origin, taken);
        for (int k = 0; k < 4; ++k) {
            integrate(car);
            check(std::isfinite(car.corner[k].x) && std::isfinite(car.corner[k].y));
            check(std::isfinite(car.velocity[k].x) && std::isfinite(car.velocity[k].y));
        }
        while (!lobby.chatReceive().empty()) {
        }
    }
    for (int s = 0; s < 6; ++s) {
        const LobbyClient r = lobby.record(s);
        check(std::isfinite(r.raceTime) && r.raceTime >= 0 && std::isfinite(r.bestLap) && r.bestLap >= 0);
        check(r.raceTime < kTimeTextLimit && r.bestLap < kTimeTextLimit);
        check(r.raceStatus >= 0 && r.raceStatus <= 2);
    }
    for (int s : lobby.finalClients())
        check(s >= 0 && s < 6);
    return 0;
}
