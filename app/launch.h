// The program as a process on the virtual PC: its load image and its entry.
#pragma once

#include "platform/host/virtual_pc.h"

namespace torpak {

// Loads the program afresh (its record back to the values the executable
// carries) and runs it on `pc` until it ends.
vpc::ProcessEnd launch(vpc::VirtualPc& pc);

// Only the load: the record as a fresh start has it, for callers that drive
// the routines one by one (benchmarks, tools).
void loadProgramImage();

}  // namespace torpak
