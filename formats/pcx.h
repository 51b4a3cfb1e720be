// PCX: its header's fields and its run-length code, for any PCX file; and
// the picture the program carries, a 320 x 200, 8-bit PCX file. That one
// is checked before packing, since the program itself parses nothing and
// trusts two build constants, and written, in the standard form, by the
// tools that draw one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

inline constexpr uint8_t pcxManufacturer = 0x0A;   // ZSoft
inline constexpr uint8_t pcxRunLengthEncoding = 1;

using PicturePixels = std::array<uint8_t, pc::screenPixels>;
using Palette8 = std::array<uint8_t, 256 * 3>;   // 8-bit R, G, B

// The fields of a PCX header that say how its pixels lie.
struct PcxHeader {
    unsigned manufacturer = 0, version = 0, encoding = 0, bitsPerPixel = 0;
    unsigned xMin = 0, yMin = 0, xMax = 0, yMax = 0;   // the window, both corners inside it
    unsigned planes = 0, bytesPerLine = 0;             // bytes per line of each plane
};

// The header that starts `file`, which holds at least pcxHeaderBytes.
PcxHeader readPcxHeader(ByteView file);

// Where decoding PCX run-length data stopped.
struct PcxRuns {
    size_t at = 0;           // the first byte not decoded
    size_t filled = 0;       // pixels written
    size_t overshoot = 0;    // pixels of the last run that found no room
    bool cutShort = false;   // the data ends inside a run: `at` is its count byte, its value missing
};

// Decodes the run-length codes of `data` from `at` into the `length`
// pixels at `out` (nullptr: only counted) until they are full or the data
// ends. A byte of C0h or more repeats the byte behind it its low 6 bits
// times (C0h: no times); any other byte stands for itself. A run longer
// than the room left fills it, and what is left of it is the overshoot.
PcxRuns decodeRuns(ByteView data, size_t at, uint8_t* out, size_t length);

// The parts of a checked PCX file, offsets from its first byte.
struct PcxLayout {
    size_t fileBytes = 0;
    size_t compressedOffset = pcxHeaderBytes;
    size_t compressedBytes = 0;   // the run-length stream between header and trailer
    size_t trailerOffset = 0;
};

// Checks a whole PCX file: header fields, palette trailer, and that the
// run-length stream decodes to exactly 64000 pixels with nothing left over.
// Reads nothing outside `file`. Throws Refusal ("<name>: bits per pixel is
// 4, needs 8") for a file the program cannot show. When `pixels` is given,
// it receives the decoded picture (on a refusal, whatever was decoded).
PcxLayout checkPicture(ByteView file, std::string_view name, PicturePixels* pixels = nullptr);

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
