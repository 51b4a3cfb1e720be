// The VGA's scan-out as pictures (formats::Image, RGB), made from a mode 13h
// refresh or from the 80 x 25 text screen through the character generator.
// Each fills an RGB image of the size it is given.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/image.h"
#include "pc/geometry.h"
#include "platform/host/monitor.h"

namespace vpc {

// Output sizes are limited so that a typo cannot ask for gigabytes.
inline constexpr int maxImageSide = 4096;

// The refresh's 320 x 400 lines scaled to width x height by nearest
// neighbour, each output pixel taking the source pixel under its centre.
void renderRefresh(const Refresh& refresh, formats::Image& out);

// The text screen (platform/host/monitor.h) as the VGA shows mode 03h: 720 x 400 dots, cells of 9 x 16.
inline constexpr int textCellWidth = 9;
inline constexpr int textDotsWide = pc::textColumns * textCellWidth;

// The text screen as the adapter's 720 x 400 dots, row by row, each its
// colour number: 0..15, the EGA colours as the DAC holds them from the start.
void renderTextDots(const TextScreen& screen, std::vector<uint8_t>& dots);

// Renders the text screen at 720 x 400 and scales it to out's size: nearest
// neighbour where it grows, the average of the covered dots where it shrinks.
void renderText(const TextScreen& screen, formats::Image& out);

}   // namespace vpc
