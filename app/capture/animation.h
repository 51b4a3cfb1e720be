// Animated pictures that browsers play: GIF (giflib) and lossless WebP
// (libwebpmux). Frames come with the time, from the animation's start, at
// which they appear; each format's delays are rounded from those times, not
// from each frame's length, so that playback keeps true speed over any span.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/host/cost_model.h"
#include "platform/host/screen_image.h"

namespace capture {

class AnimationWriter {
public:
    virtual ~AnimationWriter() = default;
    // `image` is on the screen from `atPs` on; times only grow. A frame equal
    // to the one before it only lengthens that one.
    virtual void add(const vpc::Image& image, vpc::Picoseconds atPs) = 0;
    // The last frame lasts until endPs; then the file is written whole.
    virtual void finish(vpc::Picoseconds endPs) = 0;
    virtual uint64_t framesWritten() const = 0;
    // A note for the user about what the format could not hold exactly; empty if none.
    virtual std::string caveat() const { return {}; }
};

// GIF: delays in hundredths of a second, 256 colours a frame (a frame with
// more keeps the first 256 and shows each other colour as the nearest of
// them, which caveat() then reports). Plays in a loop.
std::unique_ptr<AnimationWriter> makeGifWriter(const std::filesystem::path& path, int width, int height);

// WebP, lossless: delays in milliseconds, every colour exact. Plays in a loop.
std::unique_ptr<AnimationWriter> makeWebpWriter(const std::filesystem::path& path, int width, int height);

}   // namespace capture
