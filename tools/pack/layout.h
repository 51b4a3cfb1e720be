// A delivered file as the packer assembles it: its bytes, the table of its
// parts and the build constants written into it. Shared by every output mode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pack/bytes.h"
#include "tools/pack/pcx_check.h"

namespace pack {

// What the packer was given: the executable and the checked picture.
struct PackInput {
    std::string executablePath;
    Bytes executable;
    std::string picturePath;
    Bytes picture;
    PictureLayout pictureLayout;   // ok
};

struct LayoutPart {
    std::string name;
    size_t offset = 0;
    size_t length = 0;
};

struct LayoutConstant {
    std::string name;
    int64_t value = 0;
    size_t fileOffset = 0;   // where it was patched
    size_t width = 0;        // in bytes
};

struct PackedFile {
    Bytes bytes;
    std::vector<LayoutPart> parts;
    std::vector<LayoutConstant> constants;
};

// Appends the picture, unchanged, and its three parts to the table.
void appendPicture(PackedFile& out, const PackInput& in);

// Writes `value` little-endian at `fileOffset` as a `width`-byte (1..4)
// signed or unsigned integer and records it. Throws PackError when it does
// not fit.
void patchConstant(PackedFile& out, const std::string& name, size_t fileOffset, size_t width, bool isSigned,
                   int64_t value);

// The table of parts and constants, for the build log.
void printLayout(std::FILE* stream, const std::string& outputPath, const PackedFile& file);

}   // namespace pack
