// The delivered picture: lettering and ornaments in the ramp colours 16..31
// on a plain background of index 255.
#pragma once

#include "formats/pcx.h"
#include "maker/screen.h"

namespace picture {

using formats::Palette8;

inline constexpr uint8_t backgroundIndex = 255;
inline constexpr uint8_t firstRampIndex = contract::firstRampColour;
// The band that the bar sweeps; the signature stands inside it.
inline constexpr int barFirstRow = contract::firstBandRow;
inline constexpr int barLastRow = contract::lastBandRow;

// The picture, pixel for pixel; the same on every machine.
formats::PicturePixels drawArtwork();

// The colours the program shows as the picture appears.
inline Palette8 startupPalette() {
    return maker::startupPalette();
}

}   // namespace picture
