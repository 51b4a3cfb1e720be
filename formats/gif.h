// Animated GIF through giflib: delays in hundredths of a second, 256 colours
// a frame (a frame with more keeps the first 256 and shows each other colour
// as the nearest of them, which caveat() then reports). Plays in a loop.
// Streams: only the frame on the screen and the one waiting are held.
#pragma once

#include <memory>

#include "formats/animation.h"

namespace formats {

// Writes to `out` from here on; `name` is the file the messages name.
std::unique_ptr<AnimationEncoder> makeGifEncoder(std::FILE* out, const std::string& name, int width, int height);

}   // namespace formats
