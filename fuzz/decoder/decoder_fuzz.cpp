// libFuzzer target: arbitrary bytes as the picture part of the program's own
// file, decoded by loadPicture on the virtual PC. Every input must end, take
// at most the budget plus two bytes, and write nowhere but the frame window
// (AddressSanitizer watches the rest). The file is the loader's, in memory:
// nothing is written to disk, so nothing is left behind however the run ends.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/host/launch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pc::BuildConstants constants = torpak::ownBuildConstants();
    auto file = std::make_shared<std::vector<uint8_t>>(constants.pictureOffset, 0x90);
    file->insert(file->end(), data, data + size);

    vpc::VirtualPc pc;
    torpak::loadProgram(pc, std::move(file), constants);
    // The picture is decoded by the first keystroke check.
    if (!torpak::runUntilFirstKeyCheck(pc, constants).atFirstCheck) std::abort();
    const uint64_t budget = static_cast<uint64_t>(constants.decodeBudget);
    if (pc.readCalls() < budget + 1 || pc.readCalls() > budget + 2) std::abort();
    return 0;
}
