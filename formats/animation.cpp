#include "formats/animation.h"

#include <algorithm>
#include <cstring>

#include "formats/error.h"

namespace formats {

AnimationEncoder::AnimationEncoder(std::FILE* out, std::string name, int width, int height, Picoseconds tickPs,
                                   uint64_t shortestLast)
    : out_(out), name_(std::move(name)), width_(width), height_(height), tickPs_(tickPs), shortestLast_(shortestLast) {
    if (width < 1 || height < 1) fail("an animation needs at least one pixel");
}

void AnimationEncoder::fail(const std::string& what) const {
    throw FormatError(name_ + ": " + what);
}

void AnimationEncoder::add(RgbPixels frame, Picoseconds atPs) {
    if (frame.width != width_ || frame.height != height_) fail("a frame of another size than the animation");
    if (pendingAtPs_ && std::memcmp(frame.rgb, pendingRgb_.data(), frame.bytes()) == 0) return;
    if (pendingAtPs_ && ticks(atPs) != ticks(*pendingAtPs_)) {
        put(pending(), ticks(atPs) - ticks(*pendingAtPs_));
        ++frames_;
        pendingAtPs_ = atPs;
    } else if (!pendingAtPs_) {
        pendingAtPs_ = atPs;
    }
    // A frame shown for no whole tick is replaced by the newer one, which keeps its start.
    pendingRgb_.assign(frame.rgb, frame.rgb + frame.bytes());
}

void AnimationEncoder::finish(Picoseconds endPs) {
    if (!pendingAtPs_) fail("no frames to write");
    const uint64_t start = ticks(*pendingAtPs_);
    put(pending(), std::max(ticks(endPs), start + shortestLast_) - start);
    ++frames_;
    pendingAtPs_.reset();
    close();
}

}   // namespace formats
