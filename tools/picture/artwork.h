// The delivered picture: lettering and ornaments in the ramp colours 16..31
// on a plain background of index 255.
#pragma once

#include "formats/pcx.h"

namespace picture {

inline constexpr uint8_t backgroundIndex = 255;

// The picture, pixel for pixel; the same on every machine.
formats::PicturePixels drawArtwork();

}   // namespace picture
