// A title set in the band: its lettering shimmers, shaded as the delivered
// picture shades its own.
#pragma once

#include "maker/make.h"

namespace maker {

// Sets `text` (titleLettering's) centred in the band: its pixels shimmer, in
// diagonal bands two pixels wide that the turning ramp moves right and down.
void setInBand(const Mask& text, Flags& shimmer, Indices& ramp);

}   // namespace maker
