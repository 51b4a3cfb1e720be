#include "core/program.h"

#include "core/state.h"
#include "effects/bar.h"
#include "effects/ramp.h"
#include "picture/picture.h"
#include "platform/pc.h"

namespace {

// DOS hands 24h back from the display-string call, and the exit has always
// ended with it; some DOS clones leave AL untouched, so it is passed as is.
constexpr uint8_t signOffReturnCode = 0x24;

<<<<<<< HEAD
// DOS open errors up to 3 (file or path not found) mean the file is not there.
constexpr uint16_t lastNotFoundError = 3;

// The own file would not open: moving and reading with an invalid handle is
// never done. Text mode, one line, and the DOS error code as return code.
[[noreturn]] void quitWithoutPicture() {
    biosSetVideoMode(textMode03h);
    dosDisplayString(state.fileHandle <= lastNotFoundError ? state.missingNote : state.lockedNote);
    dosTerminate(static_cast<uint8_t>(state.fileHandle));
}

=======
>>>>>>> main
}   // namespace

void programEntry() {
    startUp();
    for (;;) frame();
}

void pollKeyAndQuit() {
    if (!biosKeystrokeWaiting()) return;
    dosCloseFile(state.fileHandle);
    biosSetVideoMode(videoModeText03h);
    dosDisplayString(state.signOff);
    dosTerminate(signOffReturnCode);
}
