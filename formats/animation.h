// Animated pictures that browsers play, written to a stream as the frames
// come. Frames come with the time, from the animation's start, at which they
// appear; each format's delays are rounded from those times, not from each
// frame's length, so that playback keeps true speed over any span.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/image.h"

namespace formats {

using Picoseconds = uint64_t;

class AnimationEncoder {
public:
    virtual ~AnimationEncoder() = default;
    // `frame` (RGB, of the animation's size) is on the screen from `atPs` on;
    // times only grow. A frame equal to the one before only lengthens it.
    void add(const Image& frame, Picoseconds atPs);
    // The last frame lasts until endPs; then the format's end is written.
    // The stream stays open: the caller commits or closes it. Throws
    // Refusal naming the file, also when no frame came at all.
    void finish(Picoseconds endPs);
    uint64_t framesWritten() const { return frames_; }
    // A note for the user about what the format could not hold exactly; empty if none.
    virtual std::string caveat() const { return {}; }

protected:
    // `tickPs` is the format's unit of delay; the last frame lasts at least `shortestLast` of them.
    AnimationEncoder(std::FILE* out, std::string name, int width, int height, Picoseconds tickPs,
                     uint64_t shortestLast);
    // Throws Refusal: "<name>: " and the pieces joined.
    [[noreturn]] void fail(std::initializer_list<MessagePart> what) const;
    // Writes one frame, shown for `ticks` units of delay.
    virtual void put(const Image& frame, uint64_t ticks) = 0;
    virtual void close() = 0;

    struct Area {
        int left, top, width, height;
    };
    // The smallest rectangle holding every pixel of `frame` that differs from
    // the canvas: all of it for the first frame, one pixel if none differs.
    Area changedArea(const Image& frame) const;
    bool firstFrame() const { return canvas_.pixels.empty(); }
    // The canvas as the frames written so far leave it, in their true colours.
    const Image& canvas() const { return canvas_; }

    std::FILE* out_;
    std::string name_;
    int width_, height_;

private:
    uint64_t ticks(Picoseconds ps) const { return (ps + tickPs_ / 2) / tickPs_; }
    void putPending(uint64_t ticks);

    Picoseconds tickPs_;
    uint64_t shortestLast_;
    // A frame waits until the next different one arrives: only then is its length known.
    Image pending_;
    std::optional<Picoseconds> pendingAtPs_;
    Image canvas_;   // empty until the first frame is written
    uint64_t frames_ = 0;
};

}   // namespace formats
