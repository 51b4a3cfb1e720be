#include "tools/picture/png_preview.h"

#include <vector>

#include "formats/png.h"

namespace picture {

namespace {
constexpr int zoom = 2;
}   // namespace

formats::Bytes encodePreviewPng(const formats::PicturePixels& pixels, const Palette8& palette) {
    const int width = formats::pictureWidth * zoom, height = formats::pictureHeight * zoom;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t index = pixels[static_cast<size_t>(y / zoom) * formats::pictureWidth + x / zoom];
            for (int c = 0; c < 3; ++c) rgb[(static_cast<size_t>(y) * width + x) * 3 + c] = palette[index * 3 + c];
        }
    return formats::encodePng({width, height, rgb.data()}, {}, "preview");
}

}   // namespace picture
