// What shimmers: the pixels of the band that go to the ramp, picked by
// brightness or by a mask, and the ramp's entry each takes.
#pragma once

#include "maker/make.h"

namespace maker {

// For each pixel of `shimmer`, the ramp's entry its brightness in `source`
// takes: its brightness above the threshold spread over the ramp's 16
// entries, in the order the ramp turns through them; 0 elsewhere.
Indices rampEntries(const ScreenImage& source, const Flags& shimmer, int threshold);

}   // namespace maker
