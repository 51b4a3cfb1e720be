// Animated lossless WebP through libwebp: delays in milliseconds, every
// colour exact. Plays in a loop. Each frame is encoded as it comes and
// written into the container at once, so memory stays flat over any length;
// the stream must be seekable, for the file size goes into the header last.
#pragma once

#include <memory>

#include "formats/animation.h"

namespace formats {

// Writes to `out` from here on; `name` is the file the messages name.
std::unique_ptr<AnimationEncoder> makeWebpEncoder(std::FILE* out, const std::string& name, int width, int height);

}   // namespace formats
