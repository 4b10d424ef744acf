// The TCP session.
#include "export.h"
#include "net_api.h"

using namespace engine;

// Each TCP export forwards to the api function of the same name. Strings go through arg and
// numbers pass as doubles.
ENGINE_API double tcpSetIdent(const char* ident)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpSetIdent(e, arg(ident)); });
}

ENGINE_API double tcpHost(double port, double car)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpHost(e, port, car); });
}

// Forwards in the order port, address, car. The address goes through arg, while port and car stay
// doubles.
ENGINE_API double tcpJoin(double port, const char* address, double car)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpJoin(e, port, arg(address), car); });
}

ENGINE_API double tcpClose()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpClose(e); });
}

ENGINE_API double tcpIsConnected()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpIsConnected(e); });
}

ENGINE_API double tcpMenuUpdate()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpMenuUpdate(e); });
}
