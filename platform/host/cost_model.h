// What each PC service costs in virtual time on the machine being modelled:
// a 386SX/20-class PC with an 8-bit-wide ISA VGA card, DOS with its disk
// buffers holding the program's file. Every figure includes the handful of
// instructions around the call. Sources are in FIDELITY.md.
#pragma once

#include <cstdint>

namespace vpc {

using Picoseconds = uint64_t;

constexpr Picoseconds nanoseconds(uint64_t ns) {
    return ns * 1000;
}
constexpr Picoseconds microseconds(uint64_t us) {
    return us * 1000 * 1000;
}
constexpr Picoseconds milliseconds(uint64_t ms) {
    return ms * 1000 * 1000 * 1000;
}

struct CostModel {
    Picoseconds setVideoModePs;       // INT 10h AH=00h: clears video memory, loads the DAC
    Picoseconds setDacRegisterPs;     // INT 10h AX=1010h: dispatch plus four port writes
    Picoseconds keystrokeCheckPs;     // INT 16h AH=01h
    Picoseconds openFilePs;           // INT 21h AH=3Dh, directory in the disk buffers
    Picoseconds moveFilePointerPs;    // INT 21h AH=42h
    Picoseconds readCallPs;           // INT 21h AH=3Fh for one byte from a buffered sector
    Picoseconds closeFilePs;          // INT 21h AH=3Eh
    Picoseconds displayStringPs;      // INT 21h AH=09h, per call
    Picoseconds displayCharPs;        // ... and per character
    Picoseconds frameWindowReadPs;    // one byte read over ISA, with the loop around it
    Picoseconds frameWindowWritePs;   // one byte written over ISA, with the loop around it

    // The default machine: a frame of the animation takes 6 to 8 ms, so the
    // loop runs at 125 to 160 frames a second; the delivered picture (12616
    // one-byte reads) draws in about 1.33 s.
    static constexpr CostModel periodPc() {
        return CostModel{
            milliseconds(20),    // mode set
            microseconds(20),    // DAC register
            microseconds(10),    // keystroke check
            milliseconds(2),     // open
            microseconds(60),    // move file pointer
            microseconds(100),   // one-byte read
            microseconds(200),   // close
            microseconds(60),    // display string
            microseconds(5),     // per character
            nanoseconds(1000),   // frame window read
            nanoseconds(1000),   // frame window write
        };
    }
};

}   // namespace vpc
