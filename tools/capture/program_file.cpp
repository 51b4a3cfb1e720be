#include "tools/capture/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/capture/error.h"
#include "platform/host/launch.h"
#include "formats/error.h"
#include "formats/files.h"

namespace fs = std::filesystem;

namespace capture {

// --- the file under the program's own name ---------------------------------

ProgramFile::ProgramFile(const fs::path& input) : input_(input) {
    struct stat info {};
    if (::stat(input.c_str(), &info) != 0) throw CaptureError(input.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw CaptureError(input.string() + ": not a regular file");
    if (::access(input.c_str(), R_OK) != 0) throw CaptureError(input.string() + ": " + std::strerror(errno));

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

formats::BuildConstants readPictureLayout(const fs::path& input, std::string* source) {
    const std::string name = input.string();
    formats::Bytes file;
    try {
        file = formats::readWholeFile(name, formats::maxExecutableBytes);
    } catch (const formats::FormatError& e) {
        throw CaptureError(e.what());
    }
    try {
        const char* from = nullptr;
        formats::BuildConstants constants;
        switch (formats::packedKindOf(file)) {
            case formats::PackedKind::elf:
                from = "the ELF symbols pictureOffset and decodeBudget";
                constants = formats::readBuildConstants(file, name);
                break;
            case formats::PackedKind::mz:
                from = "the DOS executable's MZ header and picture, as the packer works them out";
                constants = formats::readBuildConstants(file, name);
                break;
            case formats::PackedKind::other:
                // This tool's own placeholders, as an unpacked build carries them.
                from = "the built-in layout (no ELF program)";
                constants = torpak::ownBuildConstants();
                break;
        }
        if (source) *source = from;
        return constants;
    } catch (const formats::FormatError& e) {
        throw CaptureError(std::string(e.what()) + " (--picture-offset and --decode-budget give the layout)");
    }
}

}   // namespace capture
