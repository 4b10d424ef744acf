#pragma once
// The race-state exports: getters of cars, counters, times, camera and map,
// and the followed car's steering and throttle. An index outside its list is
// the out-of-range error; where a counter argument is negative the followed
// counter is meant.
#include "engine.h"

#include <string>

namespace engine::api {

double getCarNumb(Engine& e);
double getCarX(Engine& e, double car);
double getCarY(Engine& e, double car);
double getCarRot(Engine& e, double car);
double getCarLength(Engine& e, double car);
double getCarWidth(Engine& e, double car);
double getCarModel(Engine& e, double car);
double getCarTracePop(Engine& e);
double getCameraX(Engine& e);
double getCameraY(Engine& e);
double getCameraZ(Engine& e);
double getCarSpeed(Engine& e);
double getCarSpeedRel(Engine& e);
double getCounterNumb(Engine& e);
std::string getCounterPosition(Engine& e);
std::string getCounterRound(Engine& e);
std::string getCounterModel(Engine& e, double counter);
double getCounterWrongWay(Engine& e);
double getStarted(Engine& e);
double getNewLap(Engine& e);
double getFinished(Engine& e);
double getNewRecord(Engine& e);
std::string getRecord(Engine& e);
double getLastLap(Engine& e);
double getCarFinished(Engine& e, double counter);
double getCarPosition(Engine& e, double place);
double getCarStart(Engine& e, double counter);
std::string getTime(Engine& e, double counter);
std::string getBestTime(Engine& e, double counter);
std::string getLastTime(Engine& e, double counter);
double getRoundTimePlayer(Engine& e, double counter, double lap);
double setStarted(Engine& e);
double getCountDown(Engine& e);
double getMapRatio(Engine& e);
double getMapLength(Engine& e);
double getMapStartX(Engine& e);
double getMapStartY(Engine& e);
double getMapStartDir(Engine& e);
double getMapCarX(Engine& e, double counter);
double getMapCarY(Engine& e, double counter);
double setCarTurn(Engine& e, double value);
double setCarAccel(Engine& e, double value);

} // namespace engine::api
