// A picture dropped on the page into the DOS torpak!.exe that shows it,
// made as torpak-make --dos makes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/packed_file.h"
#include "maker/image.h"
#include "maker/make.h"

namespace torpak::web {

struct MadeDosProgram {
    formats::Bytes program;   // the packed DOS torpak!.exe
    pc::BuildConstants constants;
    size_t compressedBytes = 0;
    double colourError = 0;
};

// Told of each stage: "reading", then what maker::MakeOptions::progress tells.
using MakeProgress = void (*)(const char* stage, int pass);

// The person's choices in the page, as torpak-make takes them: --title,
// --layout, --crop, --background, and --threshold, which the page gives
// with --layout full only (below, no part of the picture stands in the band).
struct PageChoices {
    std::string title;
    maker::Layout layout = maker::Layout::below;
    maker::Fit fit = maker::Fit::letterbox;
    std::optional<maker::Rgb8> background;   // empty: the maker's own, as without --background
    int threshold = maker::defaultThreshold;
};

// The maker's options for `choices`, as torpak-make --dos sets them from the
// same command line.
maker::MakeOptions makeOptions(const PageChoices& choices);

// The picture of `file`, a picture the maker reads (PNG, JPEG, GIF, BMP,
// PCX), telling `progress` of its reading first. Throws what
// maker::decodePicture throws.
formats::Image readPicture(maker::ByteView file, MakeProgress progress = nullptr);

// The program of `picture` (read by readPicture, or decoded by the browser
// for the formats only it reads), made as `choices` ask and packed behind
// `dos`, the DOS link's load image. Throws what the maker throws:
// formats::Refusal for a picture too large or a title it cannot letter,
// std::bad_alloc when memory runs out.
MadeDosProgram makeDosProgram(const std::string& name, const formats::Image& picture, const formats::DosLoadImage& dos,
                              const PageChoices& choices, MakeProgress progress = nullptr);

// The line `name` is refused with for `what`, a refusal met in the making
// (`making`: after the file was read, fitting, mapping or packing) or
// before it: "<name>: " and the refusal's words put for the person at the
// page ("neither a picture nor a torpak program" for what is not a
// picture: the page takes both).
std::string refusalLine(const std::string& name, std::string_view what, bool making);
// The line of the page's memory running out in the making of `name`.
std::string memoryLine(const std::string& name);

// "picture data 31,204 of 32,766 bytes, colour error 2.34", as the page says it.
std::string madeSummary(const MadeDosProgram& made);

}   // namespace torpak::web
