// The file the capture runs the program on, and where the program finds
// the picture in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "formats/packed_file.h"
#include "platform/host/launch.h"

namespace capture {

// The name under which the program opens its own file.
inline constexpr const char* selfFileName = pc::programFileName;

// INPUT, read once: the loader hands these bytes to the program as
// "torpak!.exe", whatever INPUT is called. Nothing is made on disk.
class ProgramFile {
public:
    explicit ProgramFile(const std::filesystem::path& input);   // throws CaptureError

    const std::filesystem::path& input() const { return input_; }
    const torpak::ProgramBytes& bytes() const { return bytes_; }

private:
    std::filesystem::path input_;
    torpak::ProgramBytes bytes_;
};

// The build constants INPUT carries, as formats::readBuildConstants finds
// them in an ELF program or a DOS executable made by the packer, with the
// picture checked where they point. `source`, when given, receives where
// the figures came from, for --verbose. Throws CaptureError (status 2)
// naming the file for any other file: a picture, a bare program, noise.
pc::BuildConstants readPictureLayout(const ProgramFile& input, std::string* source = nullptr);
pc::BuildConstants readPictureLayout(const std::filesystem::path& input, std::string* source = nullptr);

}   // namespace capture
