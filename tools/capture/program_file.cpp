/*
 * Loads the program's file into shared constant bytes and works out from them the constants the
 * program runs with. The ProgramFile constructor checks the path before it reads;
 * readPictureLayout() then works on those bytes without going back to the disk. Its path overload
 * builds a ProgramFile just for the call. Refusals from formats leave as CaptureError, those about
 * the layout with exitBadInput as their status.
 */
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
    // Asked before the file is opened, since opening a named pipe for reading can wait for a
    // writer. stat() follows links, so a link to a regular file passes.
    if (!S_ISREG(info.st_mode)) throw CaptureError(input.string() + ": not a regular file");
    // stat() succeeds without read permission on the file itself, so that is asked separately.
    if (::access(input.c_str(), R_OK) != 0) throw CaptureError(input.string() + ": " + std::strerror(errno));
    try {
        bytes_ =
            std::make_shared<const formats::Bytes>(formats::readWholeFile(input.string(), formats::maxExecutableBytes));
    } catch (const formats::Refusal& e) {
        throw CaptureError(e.what());
    }
}

// --- the layout the packer wrote -------------------------------------------

pc::BuildConstants readPictureLayout(const ProgramFile& input, std::string* source) {
    const std::string name = input.input().string();
    const formats::Bytes& file = *input.bytes();
    const formats::PackedKind kind = formats::packedKindOf(file);
    pc::BuildConstants constants;
    try {
        // Any other file is refused by name: the program would run on noise.
        constants = formats::readBuildConstants(file, name);
    } catch (const formats::Refusal& e) {
        throw CaptureError(e.what(), cli::exitBadInput);
    }
    // The ELF program's symbols name a place; the packer put a checked picture there.
    if (kind == formats::PackedKind::elf) {
        const uint32_t at = constants.pictureOffset;
        // The picture's header lies just before pictureOffset. A smaller offset would make the
        // subtraction below wrap, and one past the file's size would start the view outside the
        // bytes.
        bool pictureThere = at >= formats::pcxHeaderBytes && at <= file.size();
        try {
            if (pictureThere)
                formats::checkPicture(formats::ByteView(file).subspan(at - formats::pcxHeaderBytes), name);
        } catch (const formats::Refusal&) {
            // A refused picture ends in the same message as an offset out of range.
            pictureThere = false;
        }
        if (!pictureThere)
            throw CaptureError(cli::shown(name) + ": an ELF program with no picture at its pictureOffset " +
                                   std::to_string(at) + " (not packed?), needs a packed torpak!.exe",
                               cli::exitBadInput);
    }
    if (source)
        *source = kind == formats::PackedKind::elf ? "the ELF symbols pictureOffset and decodeBudget"
                  : kind == formats::PackedKind::windows
                      ? "the Windows program's symbols pictureOffset and decodeBudget"
                      : "the DOS executable's MZ header and picture, as the packer "
                        "works them out";
    return constants;
}

pc::BuildConstants readPictureLayout(const fs::path& input, std::string* source) {
    return readPictureLayout(ProgramFile(input), source);
}

}   // namespace capture
