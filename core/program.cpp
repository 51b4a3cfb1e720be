#include "core/program.h"

#include "effects/bar.h"
#include "effects/ramp.h"
#include "pc/pc.h"
#include "picture/picture.h"
#include "state/state.h"

namespace {

// DOS hands 24h back from the display-string call, and the exit has always
// ended with it; some DOS clones leave AL untouched, so it is passed as is.
constexpr uint8_t signOffReturnCode = 0x24;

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
