#pragma once
// The exports of the TCP session: ident, hosting, joining, closing, the
// connection state and the menu's network update.
#include "engine.h"

#include <string_view>

namespace engine::api {

double tcpSetIdent(Engine& e, std::string_view ident);
double tcpHost(Engine& e, double port, double car);
double tcpJoin(Engine& e, double port, std::string_view address, double car);
double tcpClose(Engine& e);
double tcpIsConnected(Engine& e);
double tcpMenuUpdate(Engine& e);

} // namespace engine::api
