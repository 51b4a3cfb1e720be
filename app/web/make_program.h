// A picture dropped on the page into the DOS torpak!.exe that shows it,
// made as torpak-make --dos makes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/packed_file.h"

namespace torpak::web {

struct MadeDosProgram {
    formats::Bytes program;   // the packed DOS torpak!.exe
    formats::BuildConstants constants;
    size_t compressedBytes = 0;
    double colourError = 0;
};

// True with the program when `file` is a picture the maker reads (PNG, JPEG,
// GIF, BMP, PCX), packed behind `dosElf`, the DOS link; otherwise false with a
// one-line `problem` naming `name`.
bool makeDosProgram(const std::string& name, const std::vector<uint8_t>& file, const formats::Bytes& dosElf,
                    MadeDosProgram& made, std::string& problem);

}   // namespace torpak::web
