// A 320 x 200, 8-bit PCX file in the standard form: run-length coded line
// by line, with the 256-colour palette trailer.
#pragma once

#include <array>
#include <cstdint>

#include "tools/pack/bytes.h"
#include "tools/pack/pcx_check.h"

namespace picture {

using Palette8 = std::array<uint8_t, 256 * 3>;   // 8-bit R, G, B

// `pixels` as a complete PCX file; `palette` goes into the trailer, its
// first 16 entries into the header's EGA palette.
pack::Bytes encodePcx(const pack::PicturePixels& pixels, const Palette8& palette);

// One line of pixels in PCX run-length code: runs of up to 63, and a
// value of C0h or more always as a run, even of one.
void encodeLine(const uint8_t* line, int length, pack::Bytes& out);

}   // namespace picture
