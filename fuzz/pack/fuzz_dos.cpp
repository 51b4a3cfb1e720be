// The DOS side on any bytes: the 32-bit ELF of the DOS link laid out as a
// load image, and the constants read back from an MZ file. A refusal or an
// answer that lies inside the input, never a read outside it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/error.h"
#include "formats/mz.h"
#include "formats/packed_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past it.
    const std::vector<uint8_t> file(data, data + size);
    try {
        const formats::DosLoadImage load = formats::readDosLoadImage(file, "fuzz");
        if (!formats::fitsIn(load.image.size(), load.pictureOffsetAt, 4) ||
            !formats::fitsIn(load.image.size(), load.decodeBudgetAt, 2))
            std::abort();
        // What the reader accepts, the writer can describe.
        if (formats::mzHeader(load.image.size()).size() != formats::mzHeaderBytes) std::abort();
    } catch (const formats::Refusal&) {}
    try {
        const formats::MzLayout mz = formats::readMzLayout(file, "fuzz");
        if (mz.headerBytes > mz.executableBytes || mz.executableBytes > size) std::abort();
    } catch (const formats::Refusal&) {}
    try {
        const pc::BuildConstants c = formats::readBuildConstants(file, "fuzz");
        // From an MZ file: the pixels lie behind the executable, inside the file.
        if (formats::packedKindOf(file) == formats::PackedKind::mz && c.pictureOffset > size) std::abort();
    } catch (const formats::Refusal&) {}
    return 0;
}
