// The file the capture runs the program on, and where the program finds
// the picture in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace capture {

// The name under which the program opens its own file.
inline constexpr const char* selfFileName = "torpak!.exe";

// Makes INPUT available to the program as "torpak!.exe" in a DOS current
// directory: INPUT's own directory when that is its name, otherwise a
// private temporary directory holding a symbolic link to it. The user's
// files are never touched; the temporary directory goes with the object.
class ProgramFile {
public:
    explicit ProgramFile(const std::filesystem::path& input);   // throws CaptureError
    ~ProgramFile();
    ProgramFile(const ProgramFile&) = delete;
    ProgramFile& operator=(const ProgramFile&) = delete;

    const std::filesystem::path& input() const { return input_; }
    const std::filesystem::path& currentDirectory() const { return directory_; }
    bool usesTemporaryDirectory() const { return !temporary_.empty(); }

private:
    std::filesystem::path input_;
    std::filesystem::path directory_;
    std::filesystem::path temporary_;
};

// The two build constants the packer writes into the program it makes.
struct PictureLayout {
    uint32_t pictureOffset = 0;
    int16_t decodeBudget = 0;
    std::string source;   // where the figures came from, for --verbose
};

// The layout INPUT carries: an ELF program made by the packer holds it in
// its pictureOffset and decodeBudget symbols; for a DOS executable made by
// it, the figures follow from the MZ header and the picture behind it, as
// the packer works them out; any other file (a bare test stream) is taken
// to have the built-in layout, the placeholders 1064 and 15649. Throws
// CaptureError naming the file when an ELF or MZ file yields no layout.
PictureLayout readPictureLayout(const std::filesystem::path& input);

}   // namespace capture
