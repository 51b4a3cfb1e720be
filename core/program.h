// Start-up, frame loop and exit.
#pragma once

#include "effects/bar.h"
#include "effects/ramp.h"
#include "pc/pc.h"
#include "picture/picture.h"
#include "state/state.h"

// Where the program begins: start-up once, then the frame loop for ever.
[[noreturn]] void programEntry();

// Returns at once when no keystroke waits; otherwise closes the file,
// restores text mode, shows the sign-off line and ends with code 24h.
void pollKeyAndQuit();

// Start-up and one frame are written here, inline, so that programEntry
// compiles to one body and the benchmarks run the very same sequence.

// DOS open errors up to 3 (file or path not found) mean the file is not there.
inline constexpr uint16_t lastNotFoundError = 3;

// Mode 13h, the own file opened, the ramp and the bar's edges in the DAC, the
// picture decoded. If the own file will not open (moving and reading with an
// invalid handle is never done): text mode, one line (not there, or there but
// not to be opened), and the DOS error code as return code.
[[gnu::always_inline]] inline void startUp() {
    biosSetVideoMode(videoMode13h);
    if (!dosOpenFile(state.selfName, state.fileHandle)) {
        biosSetVideoMode(videoModeText03h);
        dosDisplayString(state.fileHandle <= lastNotFoundError ? state.missingNote : state.lockedNote);
        dosTerminate(static_cast<uint8_t>(state.fileHandle));
    }
    uploadRamp();
    blackenBarEdges();
    loadPicture();
}

// The ramp turned, the key checked (which may end the program), the ramp
// uploaded, the bar drawn and moved on.
[[gnu::always_inline]] inline void frame() {
    rotateRamp();
    pollKeyAndQuit();
    uploadRamp();
    drawBar();
    advanceBar();
}
