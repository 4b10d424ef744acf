// The lobby and the race results.
#include "export.h"
#include "net_lobby_api.h"

using namespace engine;

// Lock and unlock are separate exports, each returning whatever api:: reports; nothing at this
// boundary pairs them.
ENGINE_API double tcpClientListLock()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpClientListLock(e); });
}

ENGINE_API double tcpClientListUnlock()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpClientListUnlock(e); });
}

// The indexed getters below take their row as a double, passed on unconverted, so any rounding or
// range check belongs to api::.
ENGINE_API double tcpClientListSize()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpClientListSize(e); });
}

// The name is copied into the Engine's text buffer; the pointer returned is shared with every
// other text export and stays valid only until the next one.
ENGINE_API const char* tcpClientListName(double i)
{
    return textExport(__func__, [&](Engine& e) { return api::tcpClientListName(e, i); });
}

ENGINE_API double tcpClientListCar(double i)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpClientListCar(e, i); });
}

ENGINE_API double tcpClientListReady(double i)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpClientListReady(e, i); });
}

ENGINE_API double tcpClientListMe(double i)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpClientListMe(e, i); });
}

ENGINE_API double tcpClientGetReady()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpClientGetReady(e); });
}

// car and flag pass through as doubles, like every setter in this file.
ENGINE_API double tcpClientSetCar(double car)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpClientSetCar(e, car); });
}

ENGINE_API double tcpClientSetReady(double flag)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpClientSetReady(e, flag); });
}

// arg turns a null pointer into empty text, so a null message is sent as empty rather than
// dereferenced.
ENGINE_API double tcpChatSend(const char* text)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpChatSend(e, arg(text)); });
}

// Returns a pointer into the shared text buffer, like the other text exports.
ENGINE_API const char* tcpChatReceive()
{
    return textExport(__func__, [&](Engine& e) { return api::tcpChatReceive(e); });
}

ENGINE_API double tcpTrackNew()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpTrackNew(e); });
}

ENGINE_API double tcpTrackGet(double i)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpTrackGet(e, i); });
}

// The four values reach api::tcpTrackSet in the same order, as doubles.
ENGINE_API double tcpTrackSet(double a, double b, double c, double d)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpTrackSet(e, a, b, c, d); });
}

ENGINE_API double tcpStartGame()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpStartGame(e); });
}

ENGINE_API double tcpStartReady()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpStartReady(e); });
}

ENGINE_API double tcpStartReadyAll()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpStartReadyAll(e); });
}

ENGINE_API double tcpStartReadyReset()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpStartReadyReset(e); });
}

// The final-results getters follow the client list's pattern: a count, then per-row getters
// indexed by i.
ENGINE_API double tcpFinalClientsNumb()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpFinalClientsNumb(e); });
}

ENGINE_API double tcpFinalClientsMe(double i)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpFinalClientsMe(e, i); });
}

ENGINE_API double tcpFinalClientsCar(double i)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpFinalClientsCar(e, i); });
}

ENGINE_API const char* tcpFinalClientsName(double i)
{
    return textExport(__func__, [&](Engine& e) { return api::tcpFinalClientsName(e, i); });
}

ENGINE_API double tcpFinalClientsStat(double i)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpFinalClientsStat(e, i); });
}

// Takes a place rather than a row index; the conversion from place to row is api::'s.
ENGINE_API double tcpFinalClientsPosition(double place)
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpFinalClientsPosition(e, place); });
}

// Both time texts come back through the same shared buffer, so reading the completion time and
// then the best lap overwrites the first pointer's text.
ENGINE_API const char* tcpFinalClientsCompTime(double i)
{
    return textExport(__func__, [&](Engine& e) { return api::tcpFinalClientsCompTime(e, i); });
}

ENGINE_API const char* tcpFinalClientsBestLap(double i)
{
    return textExport(__func__, [&](Engine& e) { return api::tcpFinalClientsBestLap(e, i); });
}

// The end-of-game calls take no arguments and return api::'s number unchanged.
ENGINE_API double tcpGameEndedContinue()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpGameEndedContinue(e); });
}

ENGINE_API double tcpGameEnded()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpGameEnded(e); });
}

ENGINE_API double tcpGameReady()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpGameReady(e); });
}

ENGINE_API double tcpGameGiveUp()
{
    return numberExport(__func__, [&](Engine& e) { return api::tcpGameGiveUp(e); });
}
