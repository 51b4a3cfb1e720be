/*
 * Builds the packed ELF file: the executable's bytes, then the picture, with two constants patched
 * in place. Both symbols are located in the bare executable, and their file offsets stay valid
 * because the picture is only appended behind it.
 */
#include "tools/pack/elf_pack.h"

#include "tools/pack/elf_symbols.h"
#include "tools/pack/error.h"

namespace pack {

PackedFile packElf(const PackInput& in) {
    const size_t end = elfImageEnd(in.executable, in.executablePath);
    if (end != in.executable.size())
        throw PackError(in.executablePath + ": " + std::to_string(in.executable.size() - end) +
                        " bytes follow the ELF image (already packed?), needs the bare program");
    const ElfDataSymbol offsetSymbol = findDataSymbol(in.executable, in.executablePath, "pictureOffset", 4);
    const ElfDataSymbol budgetSymbol = findDataSymbol(in.executable, in.executablePath, "decodeBudget", 2);

    PackedFile out;
    out.bytes = in.executable;
    out.parts.push_back({"executable (ELF)", 0, in.executable.size()});
    appendPicture(out, in);
    // The program seeks to the pixels and stops after the last compressed byte.
    patchConstant(out, "pictureOffset", offsetSymbol.fileOffset, 4, false,
                  static_cast<int64_t>(in.executable.size() + pcxHeaderBytes));
    // The budget is one less than the length: 20000 compressed bytes store 19999. As a signed
    // 2-byte value it allows at most 32768 compressed bytes.
    patchConstant(out, "decodeBudget", budgetSymbol.fileOffset, 2, true,
                  static_cast<int64_t>(in.pictureLayout.compressedBytes) - 1);
    return out;
}

}   // namespace pack
