// The race state: cars, counters, times, camera and map, and the followed
// car's steering and throttle.
#include "export.h"
#include "race_api.h"

using namespace engine;

// Every race export forwards to the api function of the same name through numberExport or
// textExport, passing its own name via __func__. Its double arguments go through unconverted, and
// none of these wrappers checks a range itself.
ENGINE_API double getCarNumb()
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarNumb(e); });
}

// The getters from getCarX to getCarModel take a car argument, while the exports further down take
// a counter or a place; this file does no conversion between these kinds of index.
ENGINE_API double getCarX(double car)
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarX(e, car); });
}

ENGINE_API double getCarY(double car)
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarY(e, car); });
}

ENGINE_API double getCarRot(double car)
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarRot(e, car); });
}

ENGINE_API double getCarLength(double car)
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarLength(e, car); });
}

ENGINE_API double getCarWidth(double car)
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarWidth(e, car); });
}

ENGINE_API double getCarModel(double car)
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarModel(e, car); });
}

// getCarTracePop, the camera getters and the two speed getters take no index, so whatever they
// report comes from the Engine's state alone.
ENGINE_API double getCarTracePop()
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarTracePop(e); });
}

ENGINE_API double getCameraX()
{
    return numberExport(__func__, [&](Engine& e) { return api::getCameraX(e); });
}

ENGINE_API double getCameraY()
{
    return numberExport(__func__, [&](Engine& e) { return api::getCameraY(e); });
}

ENGINE_API double getCameraZ()
{
    return numberExport(__func__, [&](Engine& e) { return api::getCameraZ(e); });
}

ENGINE_API double getCarSpeed()
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarSpeed(e); });
}

ENGINE_API double getCarSpeedRel()
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarSpeedRel(e); });
}

ENGINE_API double getCounterNumb()
{
    return numberExport(__func__, [&](Engine& e) { return api::getCounterNumb(e); });
}

// Position and round come back as text, whereas the counter count above comes back as a number.
ENGINE_API const char* getCounterPosition()
{
    return textExport(__func__, [&](Engine& e) { return api::getCounterPosition(e); });
}

ENGINE_API const char* getCounterRound()
{
    return textExport(__func__, [&](Engine& e) { return api::getCounterRound(e); });
}

// Takes a counter, not a car, and returns the model as text, unlike getCarModel, which returns a
// number.
ENGINE_API const char* getCounterModel(double counter)
{
    return textExport(__func__, [&](Engine& e) { return api::getCounterModel(e, counter); });
}

ENGINE_API double getCounterWrongWay()
{
    return numberExport(__func__, [&](Engine& e) { return api::getCounterWrongWay(e); });
}

ENGINE_API double getStarted()
{
    return numberExport(__func__, [&](Engine& e) { return api::getStarted(e); });
}

ENGINE_API double getNewLap()
{
    return numberExport(__func__, [&](Engine& e) { return api::getNewLap(e); });
}

ENGINE_API double getFinished()
{
    return numberExport(__func__, [&](Engine& e) { return api::getFinished(e); });
}

ENGINE_API double getNewRecord()
{
    return numberExport(__func__, [&](Engine& e) { return api::getNewRecord(e); });
}

ENGINE_API const char* getRecord()
{
    return textExport(__func__, [&](Engine& e) { return api::getRecord(e); });
}

ENGINE_API double getLastLap()
{
    return numberExport(__func__, [&](Engine& e) { return api::getLastLap(e); });
}

ENGINE_API double getCarFinished(double counter)
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarFinished(e, counter); });
}

// Takes a place rather than a counter or a car, and forwards it unchanged.
ENGINE_API double getCarPosition(double place)
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarPosition(e, place); });
}

ENGINE_API double getCarStart(double counter)
{
    return numberExport(__func__, [&](Engine& e) { return api::getCarStart(e, counter); });
}

ENGINE_API const char* getTime(double counter)
{
    return textExport(__func__, [&](Engine& e) { return api::getTime(e, counter); });
}

ENGINE_API const char* getBestTime(double counter)
{
    return textExport(__func__, [&](Engine& e) { return api::getBestTime(e, counter); });
}

ENGINE_API const char* getLastTime(double counter)
{
    return textExport(__func__, [&](Engine& e) { return api::getLastTime(e, counter); });
}

// Takes two indices: the counter and the lap, both forwarded as doubles.
ENGINE_API double getRoundTimePlayer(double counter, double lap)
{
    return numberExport(__func__, [&](Engine& e) { return api::getRoundTimePlayer(e, counter, lap); });
}

// setStarted, like setCarTurn and setCarAccel at the end of the file, changes race state through
// the same numberExport path the getters use, and reports back as a double.
ENGINE_API double setStarted()
{
    return numberExport(__func__, [&](Engine& e) { return api::setStarted(e); });
}

ENGINE_API double getCountDown()
{
    return numberExport(__func__, [&](Engine& e) { return api::getCountDown(e); });
}

// The map getters without arguments read only the Engine's state. getMapCarX and getMapCarY below
// take a counter, where getCarX and getCarY take a car.
ENGINE_API double getMapRatio()
{
    return numberExport(__func__, [&](Engine& e) { return api::getMapRatio(e); });
}

ENGINE_API double getMapLength()
{
    return numberExport(__func__, [&](Engine& e) { return api::getMapLength(e); });
}

ENGINE_API double getMapStartX()
{
    return numberExport(__func__, [&](Engine& e) { return api::getMapStartX(e); });
}

ENGINE_API double getMapStartY()
{
    return numberExport(__func__, [&](Engine& e) { return api::getMapStartY(e); });
}

ENGINE_API double getMapStartDir()
{
    return numberExport(__func__, [&](Engine& e) { return api::getMapStartDir(e); });
}

ENGINE_API double getMapCarX(double counter)
{
    return numberExport(__func__, [&](Engine& e) { return api::getMapCarX(e, counter); });
}

ENGINE_API double getMapCarY(double counter)
{
    return numberExport(__func__, [&](Engine& e) { return api::getMapCarY(e, counter); });
}

// value reaches the api exactly as given; this wrapper neither clamps nor rounds it.
ENGINE_API double setCarTurn(double value)
{
    return numberExport(__func__, [&](Engine& e) { return api::setCarTurn(e, value); });
}

ENGINE_API double setCarAccel(double value)
{
    return numberExport(__func__, [&](Engine& e) { return api::setCarAccel(e, value); });
}
