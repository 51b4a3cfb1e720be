// The program as a process on the virtual PC: its load image and its entry.
#pragma once

#include <cstdint>
#include <optional>

#include "state/state.h"
#include "formats/packed_file.h"
#include "platform/host/first_key_check.h"
#include "platform/host/virtual_pc.h"

namespace torpak {

// The two build constants a packed executable carries.
using BuildConstants = formats::BuildConstants;

// Those of this process's own executable, as it was loaded.
BuildConstants ownBuildConstants();

// The program's record as the executable carries it, whatever a run has
// made of the live record since: what tools take the program's values from.
const ProgramState& programLoadImage();

// Loads the program afresh (its record back to the values the executable
// carries, and its build constants) and runs it on `pc` until it ends.
// Without constants, those of this process's own executable.
vpc::ProcessEnd launch(vpc::VirtualPc& pc);
vpc::ProcessEnd launch(vpc::VirtualPc& pc, const BuildConstants& constants);

// Only the load, for callers that drive the routines one by one
// (benchmarks, tools).
void loadProgramImage();
void loadProgramImage(const BuildConstants& constants);

// Runs the program on `pc` until it first checks for a key and ends it there.
struct StartUp {
    vpc::ProcessEnd end;
    std::optional<vpc::AdapterSnapshot> atFirstCheck;   // empty when the program ended before
};
StartUp runUntilFirstKeyCheck(vpc::VirtualPc& pc);
StartUp runUntilFirstKeyCheck(vpc::VirtualPc& pc, const BuildConstants& constants);

}   // namespace torpak
