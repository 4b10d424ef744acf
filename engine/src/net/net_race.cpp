/*
 * Hands a race its players' slots, taken from the lobby's final clients.
 */
#include "net_race.h"

#include "net_lobby.h"

namespace engine {

std::vector<int> netRaceSlots(Engine& e)
{
    return netLobby(e).finalClients();
}

} // namespace engine
