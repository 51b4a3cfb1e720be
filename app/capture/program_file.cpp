#include "app/capture/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/capture/error.h"
#include "app/packed_file.h"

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

bool isElf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CaptureError(path.string() + ": " + std::strerror(errno));
    char magic[4] = {};
    in.read(magic, 4);
    return in.gcount() == 4 && std::memcmp(magic, "\x7F" "ELF", 4) == 0;
}

// The figures as the packer patched them, found the way it found them.
PictureLayout layoutFromElf(const fs::path& path) {
    torpak::BuildConstants constants;
    std::string problem;
    if (!torpak::readBuildConstants(path, constants, problem))
        throw CaptureError(problem + " (--picture-offset and --decode-budget give the layout)");
    return PictureLayout{constants.pictureOffset, constants.decodeBudget,
                         "the ELF symbols pictureOffset and decodeBudget"};
}

}  // namespace

PictureLayout readPictureLayout(const fs::path& input) {
    if (isElf(input)) return layoutFromElf(input);
    // This tool's own placeholders, as an unpacked build carries them.
    const torpak::BuildConstants own = torpak::ownBuildConstants();
    return PictureLayout{own.pictureOffset, own.decodeBudget, "the built-in layout (no ELF program)"};
}

}  // namespace capture
