#include "tools/picture/artwork.h"

#include <algorithm>
#include <cstdlib>

#include "maker/font.h"
#include "maker/lettering.h"
#include "pc/geometry.h"

namespace picture {

namespace {

using maker::Mask;
using maker::renderText;

// How a shape takes the ramp: the title's diagonal bands, `period` pixels wide.
struct Shading {
    int period = 2;
    int phase = 0;
    uint8_t at(int x, int y) const { return maker::shadedRampEntry(x, y, period, phase); }
};

class Canvas {
public:
    Canvas() { pixels_.fill(backgroundIndex); }

    void set(int x, int y, uint8_t index) {
        if (x < 0 || y < 0 || x >= pc::screenWidth || y >= pc::screenHeight) std::abort();   // a layout slip
        pixels_[static_cast<size_t>(y) * pc::screenWidth + x] = index;
    }

    // `mask` with its top left at (left, top), in the given shading.
    void paint(const Mask& mask, int left, int top, Shading fill) {
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x)
                if (mask.at(x, y)) set(left + x, top + y, fill.at(left + x, top + y));
    }

    // Text centred on column `centre`, its top row at `top`.
    void text(std::string_view words, int scaleX, int scaleY, int centre, int top, Shading fill) {
        const Mask mask = renderText(words, scaleX, scaleY);
        paint(mask, centre - mask.width / 2, top, fill);
    }

    const formats::PicturePixels& pixels() const { return pixels_; }

private:
    formats::PicturePixels pixels_{};
};

// A filled rhombus of half-width `r`.
Mask diamond(int r) {
    Mask m;
    m.width = m.height = 2 * r + 1;
    m.on.assign(static_cast<size_t>(m.width) * m.height, false);
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x) m.on[y * m.width + x] = std::abs(x - r) + std::abs(y - r) <= r;
    return m;
}

Mask bar(int width, int height) {
    Mask m;
    m.width = width;
    m.height = height;
    m.on.assign(static_cast<size_t>(width) * height, true);
    return m;
}

// A rectangular frame `thickness` wide.
Mask frame(int width, int height, int thickness) {
    Mask m = bar(width, height);
    for (int y = thickness; y < height - thickness; ++y)
        for (int x = thickness; x < width - thickness; ++x) m.on[y * width + x] = false;
    return m;
}

}   // namespace

formats::PicturePixels drawArtwork() {
    Canvas canvas;
    const int centre = pc::screenWidth / 2;

    // Inside the bar's sweep: the signature, in front of the bar.
    canvas.text("Quibberstone 91", 3, 3, centre, 26, Shading{2, 0});

    // Below it: a frame with diamond corners around the name and a rule.
    const int frameLeft = 8, frameTop = 74, frameRight = 311, frameBottom = 191;
    canvas.paint(frame(frameRight - frameLeft + 1, frameBottom - frameTop + 1, 2), frameLeft, frameTop, Shading{2, 0});
    canvas.paint(frame(frameRight - frameLeft - 7, frameBottom - frameTop - 7, 1), frameLeft + 4, frameTop + 4,
                 Shading{2, 0});
    for (int cx : {frameLeft, frameRight})
        for (int cy : {frameTop, frameBottom}) canvas.paint(diamond(5), cx - 5, cy - 5, Shading{2, 4});

    canvas.text("torpak", 5, 5, centre, 88, Shading{3, 0});

    const int ruleRow = 146;
    canvas.paint(bar(70, 1), centre - 84, ruleRow, Shading{2, 0});
    canvas.paint(bar(70, 1), centre + 15, ruleRow, Shading{2, 0});
    for (int dx : {-8, 0, 8})
        canvas.paint(diamond(dx == 0 ? 4 : 2), centre + dx - (dx == 0 ? 4 : 2), ruleRow - (dx == 0 ? 4 : 2),
                     Shading{2, 4});

    canvas.text("press any key", 2, 2, centre, 160, Shading{2, 0});
    return canvas.pixels();
}

}   // namespace picture
