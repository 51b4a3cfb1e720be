// The delivered picture: lettering and ornaments in the ramp colours 16..31
// on a plain background of index 255.
#pragma once

#include "formats/pcx.h"

namespace picture {

using formats::Palette8;

inline constexpr uint8_t backgroundIndex = 255;
inline constexpr uint8_t firstRampIndex = 16;
// The band that the bar sweeps; the signature stands inside it.
inline constexpr int barFirstRow = 17;
inline constexpr int barLastRow = 65;

// The picture, pixel for pixel; the same on every machine.
formats::PicturePixels drawArtwork();

// The colours the program shows as the picture appears: the VGA default
// palette, the ramp's initial greys in 16..31, the bar's black edges.
Palette8 startupPalette();

}   // namespace picture
