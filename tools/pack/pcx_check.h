// What the program needs of the picture it carries, checked before packing:
// the program itself parses nothing and trusts two build constants.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/pack/bytes.h"

namespace pack {

inline constexpr size_t pcxHeaderBytes = 128;
inline constexpr size_t pcxTrailerBytes = 769;   // 0Ch and 256 RGB triples
inline constexpr uint8_t pcxTrailerMarker = 0x0C;
inline constexpr int pictureWidth = 320;
inline constexpr int pictureHeight = 200;
inline constexpr size_t picturePixels = 320 * 200;
// The decoder counts consumed bytes in a signed 16-bit word.
inline constexpr size_t maxCompressedBytes = 32767;

using PicturePixels = std::array<uint8_t, picturePixels>;

// The parts of a checked PCX file, offsets from its first byte.
struct PictureLayout {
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
PictureLayout checkPicture(ByteView file, PicturePixels* pixels = nullptr);

}   // namespace pack
