/*
 * Finds the two build constants in a packed ELF file by symbol name and decodes the bytes at each
 * symbol's file offset. A PackError becomes a false return with its message in error.
 */
#include "app/packed_file.h"

#include "tools/pack/elf_symbols.h"
#include "tools/pack/error.h"
#include "tools/pack/files.h"

namespace torpak {

bool readBuildConstants(const std::filesystem::path& file, BuildConstants& constants, std::string& error) {
    try {
        const pack::Bytes bytes = pack::readWholeFile(file.string());
        const std::string name = file.string();
        const auto offset = pack::findDataSymbol(bytes, name, "pictureOffset", sizeof constants.pictureOffset);
        const auto budget = pack::findDataSymbol(bytes, name, "decodeBudget", sizeof constants.decodeBudget);
        // Both lookups are done before either assignment, so a missing symbol leaves constants as
        // the caller passed it.
        constants.pictureOffset = static_cast<uint32_t>(pack::readLittleEndian(bytes, offset.fileOffset, 4));
        constants.decodeBudget = static_cast<int16_t>(pack::readLittleEndian(bytes, budget.fileOffset, 2));
        return true;
    } catch (const pack::PackError& e) {
        error = e.what();
        return false;
    }
}

}   // namespace torpak
