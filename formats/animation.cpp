/*
 * Turns frames with times into frames with whole-tick delays. add holds one frame back until a
 * different one arrives on a later tick, then passes it to the format's put; finish writes the
 * last one and calls close. The canvas keeps the last frame written, for changedArea to compare
 * with.
 */
#include "formats/animation.h"

#include <algorithm>
#include <cstring>

#include "formats/error.h"

namespace formats {

AnimationEncoder::AnimationEncoder(std::FILE* out, std::string name, int width, int height, Picoseconds tickPs,
                                   uint64_t shortestLast)
    : out_(out), name_(std::move(name)), width_(width), height_(height), tickPs_(tickPs), shortestLast_(shortestLast) {
    if (width < 1 || height < 1) fail({"an animation needs at least one pixel"});
}

void AnimationEncoder::fail(std::initializer_list<MessagePart> what) const {
    refuse(name_, what);
}

void AnimationEncoder::add(const Image& frame, Picoseconds atPs) {
    if (frame.width != width_ || frame.height != height_) fail({"a frame of another size than the animation"});
    if (frame.channels != Image::rgb) fail({"a frame that is not RGB"});
    if (pendingAtPs_ && frame.pixels == pending_.pixels) return;
    if (pendingAtPs_ && ticks(atPs) != ticks(*pendingAtPs_)) {
        // Both ends are rounded before subtracting, so errors do not add up: with a 10 ms tick,
        // frames at 0, 33 and 67 ms fall on ticks 0, 3 and 7, giving delays 3 and 4.
        putPending(ticks(atPs) - ticks(*pendingAtPs_));
        pendingAtPs_ = atPs;
    } else if (!pendingAtPs_) {
        pendingAtPs_ = atPs;
    }
    // A frame shown for no whole tick is replaced by the newer one, which keeps its start.
    pending_ = frame;
}

// The canvas changes only after put, which may still need the previous one for changedArea and
// firstFrame.
void AnimationEncoder::putPending(uint64_t ticks) {
    put(pending_, ticks);
    canvas_ = pending_;
    ++frames_;
}

AnimationEncoder::Area AnimationEncoder::changedArea(const Image& frame) const {
    if (firstFrame()) return {0, 0, width_, height_};
    int left = width_, top = height_, right = -1, bottom = -1;
    const size_t rowBytes = static_cast<size_t>(width_) * 3;
    for (int y = 0; y < height_; ++y) {
        const uint8_t* a = frame.pixels.data() + y * rowBytes;
        const uint8_t* b = canvas_.pixels.data() + y * rowBytes;
        if (std::memcmp(a, b, rowBytes) == 0) continue;
        top = std::min(top, y);
        bottom = y;
        for (int x = 0; x < width_; ++x)
            if (std::memcmp(a + x * 3, b + x * 3, 3) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    }
    // Reached when a frame replaced within its tick gave way to one equal to the canvas.
    if (right < 0) return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

void AnimationEncoder::finish(Picoseconds endPs) {
    if (!pendingAtPs_) fail({"no frames to write"});
    const uint64_t start = ticks(*pendingAtPs_);
    // The larger end also keeps the unsigned difference from wrapping when endPs lies before the
    // start.
    putPending(std::max(ticks(endPs), start + shortestLast_) - start);
    pendingAtPs_.reset();
    close();
}

}   // namespace formats
