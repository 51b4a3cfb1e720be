#include "app/capture/program_file.h"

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
#include "tools/pack/bytes.h"
#include "tools/pack/elf_symbols.h"
#include "tools/pack/error.h"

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

// The figures as the packer patched them, found the way it found them.
PictureLayout layoutFromElf(const fs::path& path, const std::vector<uint8_t>& file) {
    PictureLayout layout;
    try {
        const pack::ElfDataSymbol offset = pack::findDataSymbol(file, path.string(), "pictureOffset", 4);
        const pack::ElfDataSymbol budget = pack::findDataSymbol(file, path.string(), "decodeBudget", 2);
        layout.pictureOffset = static_cast<uint32_t>(pack::readLittleEndian(file, offset.fileOffset, 4));
        layout.decodeBudget = static_cast<int16_t>(pack::readLittleEndian(file, budget.fileOffset, 2));
    } catch (const pack::PackError& e) {
        throw CaptureError(std::string(e.what()) + " (--picture-offset and --decode-budget give the layout)");
    }
    layout.source = "the ELF symbols pictureOffset and decodeBudget";
    return layout;
}

}  // namespace

PictureLayout readPictureLayout(const fs::path& input) {
    const std::vector<uint8_t> file = readWhole(input);
    if (file.size() >= 4 && std::memcmp(file.data(), "\x7F" "ELF", 4) == 0) return layoutFromElf(input, file);
    PictureLayout layout;
    layout.source = "the built-in layout (no ELF program)";
    return layout;
}

}  // namespace capture
