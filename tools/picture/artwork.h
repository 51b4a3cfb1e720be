// The delivered picture: lettering and ornaments in the ramp colours 16..31
// on a plain background of index 255.
#pragma once

#include "maker/screen.h"
#include "tools/pack/pcx_check.h"
#include "tools/picture/pcx_writer.h"

namespace picture {

inline constexpr uint8_t backgroundIndex = 255;
using maker::firstRampIndex;
// The band that the bar sweeps; the signature stands inside it.
using maker::barFirstRow;
using maker::barLastRow;

// The picture, pixel for pixel; the same on every machine.
pack::PicturePixels drawArtwork();

// The colours the program shows as the picture appears.
inline Palette8 startupPalette() {
    return maker::startupPalette();
}

}   // namespace picture
