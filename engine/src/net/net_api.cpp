/*
 * Thin script exports over the network session and lobby: numbers from the script are turned into
 * integers, and results are turned back into numbers. tcpSetIdent reaches the session directly,
 * while the other calls go through the lobby.
 */
#include "net_api.h"

#include "conventions.h"
#include "net_lobby.h"
#include "net_session.h"

namespace engine::api {

double tcpSetIdent(Engine& e, std::string_view ident)
{
    e.state<NetSession>().setIdent(ident);
    return 0;
}

double tcpHost(Engine& e, double port, double car)
{
    const auto p = toInt(port);
    // A port that is not an integer is refused before the session is touched; tcpJoin below
    // answers 1 in that case, not 0.
    if (!p)
        return 0;
    return fromFlag(netSession(e).host(*p, toInt(car).value_or(0)));
}

double tcpJoin(Engine& e, double port, std::string_view address, double car)
{
    const auto p = toInt(port);
    if (!p)
        return 1;
    return netSession(e).join(*p, address, toInt(car).value_or(0));
}

double tcpClose(Engine& e)
{
    netSession(e).close();
    return 0;
}

double tcpIsConnected(Engine& e)
{
    return fromFlag(e.state<NetSession>().isConnected());
}

double tcpMenuUpdate(Engine& e)
{
    return netLobby(e).update(true);
}

} // namespace engine::api
