#include "platform/host/launch.h"

#include "core/program.h"
#include "state/state.h"
#include "picture/picture.h"

namespace torpak {

namespace {
// Taken before main, while the record and the constants still hold what the
// executable carries; constant initialisation has filled them by then.
const ProgramState loadImage = state;
const BuildConstants ownConstants{pictureOffset, decodeBudget};
}   // namespace

const ProgramState& programLoadImage() {
    return loadImage;
}

BuildConstants ownBuildConstants() {
    return ownConstants;
}

void loadProgramImage(const BuildConstants& constants) {
    state = loadImage;
    pictureOffset = constants.pictureOffset;
    decodeBudget = constants.decodeBudget;
}

void loadProgramImage() {
    loadProgramImage(ownConstants);
}

vpc::ProcessEnd launch(vpc::VirtualPc& pc, const BuildConstants& constants) {
    loadProgramImage(constants);
    return pc.run(programEntry);
}

vpc::ProcessEnd launch(vpc::VirtualPc& pc) {
    return launch(pc, ownConstants);
}

StartUp runUntilFirstKeyCheck(vpc::VirtualPc& pc, const BuildConstants& constants) {
    vpc::FirstKeyCheck watch;
    pc.setObserver(&watch);
    StartUp result;
    result.end = launch(pc, constants);
    pc.setObserver(nullptr);
    result.atFirstCheck = watch.snapshot();
    return result;
}

StartUp runUntilFirstKeyCheck(vpc::VirtualPc& pc) {
    return runUntilFirstKeyCheck(pc, ownConstants);
}

}   // namespace torpak
