// Animated captures, GIF or lossless WebP (formats/gif.h, formats/webp.h),
// encoded as the frames come and written whole or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/host/cost_model.h"
#include "screen/screen_image.h"

namespace capture {

class AnimationWriter {
public:
    virtual ~AnimationWriter() = default;
    // `image` is on the screen from `atPs` on; times only grow. A frame equal
    // to the one before it only lengthens that one.
    virtual void add(const formats::Image& image, vpc::Picoseconds atPs) = 0;
    // The last frame lasts until endPs; then the file appears under its name.
    virtual void finish(vpc::Picoseconds endPs) = 0;
    virtual uint64_t framesWritten() const = 0;
    // A note for the user about what the format could not hold exactly; empty if none.
    virtual std::string caveat() const { return {}; }
};

struct Outputs;

// GIF: delays in hundredths of a second, 256 colours a frame (see formats/gif.h).
// The file's bytes count against the outputs' limit as they are written.
std::unique_ptr<AnimationWriter> makeGifWriter(const std::filesystem::path& path, int width, int height,
                                               Outputs& outputs);

// WebP, lossless: delays in milliseconds, every colour exact.
std::unique_ptr<AnimationWriter> makeWebpWriter(const std::filesystem::path& path, int width, int height,
                                                Outputs& outputs);

}   // namespace capture
