// The screen the made program shows: 320 x 200 indices into the VGA's default
// palette, the ramp in 16..31, the bar's band, and the colours as they appear.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/pcx.h"

namespace maker {

inline constexpr int screenWidth = 320;
inline constexpr int screenHeight = 200;
inline constexpr size_t screenPixels = size_t{screenWidth} * screenHeight;

inline constexpr uint8_t firstRampIndex = 16;
inline constexpr uint8_t lastRampIndex = 31;
// The bar paints DAC entries 35..46 and turns the first and last black.
inline constexpr uint8_t barEdgeTop = 35;
inline constexpr uint8_t barEdgeBottom = 46;
// The band the bar sweeps: only ramp pixels stay visible in front of it.
inline constexpr int barFirstRow = 17;
inline constexpr int barLastRow = 65;
// The program's decoder counts consumed bytes in a signed 16-bit word.
inline constexpr size_t maxCompressedBytes = formats::maxCompressedBytes;

using Indices = std::array<uint8_t, screenPixels>;
using Palette8 = formats::Palette8;   // 8-bit R, G, B

constexpr bool isRamp(uint8_t index) {
    return index >= firstRampIndex && index <= lastRampIndex;
}
constexpr bool inBand(int row) {
    return row >= barFirstRow && row <= barLastRow;
}
// Colours the picture outside the ramp may use: not the ramp, not the
// entries the program blackens.
constexpr bool isPlainColour(uint8_t index) {
    return !isRamp(index) && index != barEdgeTop && index != barEdgeBottom;
}

// The colours the program shows as the picture appears: the VGA default
// palette, the ramp's initial greys in 16..31, the bar's black edges.
Palette8 startupPalette();

}   // namespace maker
