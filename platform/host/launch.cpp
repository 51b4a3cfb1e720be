#include "platform/host/launch.h"

#include <cstring>

namespace torpak {

namespace {
// Taken before main, while the record and the constants still hold what the
// executable carries; constant initialisation has filled them by then.
const std::vector<uint8_t> loadImage(static_cast<const uint8_t*>(thisProgram.record),
                                     static_cast<const uint8_t*>(thisProgram.record) + thisProgram.recordBytes);
const pc::BuildConstants ownConstants{*thisProgram.pictureOffset, *thisProgram.decodeBudget};
}   // namespace

pc::BuildConstants ownBuildConstants() {
    return ownConstants;
}

void loadProgramImage(const pc::BuildConstants& constants) {
    std::memcpy(thisProgram.record, loadImage.data(), loadImage.size());
    *thisProgram.pictureOffset = constants.pictureOffset;
    *thisProgram.decodeBudget = constants.decodeBudget;
}

vpc::ProcessEnd launch(vpc::VirtualPc& pc, const pc::BuildConstants& constants) {
    loadProgramImage(constants);
    return pc.run(thisProgram.entry);
}

StartUp runUntilFirstKeyCheck(vpc::VirtualPc& pc, const pc::BuildConstants& constants) {
    vpc::FirstKeyCheck watch;
    pc.setObserver(&watch);
    StartUp result;
    result.end = launch(pc, constants);
    pc.setObserver(nullptr);
    result.atFirstCheck = watch.snapshot();
    return result;
}

}   // namespace torpak
