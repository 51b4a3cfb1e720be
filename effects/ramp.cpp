#include "effects/ramp.h"

#include "pc/contract.h"
#include "pc/pc.h"
#include "state/state.h"

void uploadRamp() {
    // The upload ends at the mark, not by a count; the bytes are walked as
    // the record's own representation, across the end of the level table.
    const uint8_t* level = reinterpret_cast<const uint8_t*>(&state) + __builtin_offsetof(ProgramState, rampLevels);
    uint8_t entry = contract::firstRampColour;
    for (; *level != state.rampEnd; ++level, ++entry) biosSetDacRegister(entry, *level, *level, *level);
}

void rotateRamp() {
    uint8_t first = state.rampLevels[0];
    for (uint8_t i = 0; i + 1 < contract::rampLength; ++i) state.rampLevels[i] = state.rampLevels[i + 1];
    state.rampLevels[contract::rampLength - 1] = first;
}
