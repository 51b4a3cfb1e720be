// The PE reader on any bytes: a refusal or an answer that lies inside the
// input, never a read outside it; what it accepts it can move behind a DOS
// stub, and the moved file reads back with the same sections.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/error.h"
#include "formats/mz.h"
#include "formats/packed_file.h"
#include "formats/pe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past it.
    const std::vector<uint8_t> file(data, data + size);
    std::optional<formats::PeFile> pe;
    try {
        pe.emplace(file, "fuzz");
    } catch (const formats::Refusal&) {}
    if (pe) {
        if (pe->imageEnd() > size || pe->headersEnd() > pe->sizeOfHeaders()) std::abort();
        for (const auto& [name, width] : {std::pair{"pictureOffset", 4}, std::pair{"decodeBudget", 2}}) {
            try {
                if (!formats::fitsIn(size, pe->dataSymbol(name, width).fileOffset, width)) std::abort();
            } catch (const formats::Refusal&) {}
        }
        try {
            formats::Bytes stub = formats::mzHeader(900, formats::peStubHeaderBytes);
            stub.resize(stub.size() + 900, 0x90);
            const formats::MovedPe moved = pe->movedBehind(stub, "stub");
            const formats::PeFile again(moved.bytes, "moved");
            if (again.sections().size() != pe->sections().size() || again.imageEnd() != moved.bytes.size())
                std::abort();
        } catch (const formats::Refusal&) {}
    }
    try {
        const pc::BuildConstants c = formats::readBuildConstants(file, "fuzz");
        if (formats::packedKindOf(file) == formats::PackedKind::windows && c.pictureOffset > size) std::abort();
    } catch (const formats::Refusal&) {}
    return 0;
}
