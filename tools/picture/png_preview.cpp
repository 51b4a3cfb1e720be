/*
 * Enlarges an indexed picture to twice its width and height, turns each index into RGB through the
 * palette, and hands the result to the PNG encoder.
 */
#include "tools/picture/png_preview.h"

#include "formats/png.h"
#include "pc/geometry.h"

namespace picture {

namespace {
constexpr int zoom = 2;
}   // namespace

formats::Bytes encodePreviewPng(const formats::PicturePixels& pixels, const formats::Palette8& palette) {
    const int width = pc::screenWidth * zoom, height = pc::screenHeight * zoom;
    formats::Image preview(width, height, formats::Image::rgb);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Preview pixels (6, 2) to (7, 3) all halve to source pixel (3, 1).
            const uint8_t index = pixels[static_cast<size_t>(y / zoom) * pc::screenWidth + x / zoom];
            for (int c = 0; c < 3; ++c) preview.pixel(x, y)[c] = palette[index * 3 + c];
        }
    return formats::encodePng(preview, {}, "preview");
}

}   // namespace picture
