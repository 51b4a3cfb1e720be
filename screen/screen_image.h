// The VGA's scan-out as pictures: 8-bit RGB, row after row, made from a mode
// 13h refresh or from the 80 x 25 text screen through the character generator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/monitor.h"

namespace vpc {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;   // width * height * 3 bytes

    Image() = default;
    Image(int w, int h) : width(w), height(h), rgb(static_cast<size_t>(w) * h * 3) {}
    const uint8_t* pixel(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    uint32_t rgbAt(int x, int y) const {
        const uint8_t* p = pixel(x, y);
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    }
    bool operator==(const Image&) const = default;
};

// Output sizes are limited so that a typo cannot ask for gigabytes.
inline constexpr int maxImageSide = 4096;

// The refresh's 320 x 400 lines scaled to width x height by nearest
// neighbour, each output pixel taking the source pixel under its centre.
void renderRefresh(const Refresh& refresh, Image& out);

// The text screen (platform/host/monitor.h) as the VGA shows mode 03h: 720 x 400 dots, cells of 9 x 16.
inline constexpr int textDotsWide = 720;
inline constexpr int textLines = 400;

// Renders the text screen at 720 x 400 and scales it to out's size: nearest
// neighbour where it grows, the average of the covered dots where it shrinks.
void renderText(const TextScreen& screen, Image& out);

}   // namespace vpc
