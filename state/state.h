// ProgramState: every datum of the program, in one static record that holds
// its initial values as the executable is loaded. No code initialises it.
#pragma once

#include <stdint.h>

#include "pc/contract.h"

struct ProgramState {
    uint16_t fileHandle;                        // DOS handle of the program's own file
    uint8_t rampLevels[contract::rampLength];   // grey levels shown by DAC entries 16..31
    uint8_t rampEnd;                            // '!': stops the ramp upload; never changes
    char selfName[12];                          // the name the program opens itself by
    uint8_t byteCell;                           // target of every one-byte read
    char signOff[17];                           // the exit line, ended by '$'
    int16_t barTop;                             // screen row of the bar's first row
    uint16_t rowStride;                         // bytes per screen row
    int16_t barStep;                            // +1 or -1 rows per frame
    char missingNote[74];                       // shown instead of the picture when the own file is not there
    char lockedNote[41];                        // shown when it is there but won't open (DOS error 4 or 5)
};

// The end mark behind the ramp levels; no level may equal it.
inline constexpr uint8_t rampEndMark = 0x21;

extern ProgramState state;
