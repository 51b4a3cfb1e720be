// Turns the beam's refreshes into window pixels: 320 x 400 lines shown at the
// 4:3 shape of a VGA monitor, scaled nearest-neighbour (sharp pixels), and
// only the pixels whose colour changed since the last refresh shown.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/geometry.h"
#include "platform/host/monitor.h"

namespace torpak::window {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// The largest 4:3 rectangle inside width x height, centred (black around it).
Rect fitFourByThree(int width, int height);
// Paints `colour` around `inside` (none: all over) in a 32-bit target of
// width x height, `pitch` pixels from one row to the next.
void fillAround(uint32_t* target, int pitch, int width, int height, const Rect& inside, uint32_t colour);

// A window's size at first, unless the user's settings say otherwise:
// 320 x 200 at 4:3, three times over.
inline constexpr int defaultWindowWidth = 960;
inline constexpr int defaultWindowHeight = 720;
// The window's first size: width x height, or when that does not fit the
// screen's usable area, the largest 4:3 within nine tenths of it, at least
// 320 x 240.
Rect firstWindowSize(int width, int height, int usableWidth, int usableHeight);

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
    static constexpr int width = pc::screenWidth;
    static constexpr int lines = pc::scanLines;

    // Takes in a refresh, to be shown in pixels of `format`. Returns whether
    // any pixel's colour differs from the refresh taken in before.
    bool convert(const vpc::Refresh&, const PixelFormat& format);

    bool hasPicture() const { return valid_; }
    bool lineChanged(int line) const;
    int firstChangedLine() const { return firstChanged_; }
    int lastChangedLine() const { return lastChanged_; }
    // One line of the refresh taken in, 320 pixels of the format.
    void line(int line, uint32_t* out) const;
    // The whole refresh taken in as Refresh::toRgb gives it, 320 x 400 words
    // 0xRRGGBB, whatever the format: what PrintScreen saves.
    std::vector<uint32_t> rgb() const;

    // Paints into a 32-bit target (pitch in pixels) of width x height: the
    // picture into its 4:3 rectangle. With `everything`, all of it and the
    // black border; otherwise only the pixels that changed. Gives the one
    // rectangle around all it painted (w 0: nothing), for the window to show:
    // one request costs less than many, and the rows between changes are few.
    Rect paint(uint32_t* target, int pitch, int targetWidth, int targetHeight, bool everything);

    // Forgets what was shown: the next convert reports every pixel as changed.
    void invalidate() { valid_ = false; }

private:
    using Map = std::array<uint32_t, 256>;   // palette index -> pixel
    static constexpr int maskWords = width / 64;
    using LineMask = std::array<uint64_t, maskWords>;   // a bit for each pixel of a line
    struct Run {
        uint16_t from, to;   // source columns [from, to)
    };
    // The palette entries whose colour differs between two palettes.
    struct Difference {
        uint16_t fresh, shown;
        bool any, contiguous;   // contiguous: exactly the entries first..last
        uint8_t first, last;
        std::array<bool, 256> entries;
    };

    void layout(int targetWidth, int targetHeight);
    const Difference& differingEntries(uint16_t fresh, uint16_t shown);
    void prepareLine(int line, bool whole);

    // What the screen shows: the indices of every line and the colours its
    // palette gives them.
    bool valid_ = false;
    PixelFormat format_{};
    std::vector<uint8_t> indices_ = std::vector<uint8_t>(width * lines);
    std::array<uint16_t, lines> mapOfLine_{};
    std::vector<Map> maps_;
    std::array<bool, lines> sameAsAbove_{};   // a line's pixels equal the line before

    // The pixels of each line whose colour changed in the last convert.
    std::array<LineMask, lines> changed_{};
    int firstChanged_ = lines, lastChanged_ = -1;

    // scratch for convert, kept to spare allocations
    std::vector<Map> freshMaps_;
    std::vector<bool> freshMapped_;
    std::vector<Difference> differences_;

    // scratch for paint: the runs of one line to repaint, and their colours
    int preparedLine_ = -1;
    std::vector<Run> runs_;
    std::array<uint32_t, width> colours_{};

    // layout for the current target size
    int targetWidth_ = -1, targetHeight_ = -1;
    Rect picture_{};
    std::vector<int> lineOfRow_;           // target row -> refresh line
    std::vector<uint16_t> columnRepeat_;   // how many target pixels each of the 320 columns spans
    std::vector<uint16_t> columnStart_;    // the first target column of each (321 entries)
    int uniformRepeat_ = 0;                // the repeat when all columns share it, else 0
};

}   // namespace torpak::window
