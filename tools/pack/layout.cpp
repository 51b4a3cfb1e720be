/*
 * Holds the steps for assembling a packed file and reporting on it. Each step that changes the
 * bytes also records what it did in the parts or constants list, and the printed table is made
 * from those lists.
 */
#include "tools/pack/layout.h"

#include "tools/pack/error.h"

namespace pack {

void appendPicture(PackedFile& out, const PackInput& in) {
    // Taken before the insert: the picture's own offsets count from its first byte and need this
    // base.
    const size_t start = out.bytes.size();
    const PictureLayout& p = in.pictureLayout;
    out.bytes.insert(out.bytes.end(), in.picture.begin(), in.picture.end());
    out.parts.push_back({"PCX header", start, pcxHeaderBytes});
    out.parts.push_back({"compressed data", start + p.compressedOffset, p.compressedBytes});
    out.parts.push_back({"palette trailer", start + p.trailerOffset, pcxTrailerBytes});
}

void patchConstant(PackedFile& out, const std::string& name, size_t fileOffset, size_t width, bool isSigned,
                   int64_t value) {
    if (width < 1 || width > 4) throw PackError(name + ": constants are 1 to 4 bytes wide");
    // The number of values that fit: for 2 bytes 65536, so signed constants run from -32768 to
    // 32767 and unsigned ones from 0 to 65535.
    const int64_t span = int64_t{1} << (width * 8);
    const int64_t low = isSigned ? -span / 2 : 0;
    const int64_t high = isSigned ? span / 2 - 1 : span - 1;
    if (value < low || value > high)
        throw PackError(name + " would be " + std::to_string(value) + ", outside " + std::to_string(low) + ".." +
                        std::to_string(high));
    // The mask keeps the low bytes of a negative value's two's complement, so -1 in 2 bytes
    // becomes 0xFFFF.
    patchLittleEndian(out.bytes, fileOffset, width, static_cast<uint64_t>(value) & static_cast<uint64_t>(span - 1),
                      name.c_str());
    out.constants.push_back({name, value, fileOffset, width});
}

void printLayout(std::FILE* stream, const std::string& outputPath, const PackedFile& file) {
    std::fprintf(stream, "torpak-pack: wrote %s\n", outputPath.c_str());
    std::fprintf(stream, "  %-20s %10s %10s\n", "part", "offset", "length");
    for (const LayoutPart& part : file.parts)
        std::fprintf(stream, "  %-20s %10zu %10zu\n", part.name.c_str(), part.offset, part.length);
    std::fprintf(stream, "  %-20s %10d %10zu\n", "whole file", 0, file.bytes.size());
    for (const LayoutConstant& c : file.constants)
        std::fprintf(stream, "  %-14s = %-8lld (%zu bytes at file offset %zu)\n", c.name.c_str(),
                     static_cast<long long>(c.value), c.width, c.fileOffset);
}

}   // namespace pack
