/*
 * Prepares what a capture needs from its input: a directory where the input appears under
 * selfFileName, and the picture's offset and decode budget. ProgramFile checks the input and,
 * unless it already has that name, links it into a fresh temporary directory that lasts as long as
 * the object. readPictureLayout works on its own and chooses by the file's first bytes between ELF
 * symbols, figures worked out from an MZ header, and this process's own constants. Both report
 * failure by throwing CaptureError.
 */
#include "app/capture/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/capture/error.h"
#include "app/packed_file.h"
#include "tools/pack/bytes.h"
#include "tools/pack/pcx_check.h"

namespace fs = std::filesystem;

namespace capture {

// --- the file under the program's own name ---------------------------------

ProgramFile::ProgramFile(const fs::path& input) : input_(input) {
    struct stat info {};
    if (::stat(input.c_str(), &info) != 0) throw CaptureError(input.string() + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw CaptureError(input.string() + ": not a regular file");
    if (::access(input.c_str(), R_OK) != 0) throw CaptureError(input.string() + ": " + std::strerror(errno));

    // Only the last path component is compared, and case matters. temporary_ stays empty on this
    // branch, which tells the destructor that there is nothing to remove.
    if (input.filename() == selfFileName) {
        directory_ = input.parent_path().empty() ? fs::path(".") : input.parent_path();
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so pattern holds the
    // real directory name afterwards.
    std::string pattern = (fs::path(tmp && *tmp ? tmp : "/tmp") / "torpak-capture-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw CaptureError(std::string("cannot make a temporary directory: ") + std::strerror(errno));
    temporary_ = pattern;
    directory_ = temporary_;
    std::error_code error;
    // The link's target must be absolute: a relative one would be resolved from the temporary
    // directory instead of the user's current one.
    fs::create_symlink(fs::absolute(input), temporary_ / selfFileName, error);
    if (error) {
        fs::remove_all(temporary_, error);
        throw CaptureError(input.string() + ": cannot link it as " + selfFileName + ": " + error.message());
    }
}

ProgramFile::~ProgramFile() {
    if (temporary_.empty()) return;
    std::error_code ignored;
    // The link goes first because remove() takes a directory only when it is empty; one that still
    // holds other files stays behind. remove() deletes the link itself, not the input it points
    // to.
    fs::remove(temporary_ / selfFileName, ignored);
    fs::remove(temporary_, ignored);
}

// --- the layout the packer wrote -------------------------------------------

namespace {

std::vector<uint8_t> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CaptureError(path.string() + ": " + std::strerror(errno));
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw CaptureError(path.string() + ": cannot read");
    return bytes;
}

const char* const layoutHint = " (--picture-offset and --decode-budget give the layout)";

// The figures as the packer patched them, found the way it found them.
PictureLayout layoutFromElf(const fs::path& path) {
    torpak::BuildConstants constants;
    std::string problem;
    if (!torpak::readBuildConstants(path, constants, problem)) throw CaptureError(problem + layoutHint);
    return PictureLayout{constants.pictureOffset, constants.decodeBudget,
                         "the ELF symbols pictureOffset and decodeBudget"};
}

// A DOS executable keeps no symbols: the figures are worked out as the
// packer works them out, from the executable's length in its MZ header and
// the picture behind it, and must then stand in its load image.
PictureLayout layoutFromMz(const fs::path& path, const std::vector<uint8_t>& file) {
    const std::string name = path.string();
    // 28 bytes is the fixed part of an MZ header and covers the three fields read below, the last
    // of which ends at byte 10.
    if (file.size() < 28) throw CaptureError(name + ": MZ header cut short" + layoutHint);
    const size_t lastPageBytes = pack::readLittleEndian(file, 2, 2);
    const size_t pages = pack::readLittleEndian(file, 4, 2);
    // The header's length is stored in 16-byte paragraphs: 2 means 32 bytes.
    const size_t headerBytes = pack::readLittleEndian(file, 8, 2) * 16;
    // The page count includes the last page, and 0 bytes used in that page means it is full. 3
    // pages with 100 bytes in the last make 2 * 512 + 100 = 1124; with 0 they make 1536.
    const size_t executable = pages == 0 ? 0 : (pages - 1) * 512 + (lastPageBytes ? lastPageBytes : 512);
    // Both bounds are needed below: the subspan must start within the file, and the load image
    // runs from headerBytes up to executable.
    if (executable < headerBytes || executable > file.size())
        throw CaptureError(name + ": MZ header gives an executable of " + std::to_string(executable) +
                           " bytes in a file of " + std::to_string(file.size()) + layoutHint);
    const pack::PictureLayout picture = pack::checkPicture(pack::ByteView(file).subspan(executable));
    if (!picture.ok)
        throw CaptureError(name + ": the picture behind the DOS executable: " + picture.problem + layoutHint);
    // The offset skips the PCX header to reach the compressed data, and the budget is one less
    // than that data's length: 15650 bytes give 15649.
    PictureLayout layout{static_cast<uint32_t>(executable + pack::pcxHeaderBytes),
                         static_cast<int16_t>(picture.compressedBytes - 1), ""};
    // Both figures, little-endian, somewhere in the load image.
    auto holds = [&](uint64_t value, size_t width) {
        // Tries every byte position, so the figures need no alignment, and stops at the
        // executable's end so that picture bytes cannot match by chance.
        for (size_t at = headerBytes; at + width <= executable; ++at)
            if (pack::readLittleEndian(file, at, width) == value) return true;
        return false;
    };
    // The budget passes through uint16_t because a negative one would be sign-extended to 64 bits
    // and never equal a two-byte value: -1 has to be sought as 0xFFFF.
    if (!holds(layout.pictureOffset, 4) || !holds(static_cast<uint16_t>(layout.decodeBudget), 2))
        throw CaptureError(name + ": a DOS executable whose load image does not hold the picture's offset " +
                           std::to_string(layout.pictureOffset) + " and budget " + std::to_string(layout.decodeBudget) +
                           " (not made by the packer?)" + layoutHint);
    layout.source = "the DOS executable's MZ header and picture, as the packer works them out";
    return layout;
}

}   // namespace

PictureLayout readPictureLayout(const fs::path& input) {
    const std::vector<uint8_t> file = readWhole(input);
    // The literal is in two pieces because a hex escape takes in all hex digits that follow, and
    // the E of ELF is one.
    if (file.size() >= 4 && std::memcmp(file.data(),
                                        "\x7F"
                                        "ELF",
                                        4) == 0)
        return layoutFromElf(input);
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return layoutFromMz(input, file);
    // This tool's own placeholders, as an unpacked build carries them.
    const torpak::BuildConstants own = torpak::ownBuildConstants();
    return PictureLayout{own.pictureOffset, own.decodeBudget, "the built-in layout (no ELF program)"};
}

}   // namespace capture
