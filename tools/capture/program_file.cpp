#include "tools/capture/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "formats/error.h"
#include "formats/files.h"
#include "tools/capture/error.h"

namespace fs = std::filesystem;

namespace capture {

// --- the file's bytes ------------------------------------------------------

ProgramFile::ProgramFile(const fs::path& input) : input_(input) {
    struct stat info {};
    if (::stat(input.c_str(), &info) != 0) throw CaptureError(input.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw CaptureError(input.string() + ": not a regular file");
    if (::access(input.c_str(), R_OK) != 0) throw CaptureError(input.string() + ": " + std::strerror(errno));
    try {
        bytes_ = std::make_shared<const formats::Bytes>(formats::readWholeFile(input.string(), formats::maxExecutableBytes));
    } catch (const formats::FormatError& e) {
        throw CaptureError(e.what());
    }
}

// --- the layout the packer wrote -------------------------------------------

formats::BuildConstants readPictureLayout(const ProgramFile& input, std::string* source) {
    const std::string name = input.input().string();
    const formats::Bytes& file = *input.bytes();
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
            case formats::PackedKind::windows:
                from = "the Windows program's symbols pictureOffset and decodeBudget";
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

formats::BuildConstants readPictureLayout(const fs::path& input, std::string* source) {
    return readPictureLayout(ProgramFile(input), source);
}

}   // namespace capture
