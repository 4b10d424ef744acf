#pragma once
// The exports of the lobby and the race results: the client list, the own
// record, chat, track choice, the start handshake, the final results and the
// end of a networked race.
#include "engine.h"

#include <string>
#include <string_view>

namespace engine::api {

double tcpClientListLock(Engine& e);
double tcpClientListUnlock(Engine& e);
double tcpClientListSize(Engine& e);
std::string tcpClientListName(Engine& e, double i);
double tcpClientListCar(Engine& e, double i);
double tcpClientListReady(Engine& e, double i);
double tcpClientListMe(Engine& e, double i);
double tcpClientGetReady(Engine& e);
double tcpClientSetCar(Engine& e, double car);
double tcpClientSetReady(Engine& e, double flag);
double tcpChatSend(Engine& e, std::string_view text);
std::string tcpChatReceive(Engine& e);
double tcpTrackNew(Engine& e);
double tcpTrackGet(Engine& e, double i);
double tcpTrackSet(Engine& e, double a, double b, double c, double d);
double tcpStartGame(Engine& e);
double tcpStartReady(Engine& e);
double tcpStartReadyAll(Engine& e);
double tcpStartReadyReset(Engine& e);
double tcpFinalClientsNumb(Engine& e);
double tcpFinalClientsMe(Engine& e, double i);
double tcpFinalClientsCar(Engine& e, double i);
std::string tcpFinalClientsName(Engine& e, double i);
double tcpFinalClientsStat(Engine& e, double i);
double tcpFinalClientsPosition(Engine& e, double place);
std::string tcpFinalClientsCompTime(Engine& e, double i);
std::string tcpFinalClientsBestLap(Engine& e, double i);
double tcpGameEndedContinue(Engine& e);
double tcpGameEnded(Engine& e);
double tcpGameReady(Engine& e);
double tcpGameGiveUp(Engine& e);

} // namespace engine::api
