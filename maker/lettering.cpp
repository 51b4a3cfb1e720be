/*
 * Renders a title at the largest of three scales that fits the band, then marks its pixels as
 * shimmering and gives each a ramp entry.
 */
#include "maker/lettering.h"

namespace maker {

namespace {

constexpr int bandRows = contract::lastBandRow - contract::firstBandRow + 1;

}   // namespace

Mask titleLettering(const std::string& title, std::string_view name) {
    // The largest lettering that fits the band.
    const int widestTitle = screenWidth - 8;   // a margin of 4 on either side
    Mask text;
    int scale = 3;
    for (; scale >= 1; --scale) {
        text = renderText(title, scale, scale, name);
        if (text.width <= widestTitle && text.height <= bandRows) break;
    }
    // The loop gets to 0 only when no scale fitted; `text` then still holds the rendering at scale
    // 1, whose width the message gives.
    if (scale == 0)
        refuseText(name, {"the title is ", text.width, " pixels wide even in the smallest lettering; at most ",
                          widestTitle, " fit the screen"});
    return text;
}

void setInBand(const Mask& text, Flags& shimmer, Indices& ramp) {
    // Lettering 300 pixels wide starts at (320 - 300) / 2 = 10.
    const int left = (screenWidth - text.width) / 2, top = contract::firstBandRow + (bandRows - text.height) / 2;
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x) {
            // Pixels between the strokes keep their flags and entries.
            if (!text.at(x, y)) continue;
            const size_t i = static_cast<size_t>(top + y) * screenWidth + left + x;
            shimmer[i] = 1;
            ramp[i] = shadedRampEntry(left + x, top + y);
        }
}

}   // namespace maker
