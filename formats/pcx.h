// The picture the program carries: a 320 x 200, 8-bit PCX file. Checked
// before packing, since the program itself parses nothing and trusts two
// build constants; and written, in the standard form, by the tools that
// draw one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/bytes.h"
#include "pc/contract.h"
#include "pc/geometry.h"

namespace formats {

inline constexpr size_t pcxHeaderBytes = 128;
inline constexpr size_t pcxTrailerBytes = 769;   // 0Ch and 256 RGB triples
inline constexpr uint8_t pcxTrailerMarker = 0x0C;
// The most run-length data the program's decoder takes (its 16-bit count).
inline constexpr size_t maxCompressedBytes = contract::maxCompressedBytes;
// The largest PCX file the program can carry.
inline constexpr size_t maxPcxFileBytes = pcxHeaderBytes + maxCompressedBytes + pcxTrailerBytes;
// The largest 320 x 200 PCX file there is (every pixel a run of one): the
// limit for reading one, so that a file up to it gets the check's own reason.
inline constexpr size_t maxPcxInputBytes = pcxHeaderBytes + 2 * pc::screenPixels + pcxTrailerBytes;

using PicturePixels = std::array<uint8_t, pc::screenPixels>;
using Palette8 = std::array<uint8_t, 256 * 3>;   // 8-bit R, G, B

// The parts of a checked PCX file, offsets from its first byte.
struct PcxLayout {
    bool ok = false;
    std::string problem;   // when !ok: "bits per pixel is 4, needs 8"
    size_t fileBytes = 0;
    size_t compressedOffset = pcxHeaderBytes;
    size_t compressedBytes = 0;   // the run-length stream between header and trailer
    size_t trailerOffset = 0;
};

// Checks a whole PCX file: header fields, palette trailer, and that the
// run-length stream decodes to exactly 64000 pixels with nothing left over.
// Reads nothing outside `file`. When `pixels` is given and the file is good,
// it receives the decoded picture (on failure, whatever was decoded).
PcxLayout checkPicture(ByteView file, PicturePixels* pixels = nullptr);

// `pixels` as a complete PCX file, run-length coded line by line;
// `palette` goes into the trailer, its first 16 entries into the header's
// EGA palette.
Bytes encodePcx(const PicturePixels& pixels, const Palette8& palette);

// One line of pixels in PCX run-length code: runs of up to 63, and a
// value of C0h or more always as a run, even of one.
void encodeLine(const uint8_t* line, int length, Bytes& out);

// The bytes encodeLine writes for the line, counted without writing them.
size_t encodedLineBytes(const uint8_t* line, int length);

// What one code of the run-length data costs: a run (or a value of C0h or
// more) two bytes, a lone value below C0h one.
constexpr size_t codeBytes(int count, uint8_t value) {
    return count > 1 || value >= contract::runMark ? 2 : 1;
}

}   // namespace formats
