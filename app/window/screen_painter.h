// Turns the beam's refreshes into window pixels: 320 x 400 lines shown at the
// 4:3 shape of a VGA monitor, scaled nearest-neighbour (sharp pixels), and
// only the pieces of lines that changed since the last refresh shown.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/host/monitor.h"

namespace torpak::window {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle inside width x height, centred (black around it).
Rect fitFourByThree(int width, int height);

// A 32-bit pixel layout: where red, green and blue go, and bits always set (alpha).
struct PixelFormat {
    int redShift = 16, greenShift = 8, blueShift = 0;
    uint32_t opaque = 0;
    uint32_t pixel(uint8_t r, uint8_t g, uint8_t b) const {
        return opaque | uint32_t{r} << redShift | uint32_t{g} << greenShift | uint32_t{b} << blueShift;
    }
    bool operator==(const PixelFormat&) const = default;
};

class ScreenPainter {
public:
    static constexpr int width = vpc::Refresh::width;
    static constexpr int lines = vpc::Refresh::lines;
    // Lines are compared and repainted in pieces of this many pixels.
    static constexpr int pieceWidth = 8;
    static constexpr int pieces = width / pieceWidth;

    // Converts a refresh to pixels of `format`, one word per pixel, 320 x 400.
    // Returns whether any pixel differs from the last refresh converted.
    bool convert(const vpc::Refresh&, const PixelFormat& format);

    // The last refresh converted, 320 x 400 words.
    const uint32_t* pixels() const { return current_.data(); }
    bool lineChanged(int line) const { return changedPieces_[line] != 0; }
    int firstChangedLine() const { return firstChanged_; }
    int lastChangedLine() const { return lastChanged_; }
    bool hasPicture() const { return valid_; }

    // Paints into a 32-bit target (pitch in pixels) of width x height: the
    // picture into its 4:3 rectangle. With `everything`, all of it and the
    // black border; otherwise only the pieces that changed. Appends the
    // rectangles of the target painted to `painted`.
    void paint(uint32_t* target, int pitch, int targetWidth, int targetHeight, bool everything,
               std::vector<Rect>& painted);

    // Forgets what was shown: the next convert reports every line as changed.
    void invalidate() { valid_ = false; }

private:
    using PieceMask = uint64_t;
    static_assert(pieces <= 64 && width % pieceWidth == 0);

    void layout(int targetWidth, int targetHeight);
    void paintRow(uint32_t* out, int line, PieceMask mask, const uint32_t* above) const;

    std::vector<uint32_t> current_ = std::vector<uint32_t>(width * lines);
    std::array<PieceMask, lines> changedPieces_{};
    std::array<bool, lines> sameAsAbove_{};   // a line's pixels equal the line before
    int firstChanged_ = lines, lastChanged_ = -1;
    bool valid_ = false;
    PixelFormat format_{};

    // layout for the current target size
    int targetWidth_ = -1, targetHeight_ = -1;
    Rect picture_{};
    std::vector<uint16_t> lineOfRow_;      // target row -> refresh line
    std::vector<uint16_t> columnRepeat_;   // how many target pixels each of the 320 columns spans
    std::vector<uint16_t> columnStart_;    // the first target column of each (321 entries)
    int uniformRepeat_ = 0;                // the repeat when all columns share it, else 0
};

}  // namespace torpak::window
