// A picture dropped on the page into the DOS torpak!.exe that shows it,
// made as torpak-make --dos makes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/error.h"
#include "formats/packed_file.h"
#include "maker/image.h"
#include "maker/make.h"

namespace torpak::web {

struct MadeDosProgram {
    formats::Bytes program;   // the packed DOS torpak!.exe
    formats::BuildConstants constants;
    size_t compressedBytes = 0;
    double colourError = 0;
};

// Told of each stage: "reading", then what maker::MakeOptions::progress tells.
using MakeProgress = void (*)(const char* stage, int pass);

// True with the program when `file` is a picture the maker reads (PNG, JPEG,
// GIF, BMP, PCX), packed behind `dos`, the DOS link's load image; otherwise
// false with a one-line `problem` naming `name`. Compiled without exceptions
// (the page's module), a refusal met deep in the making does not come back
// here: it stops the module (formats::stop), whose line is refusalLine's.
bool makeDosProgram(const std::string& name, const std::vector<uint8_t>& file, const formats::DosLoadImage& dos,
                    MadeDosProgram& made, std::string& problem, MakeProgress progress = nullptr);

// The same of a picture decoded already (by the browser, for the formats
// only it reads): false with a one-line `problem` when it is too large.
bool makeDosProgram(const std::string& name, const formats::Image& picture, const formats::DosLoadImage& dos,
                    MadeDosProgram& made, std::string& problem, MakeProgress progress = nullptr);

// The line `name` is refused with when its making fails so: "<name>: " and
// the refusal's words, the page's memory running out, or another fault.
std::string refusalLine(const std::string& name, formats::Failure failure, std::string_view what);

// "picture data 31,204 of 32,766 bytes, colour error 2.34", as the page says it.
std::string madeSummary(const MadeDosProgram& made);

}   // namespace torpak::web
