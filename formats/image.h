// A picture in memory: 8-bit samples, row after row, the top row first, with
// no padding between rows. Three channels (R, G, B) for what a monitor shows
// and what the image encoders take; four (R, G, B and straight, not
// premultiplied, alpha) for a picture decoded from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

// Three bytes R, G, B as 0xRRGGBB.
inline uint32_t packRgb(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}

struct Image {
    static constexpr int rgb = 3;
    static constexpr int rgba = 4;

    int width = 0;
    int height = 0;
    int channels = rgb;            // rgb or rgba
    std::vector<uint8_t> pixels;   // width * height * channels bytes

    Image() = default;
    // Black, and transparent when it has alpha.
    Image(int w, int h, int channelCount)
        : width(w), height(h), channels(channelCount), pixels(static_cast<size_t>(w) * h * channelCount) {}

    const uint8_t* pixel(int x, int y) const { return &pixels[offset(x, y)]; }
    uint8_t* pixel(int x, int y) { return &pixels[offset(x, y)]; }
    // The pixel's colour as 0xRRGGBB, its alpha left out.
    uint32_t rgbAt(int x, int y) const { return packRgb(pixel(x, y)); }
    bool operator==(const Image&) const = default;

private:
    size_t offset(int x, int y) const { return (static_cast<size_t>(y) * width + x) * channels; }
};

}   // namespace formats
