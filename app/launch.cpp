#include "app/launch.h"

#include "core/program.h"
#include "core/state.h"

namespace torpak {

namespace {
// Taken before main, while the record still holds what the executable
// carries; constant initialisation has filled it by then.
const ProgramState loadImage = state;
}  // namespace

void loadProgramImage() { state = loadImage; }

vpc::ProcessEnd launch(vpc::VirtualPc& pc) {
    loadProgramImage();
    return pc.run(programEntry);
}

}  // namespace torpak
