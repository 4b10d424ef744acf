#pragma once
// The states a pass of an effect sets, as the device's render, texture
// stage and sampler states: what BeginPass carries out through the device.
#include "d3d9.h"
#include "d3dx9.h"

#include <string>
#include <vector>

namespace d3d_standin {

struct PassStateTarget {
    enum class Kind : uint8_t { Render, Stage, Sampler } kind = Kind::Render;
    DWORD index = 0; // the stage or sampler
    DWORD type = 0;  // the D3DRS_, D3DTSS_ or D3DSAMP_ value
    DWORD value = 0;
    friend bool operator==(const PassStateTarget&, const PassStateTarget&) = default;
};

// The device state a pass state sets; false for a name (or a value of it)
// the device has no state for.
bool ResolvePassState(const PassState& state, PassStateTarget* target);

// Says on standard error, once per run for each, a state the pass sets that
// is not carried out ("effect(<line>): the pass state 'name = value' is not
// carried out"); the states so named, in the order named.
void NameUnknownPassState(const PassState& state);
std::vector<std::string> UnknownPassStates();

} // namespace d3d_standin
