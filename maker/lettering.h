// A title set in the band: its lettering shimmers, shaded as the delivered
// picture shades its own (tools/picture).
#pragma once

#include <string>
#include <string_view>

#include "maker/make.h"

namespace maker {

// A title in the largest lettering of the font that fits the band: what
// makePicture sets in it. Refuses (refuseText, naming `name`) a title the
// font or the band cannot hold.
Mask titleLettering(const std::string& title, std::string_view name);

// The ramp entry of a shimmering pixel at (x, y) of the screen in lettering
// shaded by diagonal bands `period` pixels wide, starting `phase` bands on.
// The program turns the ramp towards the lower index, so the bands run from
// high to low index along x + y to travel right and down.
constexpr uint8_t shadedRampEntry(int x, int y, int period = 2, int phase = 0) {
    return static_cast<uint8_t>(contract::lastRampColour - ((x + y) / period + phase) % contract::rampLength);
}

// Sets `text` (titleLettering's) centred in the band: its pixels shimmer,
// shaded as shadedRampEntry's defaults shade them.
void setInBand(const Mask& text, Flags& shimmer, Indices& ramp);

}   // namespace maker
