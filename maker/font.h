// A bold proportional pixel font of our own: two-pixel stems, one-pixel
// bars; 7 rows above the baseline (capitals, ascenders) and 2 below.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "formats/error.h"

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
// column between letters. Refuses a character the font lacks (refuseText,
// naming `name`).
Mask renderText(std::string_view text, int scaleX, int scaleY, std::string_view name = {});

// The refusal of a text called `name` (an option, "--title"): the pieces
// after "<name>: ", or for no name the pieces alone.
[[noreturn]] void refuseText(std::string_view name, std::initializer_list<formats::MessagePart> parts);

}   // namespace maker
