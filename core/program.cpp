#include "core/program.h"

#include "core/state.h"
#include "effects/bar.h"
#include "effects/ramp.h"
#include "picture/picture.h"
#include "platform/pc.h"

namespace {

constexpr uint8_t mode13h = 0x13;
constexpr uint8_t textMode03h = 0x03;
// DOS hands 24h back from the display-string call, and the exit has always
// ended with it; some DOS clones leave AL untouched, so it is passed as is.
constexpr uint8_t signOffReturnCode = 0x24;

// DOS open errors up to 3 (file or path not found) mean the file is not there.
constexpr uint16_t lastNotFoundError = 3;

// The own file would not open: moving and reading with an invalid handle is
// never done. Text mode, one line, and the DOS error code as return code.
[[noreturn]] void quitWithoutPicture() {
    biosSetVideoMode(textMode03h);
    dosDisplayString(state.fileHandle <= lastNotFoundError ? state.missingNote : state.lockedNote);
    dosTerminate(static_cast<uint8_t>(state.fileHandle));
}

}   // namespace

void programEntry() {
    biosSetVideoMode(mode13h);
    if (!dosOpenFile(state.selfName, state.fileHandle)) quitWithoutPicture();
    uploadRamp();
    blackenBarEdges();
    loadPicture();
    for (;;) {
        rotateRamp();
        pollKeyAndQuit();
        uploadRamp();
        drawBar();
        advanceBar();
    }
}

void pollKeyAndQuit() {
    if (!biosKeystrokeWaiting()) return;
    dosCloseFile(state.fileHandle);
    biosSetVideoMode(textMode03h);
    dosDisplayString(state.signOff);
    dosTerminate(signOffReturnCode);
}
