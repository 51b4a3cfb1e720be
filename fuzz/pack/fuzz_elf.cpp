// The ELF symbol lookup on any bytes: a refusal or a symbol whose bytes lie
// inside the file, never a read outside it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/elf.h"
#include "formats/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    try {
        const size_t end = formats::ElfFile(file, "fuzz", formats::ElfClass::bits64).imageEnd();
        if (end > size) std::abort();
    } catch (const formats::Refusal&) {}
    for (const auto& [name, width] : {std::pair{"pictureOffset", 4}, std::pair{"decodeBudget", 2}}) {
        try {
            const formats::ElfDataSymbol symbol =
                formats::ElfFile(file, "fuzz", formats::ElfClass::bits64).dataSymbol(name, width);
            if (symbol.size != static_cast<size_t>(width) || !formats::fitsIn(size, symbol.fileOffset, symbol.size))
                std::abort();
        } catch (const formats::Refusal&) {}
    }
    return 0;
}
