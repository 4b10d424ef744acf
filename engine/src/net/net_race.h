#pragma once
// What a race asks of the network: its part of every race frame, and which
// player drives the car at each start position.
#include "engine.h"

#include <vector>

namespace engine {

// The network part of a race frame of `e` (`NetLobby::raceExchange`).
void netRaceExchange(Engine& e);
// The slot of each player taking part in the networked race, in start order
// (`NetLobby::finalClients`).
std::vector<int> netRaceSlots(Engine& e);

} // namespace engine
