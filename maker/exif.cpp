// EXIF orientation: how a camera stored a picture it took turned, and how
// to stand it up again.
#include <algorithm>
#include <string_view>
#include <utility>

#include "formats/bytes.h"
#include "maker/readers.h"

namespace maker {

bool isExif(ByteView s) {
    return formats::startsWith(s, std::string_view("Exif\0\0", 6));
}

int tiffOrientation(ByteView tiff) {
    if (isExif(tiff)) tiff = tiff.subspan(6);
    if (tiff.size() < 8) return 1;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
    auto u16 = [&](size_t at) { return little ? little16(tiff, at) : big16(tiff, at); };
    auto u32 = [&](size_t at) { return little ? little32(tiff, at) : big32(tiff, at); };
    if (u16(2) != 42) return 1;
    const size_t ifd = u32(4);
    if (ifd > tiff.size() || tiff.size() - ifd < 2) return 1;
    const size_t entries = u16(ifd);
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = ifd + 2 + i * 12;
        if (entry + 12 > tiff.size()) return 1;
        if (u16(entry) != 0x0112) continue;
        if (u16(entry + 2) != 3 || u32(entry + 4) < 1) return 1;   // one SHORT
        const uint32_t value = u16(entry + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

int webpOrientation(ByteView f) {
    // RIFF chunks after the form type, each padded to an even length.
    for (size_t at = 12; at + 8 <= f.size();) {
        const size_t length = little32(f, at + 4);
        if (length > f.size() - at - 8) break;
        if (formats::startsWith(f, "EXIF", at)) return tiffOrientation(f.subspan(at + 8, length));
        at += 8 + length + (length & 1);
    }
    return 1;
}

void applyOrientation(formats::Image& image, int orientation) {
    if (orientation <= 1 || orientation > 8) return;
    const int w = image.width, h = image.height;
    // 2 mirrored left to right, 3 upside down, 4 mirrored top to bottom;
    // 5 transposed, 6 turned a quarter left (so turned right), 7 transversed,
    // 8 turned a quarter right (so turned left): from 5 on, rows and columns
    // swap, and then each axis may be read backwards.
    const bool swapped = orientation >= 5;
    const bool backX = (0b110001100 >> orientation) & 1, backY = (0b011011000 >> orientation) & 1;
    formats::Image turned(swapped ? h : w, swapped ? w : h, formats::Image::rgba);
    for (int y = 0; y < turned.height; ++y)
        for (int x = 0; x < turned.width; ++x) {
            const int u = swapped ? y : x, v = swapped ? x : y;
            const uint8_t* from = image.pixel(backX ? w - 1 - u : u, backY ? h - 1 - v : v);
            std::copy(from, from + 4, turned.pixel(x, y));
        }
    image = std::move(turned);
}

}   // namespace maker
