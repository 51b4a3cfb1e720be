#include "platform/host/launch.h"

#include "core/program.h"
#include "formats/packed_file.h"
#include "platform/host/file_store.h"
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

void placeProgramFile(vpc::VirtualPc& pc, ProgramBytes file) {
    auto store = std::dynamic_pointer_cast<vpc::MemoryFileStore>(pc.fileStore());
    if (!store) {
        store = std::make_shared<vpc::MemoryFileStore>();
        pc.setFileStore(store);
    }
    store->put(programFileName, std::move(file));
}

BuildConstants loadProgram(vpc::VirtualPc& pc, ProgramBytes file, const std::string& name) {
    const BuildConstants constants = formats::readBuildConstants(*file, name);
    placeProgramFile(pc, std::move(file));
    return constants;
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
