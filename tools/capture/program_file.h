// The file the capture runs the program on, and where the program finds
// the picture in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "formats/packed_file.h"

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

// The build constants INPUT carries, as formats::readBuildConstants finds
// them in an ELF program or a DOS executable made by the packer; any other
// file (a bare test stream) is taken to have the built-in layout, the
// placeholders 1064 and 15649. `source`, when given, receives where the
// figures came from, for --verbose. Throws CaptureError naming the file when
// an ELF or MZ file yields no constants.
formats::BuildConstants readPictureLayout(const std::filesystem::path& input, std::string* source = nullptr);

}   // namespace capture
