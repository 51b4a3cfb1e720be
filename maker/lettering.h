// A title set in the band: its lettering shimmers, shaded as the delivered
// picture shades its own.
#pragma once

#include <string>
#include <string_view>

#include "maker/make.h"

namespace maker {

// A title in the largest lettering of the font that fits the band: what
// makePicture sets in it. Refuses (refuseText, naming `name`) a title the
// font or the band cannot hold.
Mask titleLettering(const std::string& title, std::string_view name);

// Sets `text` (titleLettering's) centred in the band: its pixels shimmer, in
// diagonal bands two pixels wide that the turning ramp moves right and down.
void setInBand(const Mask& text, Flags& shimmer, Indices& ramp);

}   // namespace maker
