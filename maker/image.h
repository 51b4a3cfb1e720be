// A decoded picture: 8-bit R, G, B, A, row after row, straight (not
// premultiplied) alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace maker {

using ByteView = std::span<const uint8_t>;

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;   // width * height * 4 bytes

    RgbaImage() = default;
    RgbaImage(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4) {}
    const uint8_t* pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    uint8_t* pixel(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Pictures larger than this are refused before any pixel is decoded: at four
// bytes a pixel the decoded picture stays within 160 MB.
inline constexpr int maxPictureSide = 20000;
inline constexpr int64_t maxPicturePixels = 40'000'000;
// Picture files larger than this are refused unread.
inline constexpr size_t maxPictureFileBytes = size_t{256} << 20;

// A picture file in memory: PNG, JPEG, GIF (its first frame), BMP, or PCX
// (8-bit with its palette, or 24-bit). False with `problem` ("not a picture
// ...", "truncated ...", "... exceeds the limit ...") when it cannot be read;
// the size is checked from the header before the pixels are decoded.
bool decodePicture(ByteView file, RgbaImage& out, std::string& problem);

// PCX alone: 8 bits per pixel in one plane with the 256-colour trailer, or
// 8 bits in three planes (24-bit colour).
bool decodePcx(ByteView file, RgbaImage& out, std::string& problem);

// "not a picture" unless the limits above allow width x height.
bool sizeAllowed(int64_t width, int64_t height, std::string& problem);

}   // namespace maker
