#include "app/capture/program_file.h"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "app/capture/error.h"

namespace fs = std::filesystem;

namespace capture {

// --- the file under the program's own name ---------------------------------

ProgramFile::ProgramFile(const fs::path& input) : input_(input) {
    struct stat info {};
    if (::stat(input.c_str(), &info) != 0)
        throw CaptureError(input.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw CaptureError(input.string() + ": not a regular file");
    if (::access(input.c_str(), R_OK) != 0)
        throw CaptureError(input.string() + ": " + std::strerror(errno));

    if (input.filename() == selfFileName) {
        directory_ = input.parent_path().empty() ? fs::path(".") : input.parent_path();
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "torpak-capture-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw CaptureError(std::string("cannot make a temporary directory: ") + std::strerror(errno));
    temporary_ = pattern;
    directory_ = temporary_;
    std::error_code error;
    fs::create_symlink(fs::absolute(input), temporary_ / selfFileName, error);
    if (error) {
        fs::remove_all(temporary_, error);
        throw CaptureError(input.string() + ": cannot link it as " + selfFileName + ": " + error.message());
    }
}

ProgramFile::~ProgramFile() {
    if (temporary_.empty()) return;
    std::error_code ignored;
    fs::remove(temporary_ / selfFileName, ignored);
    fs::remove(temporary_, ignored);
}

// --- the layout the packer wrote -------------------------------------------

namespace {

std::vector<uint8_t> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CaptureError(path.string() + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw CaptureError(path.string() + ": cannot read");
    return bytes;
}

template <typename T>
bool readAt(const std::vector<uint8_t>& file, uint64_t offset, T& out) {
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

// The file bytes of a symbol's object, found through the section holding it.
bool symbolBytes(const std::vector<uint8_t>& file, const Elf64_Ehdr& header, const Elf64_Sym& symbol,
                 uint64_t& offset) {
    if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx >= header.e_shnum) return false;
    Elf64_Shdr section;
    if (!readAt(file, header.e_shoff + uint64_t{symbol.st_shndx} * header.e_shentsize, section)) return false;
    if (section.sh_type == SHT_NOBITS || symbol.st_value < section.sh_addr ||
        symbol.st_value - section.sh_addr + symbol.st_size > section.sh_size)
        return false;
    offset = section.sh_offset + (symbol.st_value - section.sh_addr);
    return offset <= file.size() && file.size() - offset >= symbol.st_size;
}

PictureLayout layoutFromElf(const fs::path& path, const std::vector<uint8_t>& file) {
    const std::string name = path.string();
    Elf64_Ehdr header;
    if (!readAt(file, 0, header) || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr))
        throw CaptureError(name + ": not a 64-bit little-endian ELF program the packer could have made");
    bool haveOffset = false, haveBudget = false;
    PictureLayout layout;
    for (unsigned s = 0; s < header.e_shnum; ++s) {
        Elf64_Shdr symtab;
        if (!readAt(file, header.e_shoff + uint64_t{s} * sizeof(Elf64_Shdr), symtab))
            throw CaptureError(name + ": ELF section table runs past the end of the file");
        if (symtab.sh_type != SHT_SYMTAB || symtab.sh_entsize != sizeof(Elf64_Sym)) continue;
        Elf64_Shdr strtab;
        if (symtab.sh_link >= header.e_shnum ||
            !readAt(file, header.e_shoff + uint64_t{symtab.sh_link} * sizeof(Elf64_Shdr), strtab))
            throw CaptureError(name + ": ELF symbol table without its names");
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= symtab.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            if (!readAt(file, symtab.sh_offset + at, symbol))
                throw CaptureError(name + ": ELF symbol table runs past the end of the file");
            if (symbol.st_name >= strtab.sh_size || strtab.sh_offset + symbol.st_name >= file.size())
                continue;
            const char* text = reinterpret_cast<const char*>(file.data() + strtab.sh_offset + symbol.st_name);
            const size_t room = std::min<uint64_t>(strtab.sh_size - symbol.st_name,
                                                   file.size() - strtab.sh_offset - symbol.st_name);
            const std::string symbolName(text, strnlen(text, room));
            uint64_t offset = 0;
            if (symbolName == "pictureOffset" && symbol.st_size == sizeof(uint32_t) &&
                symbolBytes(file, header, symbol, offset)) {
                readAt(file, offset, layout.pictureOffset);
                haveOffset = true;
            } else if (symbolName == "decodeBudget" && symbol.st_size == sizeof(int16_t) &&
                       symbolBytes(file, header, symbol, offset)) {
                readAt(file, offset, layout.decodeBudget);
                haveBudget = true;
            }
        }
    }
    if (!haveOffset || !haveBudget)
        throw CaptureError(name + ": ELF program without the pictureOffset and decodeBudget symbols "
                                  "(give --picture-offset and --decode-budget)");
    layout.source = "the ELF symbols pictureOffset and decodeBudget";
    return layout;
}

}  // namespace

PictureLayout readPictureLayout(const fs::path& input) {
    const std::vector<uint8_t> file = readWhole(input);
    if (file.size() >= 4 && std::memcmp(file.data(), ELFMAG, SELFMAG) == 0) return layoutFromElf(input, file);
    PictureLayout layout;
    layout.source = "the built-in layout (no ELF program)";
    return layout;
}

}  // namespace capture
