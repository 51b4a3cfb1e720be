// Pixels as the image encoders take them: 8-bit R, G, B, row after row, the
// top row first, with no padding between rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats {

struct RgbPixels {
    int width = 0;
    int height = 0;
    const uint8_t* rgb = nullptr;   // width * height * 3 bytes
    size_t bytes() const { return static_cast<size_t>(width) * height * 3; }
};

}   // namespace formats
