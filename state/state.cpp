/*
 * Defines the program's one data record with its starting values, and checks at compile time that
 * the end mark really ends the ramp.
 */
#include "state/state.h"

#include "pc/geometry.h"
#include "pc/program.h"

// Values are matched to fields by position, so a field moved in ProgramState must move here too.
// Each text must fit its array with the closing zero: the sign-off's 16 characters fill its 17
// bytes exactly.
ProgramState state = {
    0,
    {contract::initialRampLevels[0], contract::initialRampLevels[1], contract::initialRampLevels[2],
     contract::initialRampLevels[3], contract::initialRampLevels[4], contract::initialRampLevels[5],
     contract::initialRampLevels[6], contract::initialRampLevels[7], contract::initialRampLevels[8],
     contract::initialRampLevels[9], contract::initialRampLevels[10], contract::initialRampLevels[11],
     contract::initialRampLevels[12], contract::initialRampLevels[13], contract::initialRampLevels[14],
     contract::initialRampLevels[15]},
    rampEndMark,
    TORPAK_PROGRAM_FILE_NAME,
    0,
    "Quibberstone 91$",
    18,
    pc::screenWidth,
    +1,
    TORPAK_PROGRAM_FILE_NAME ": picture not found; run " TORPAK_PROGRAM_FILE_NAME " from its own directory\r\n$",
    TORPAK_PROGRAM_FILE_NAME ": picture cannot be opened\r\n$",
};

namespace {
constexpr bool noLevelIsTheEndMark() {
    for (uint8_t level : contract::initialRampLevels)
        if (level == rampEndMark) return false;
    return true;
}
}   // namespace

static_assert(noLevelIsTheEndMark(), "the ramp upload would stop at a level equal to its end mark");
static_assert(sizeof state.rampLevels == sizeof contract::initialRampLevels, "one level for each ramp entry");
// The upload runs on from the last level into the mark, so no field or padding may come between
// them.
static_assert(__builtin_offsetof(ProgramState, rampEnd) == __builtin_offsetof(ProgramState, rampLevels) + 16,
              "the end mark must stand directly behind the ramp");
