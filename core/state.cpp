/*
 * Gives the program's one shared, mutable record its starting values, in the order of its members.
 */
#include "core/state.h"

ProgramState state = {
    0,
    {0x0F, 0x13, 0x19, 0x20, 0x25, 0x2A, 0x30, 0x35, 0x35, 0x30, 0x2A, 0x25, 0x20, 0x19, 0x13, 0x0F},
    rampEndMark,
    "torpak!.exe",
    0,
    "Quibberstone 91$",
    18,
    320,
    +1,
    "torpak!.exe: picture not found; run torpak!.exe from its own directory\r\n$",
    "torpak!.exe: picture cannot be opened\r\n$",
};

// uploadRamp walks on from the sixteenth level to this byte; padding between them would reach the
// DAC.
static_assert(__builtin_offsetof(ProgramState, rampEnd) == __builtin_offsetof(ProgramState, rampLevels) + 16,
              "the end mark must stand directly behind the ramp");
