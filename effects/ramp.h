// The grey ramp in DAC entries 16..31, the colours of the artwork.
#pragma once

// DAC entries 16 on get the levels of state.rampLevels as greys, one call
// each, up to the end mark behind them.
void uploadRamp();

// Turns the 16 levels left by one place: entry 16 + i takes the level that
// entry 17 + i showed (entry 31 that of entry 16).
void rotateRamp();
