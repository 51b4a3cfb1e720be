#include "app/web/packed_bytes.h"

#include <cstring>

#include "tools/pack/bytes.h"
#include "tools/pack/elf_symbols.h"
#include "tools/pack/error.h"
#include "tools/pack/pcx_check.h"

namespace torpak::web {

namespace {

BuildConstants fromElf(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto offset = pack::findDataSymbol(bytes, name, "pictureOffset", 4);
    const auto budget = pack::findDataSymbol(bytes, name, "decodeBudget", 2);
    return BuildConstants{static_cast<uint32_t>(pack::readLittleEndian(bytes, offset.fileOffset, 4)),
                          static_cast<int16_t>(pack::readLittleEndian(bytes, budget.fileOffset, 2))};
}

BuildConstants fromMz(const std::string& name, const std::vector<uint8_t>& file) {
    if (file.size() < 28) throw pack::PackError(name + ": MZ header cut short");
    const size_t lastPageBytes = pack::readLittleEndian(file, 2, 2);
    const size_t pages = pack::readLittleEndian(file, 4, 2);
    const size_t executable = pages == 0 ? 0 : (pages - 1) * 512 + (lastPageBytes ? lastPageBytes : 512);
    if (executable > file.size()) throw pack::PackError(name + ": MZ header gives more bytes than the file has");
    const pack::PictureLayout picture = pack::checkPicture(pack::ByteView(file).subspan(executable));
    if (!picture.ok) throw pack::PackError(name + ": the picture behind the DOS executable: " + picture.problem);
    return BuildConstants{static_cast<uint32_t>(executable + pack::pcxHeaderBytes),
                          static_cast<int16_t>(picture.compressedBytes - 1)};
}

}   // namespace

bool readPackedConstants(const std::string& name, const std::vector<uint8_t>& bytes, BuildConstants& constants,
                         std::string& error) {
    try {
        if (bytes.size() >= 4 && std::memcmp(bytes.data(),
                                             "\x7F"
                                             "ELF",
                                             4) == 0)
            constants = fromElf(name, bytes);
        else if (bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z')
            constants = fromMz(name, bytes);
        else
            throw pack::PackError(name + ": not a packed torpak file (neither a DOS nor a Linux executable)");
        return true;
    } catch (const pack::PackError& e) {
        error = e.what();
        return false;
    }
}

}   // namespace torpak::web
