/*
 * Script-facing exports of the networked lobby and its race results, each a thin forward to the
 * engine's lobby or to its index-based views. Script numbers arrive as doubles: car and track
 * values are checked through `toInt`, and an unrepresentable one raises the out-of-range error
 * before the lobby is touched. Boolean answers go back through `fromFlag`, while calls that only
 * act return 0. Name and time reads between `tcpClientListLock` and `tcpClientListUnlock` see one
 * consistent copy of the client list.
 */
#include "net_lobby_api.h"

#include "conventions.h"
#include "net_lobby.h"
#include "race_times.h"
#include "race_world.h"

namespace engine::api {

namespace {

NetLobby& lobby(Engine& e)
{
    return netLobby(e);
}

// A car number as it travels: a double outside the int range selects nothing.
int carArgument(double car)
{
    // An empty result means the double had no int value, so no car is set rather than a wrapped or
    // clamped one.
    const auto c = toInt(car);
    if (!c)
        throwOutOfRange();
    return *c;
}

} // namespace

double tcpClientListLock(Engine& e)
{
    // Takes the views' copy of the client list; the later size, name, car, ready and me calls read
    // that copy until unlock.
    lobby(e).views().clientListLock();
    return 0;
}

double tcpClientListUnlock(Engine& e)
{
    lobby(e).views().clientListUnlock();
    return 0;
}

double tcpClientListSize(Engine& e)
{
    return lobby(e).views().clientListSize();
}

std::string tcpClientListName(Engine& e, double i)
{
    return lobby(e).views().clientListName(i);
}

double tcpClientListCar(Engine& e, double i)
{
    return lobby(e).views().clientListCar(i);
}

double tcpClientListReady(Engine& e, double i)
{
    return fromFlag(lobby(e).views().clientListReady(i));
}

double tcpClientListMe(Engine& e, double i)
{
    return fromFlag(lobby(e).views().clientListMe(i));
}

double tcpClientGetReady(Engine& e)
{
    return fromFlag(lobby(e).clientGetReady());
}

double tcpClientSetCar(Engine& e, double car)
{
    lobby(e).clientSetCar(carArgument(car));
    return 0;
}

double tcpClientSetReady(Engine& e, double flag)
{
    lobby(e).clientSetReady(toFlag(flag));
    return 0;
}

double tcpChatSend(Engine& e, std::string_view text)
{
    return fromFlag(lobby(e).chatSend(text));
}

std::string tcpChatReceive(Engine& e)
{
    return lobby(e).chatReceive();
}

double tcpTrackNew(Engine& e)
{
    return fromFlag(lobby(e).trackNew());
}

double tcpTrackGet(Engine& e, double i)
{
    return lobby(e).views().trackGet(i);
}

double tcpTrackSet(Engine& e, double a, double b, double c, double d)
{
    TrackSelection t;
    const double values[] = {a, b, c, d};
    // All four values are checked before `trackSet` runs, so one bad value leaves the current
    // track unchanged.
    for (int k = 0; k < 4; ++k) {
        // Truncated, then cut to a signed byte.
        const auto v = toInt(values[k]);
        if (!v)
            throwOutOfRange();
        // Only the low byte is kept, e.g. 200 becomes 0xC8, stored as -56, and -1 stays -1.
        t[k] = static_cast<int8_t>(static_cast<uint8_t>(static_cast<unsigned>(*v) & 0xFFu));
    }
    lobby(e).trackSet(t);
    return 0;
}

double tcpStartGame(Engine& e)
{
    lobby(e).startGame();
    return 0;
}

double tcpStartReady(Engine& e)
{
    return fromFlag(lobby(e).startReady());
}

double tcpStartReadyAll(Engine& e)
{
    return fromFlag(lobby(e).startReadyAll());
}

double tcpStartReadyReset(Engine& e)
{
    lobby(e).startReadyReset();
    return 0;
}

double tcpFinalClientsNumb(Engine& e)
{
    return lobby(e).views().finalClientsNumb();
}

double tcpFinalClientsMe(Engine& e, double i)
{
    return fromFlag(lobby(e).views().finalClientsMe(i));
}

double tcpFinalClientsCar(Engine& e, double i)
{
    return lobby(e).views().finalClientsCar(i);
}

std::string tcpFinalClientsName(Engine& e, double i)
{
    return lobby(e).views().finalClientsName(i);
}

double tcpFinalClientsStat(Engine& e, double i)
{
    return lobby(e).views().finalClientsStat(i);
}

double tcpFinalClientsPosition(Engine& e, double place)
{
    // Takes a finishing place rather than a list index, unlike the neighbouring final-client
    // getters.
    return lobby(e).views().finalClientsPosition(place);
}

std::string tcpFinalClientsCompTime(Engine& e, double i)
{
    // The view gives seconds; `hundredthsText` turns them into the text scripts show.
    return hundredthsText(lobby(e).views().finalClientsRaceTime(i));
}

std::string tcpFinalClientsBestLap(Engine& e, double i)
{
    return hundredthsText(lobby(e).views().finalClientsBestLap(i));
}

double tcpGameEndedContinue(Engine& e)
{
    return fromFlag(lobby(e).gameEndedContinue());
}

double tcpGameEnded(Engine& e)
{
    return fromFlag(lobby(e).gameEnded());
}

double tcpGameReady(Engine& e)
{
    return fromFlag(lobby(e).gameReady());
}

double tcpGameGiveUp(Engine& e)
{
    return fromFlag(lobby(e).gameGiveUp());
}

} // namespace engine::api
