#include "tools/picture/pcx_writer.h"

namespace picture {

namespace {

void putWord(pack::Bytes& out, size_t at, unsigned value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

}   // namespace

void encodeLine(const uint8_t* line, int length, pack::Bytes& out) {
    constexpr int longestRun = 63;
    for (int x = 0; x < length;) {
        const uint8_t value = line[x];
        int run = 1;
        while (x + run < length && run < longestRun && line[x + run] == value) ++run;
        if (run > 1 || value >= 0xC0) {
            out.push_back(static_cast<uint8_t>(0xC0 | run));
            out.push_back(value);
        } else {
            out.push_back(value);
        }
        x += run;
    }
}

pack::Bytes encodePcx(const pack::PicturePixels& pixels, const Palette8& palette) {
    using pack::pictureHeight;
    using pack::pictureWidth;
    pack::Bytes out(pack::pcxHeaderBytes, 0);
    out[0] = 0x0A;   // ZSoft
    out[1] = 5;      // version 3.0 and later: 256-colour trailer
    out[2] = 1;      // run-length coded
    out[3] = 8;      // bits per pixel
    putWord(out, 4, 0);
    putWord(out, 6, 0);
    putWord(out, 8, pictureWidth - 1);
    putWord(out, 10, pictureHeight - 1);
    putWord(out, 12, pictureWidth);   // resolution, as the screen has it
    putWord(out, 14, pictureHeight);
    for (size_t i = 0; i < 16 * 3; ++i) out[16 + i] = palette[i];
    out[64] = 0;                      // reserved
    out[65] = 1;                      // planes
    putWord(out, 66, pictureWidth);   // bytes per line
    // Palette information (68) and screen size (70, 72) stay 0, as does the filler.
    for (int y = 0; y < pictureHeight; ++y)
        encodeLine(&pixels[static_cast<size_t>(y) * pictureWidth], pictureWidth, out);
    out.push_back(pack::pcxTrailerMarker);
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

}   // namespace picture
