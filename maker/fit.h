// A picture fitted to the screen: the part of the screen it takes, where it
// stands there (letterboxed or cropped), its pixels averaged into the
// screen's in linear light, and the plain colour around it. The functions
// the maker's callers use are declared in maker/make.h; these are the
// maker's own.
#pragma once

#include "maker/make.h"

namespace maker {

// Where fitToArea puts a picture of `width` x `height` in `area`.
Area placedIn(int width, int height, Fit fit, Area area);

// The rows of `area` in the band the bar sweeps (of height 0 when none are).
Area bandPart(Area area);

// The luma of sRGB values by Rec. 709's weights, in the values' own scale.
inline float lumaOf(float r, float g, float b) {
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

// The luma of a linear-light colour as the screen shows it, 0..255.
float luma(const float* linear);

}   // namespace maker
