// The screen the made program shows: 320 x 200 indices into the VGA's default
// palette, the ramp in 16..31, the bar's band, and the colours as they appear.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/pcx.h"
#include "pc/contract.h"
#include "pc/geometry.h"

namespace maker {

using pc::screenHeight;
using pc::screenPixels;
using pc::screenWidth;

// The program decodes at most this much run-length data.
inline constexpr size_t maxCompressedBytes = formats::maxCompressedBytes;

using Indices = formats::PicturePixels;
using Palette8 = formats::Palette8;   // 8-bit R, G, B

constexpr bool isRamp(uint8_t index) {
    return index >= contract::firstRampColour && index <= contract::lastRampColour;
}
// The bar's sweep: only ramp pixels stay visible in front of it.
constexpr bool inBand(int row) {
    return row >= contract::firstBandRow && row <= contract::lastBandRow;
}
// Colours the picture outside the ramp may use: not the ramp, not the
// entries the program blackens.
constexpr bool isPlainColour(uint8_t index) {
    return !isRamp(index) && index != contract::firstBarColour && index != contract::lastBarColour;
}

// The colours the program shows as the picture appears: the VGA default
// palette, the ramp's initial greys in 16..31 (as the executable carries
// them, whatever a running program has turned them to), the bar's black edges.
Palette8 startupPalette();

}   // namespace maker
