// A bold proportional pixel font of our own: two-pixel stems, one-pixel
// bars; 7 rows above the baseline (capitals, ascenders) and 2 below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace maker {

inline constexpr int fontRows = 9;
inline constexpr int fontBaseline = 7;   // rows 0..6 stand on it, 7..8 hang below

// A pixel mask, row after row.
struct Mask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> on;   // 1 where a pixel is set
    bool at(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height && on[y * width + x]; }
};

// `text` in the font, each font pixel drawn as scaleX x scaleY, one font
// column between letters; false with `problem` for a character the font
// lacks.
bool renderText(std::string_view text, int scaleX, int scaleY, Mask& mask, std::string& problem);
// The same, throwing std::invalid_argument with the problem.
Mask renderText(std::string_view text, int scaleX, int scaleY);

}   // namespace maker
