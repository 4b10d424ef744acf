#pragma once
// What a race hands to the online score client: the car and table of the
// track it loads, and the followed car's new best lap.
#include "engine.h"

namespace engine {

// The lap logic's record check: the followed car has set a new best lap of
// `seconds`; it becomes the time to submit. Values that are not a time (negative
// other than -1, not finite, 2^32 s or more) are ignored.
void ohsSetWaitingTime(Engine& e, double seconds);
// The record check found the lap better than the stored record: sets the
// record-beaten flag of the race flags, which `ohsGetRecord` reports.
void ohsSetRecordBeaten(Engine& e);
// Track loading: withdraws any waiting time and names the start slot's car
// model and the table of the track (reversed + 6 × track + 2 × variant).
void ohsSetRace(Engine& e, int carModel, int tableIndex);

} // namespace engine
