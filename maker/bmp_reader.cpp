// BMP headers, and the run-length coded BMPs (RLE8, RLE4) stb_image does not
// read: pairs of a count and a colour, or escapes for a line's end, the
// picture's end, a move, and runs of literal pixels.
#include <string>
#include <utility>

#include "formats/error.h"
#include "maker/readers.h"

namespace maker {

bool readBmpHeader(ByteView f, BmpHeader& h, std::string& problem) {
    if (f.size() < 18) {
        problem = "truncated BMP: it ends inside its header";
        return false;
    }
    const uint32_t infoBytes = little32(f, 14);
    if (infoBytes != 12 && infoBytes != 16 && infoBytes != 40 && infoBytes != 52 && infoBytes != 56 &&
        infoBytes != 64 && infoBytes != 108 && infoBytes != 124) {
        problem = formats::message({"damaged BMP: a header of ", Thousands(infoBytes), " bytes"});
        return false;
    }
    if (f.size() < 14 + std::min<size_t>(infoBytes, 40)) {
        problem = "truncated BMP: it ends inside its header";
        return false;
    }
    int64_t height;
    if (infoBytes == 12) {
        h.width = little16(f, 18);
        height = static_cast<int16_t>(little16(f, 20));
        h.bitsPerPixel = little16(f, 24);
        h.paletteEntryBytes = 3;
    } else {
        h.width = static_cast<int32_t>(little32(f, 18));
        height = static_cast<int32_t>(little32(f, 22));
        h.bitsPerPixel = little16(f, 28);
        h.compression = infoBytes >= 20 ? little32(f, 30) : 0;
    }
    h.topDown = height < 0;
    h.height = height < 0 ? -height : height;
    if (!sizeAllowed(h.width, h.height, problem)) return false;
    if (h.compression == 4 || h.compression == 5) {
        problem = formats::message(
            {"a BMP holding a ", h.compression == 4 ? "JPEG" : "PNG", ", which torpak-make does not read"});
        return false;
    }
    const bool rle = h.compression == BmpHeader::rle8 || h.compression == BmpHeader::rle4;
    if (rle && h.bitsPerPixel != (h.compression == BmpHeader::rle8 ? 8u : 4u)) {
        problem = formats::message({"damaged BMP: RLE", h.compression == BmpHeader::rle8 ? 8 : 4, " with ",
                                    h.bitsPerPixel, " bits per pixel"});
        return false;
    }
    if (rle && h.topDown) {
        problem = "damaged BMP: an RLE picture stored top row first";
        return false;
    }
    h.pixelOffset = little32(f, 10);
    h.paletteOffset = 14 + infoBytes;
    if (h.bitsPerPixel <= 8) {
        const uint32_t used = infoBytes >= 40 ? little32(f, 46) : 0;
        h.paletteEntries = used == 0 || used > (1u << h.bitsPerPixel) ? 1u << h.bitsPerPixel : used;
    }
    if (h.pixelOffset > f.size()) {
        problem = formats::message({"truncated BMP: its pixels would begin at byte ",
                                    Thousands(static_cast<int64_t>(h.pixelOffset)), " of ",
                                    Thousands(static_cast<int64_t>(f.size()))});
        return false;
    }
    return true;
}

bool decodeBmpRle(ByteView f, const BmpHeader& h, formats::Image& out, std::string& problem) {
    // The palette may stop short of its count where the pixels begin.
    uint8_t palette[256][4] = {};
    for (size_t i = 0; i < h.paletteEntries; ++i) {
        const size_t at = h.paletteOffset + i * h.paletteEntryBytes;
        if (at + 3 > h.pixelOffset || at + 3 > f.size()) break;
        palette[i][0] = f[at + 2];
        palette[i][1] = f[at + 1];
        palette[i][2] = f[at];
        palette[i][3] = 255;
    }
    const int width = static_cast<int>(h.width), height = static_cast<int>(h.height);
    const bool four = h.compression == BmpHeader::rle4;
    // Twice through the data: to see that it is whole, before the picture
    // is allocated; then to draw it.
    formats::Image picture;
    for (const bool draw : {false, true}) {
        if (draw) picture = formats::Image(width, height, formats::Image::rgba);   // transparent where nothing is drawn
        int x = 0, row = 0;                                                        // row 0 is the bottom one
        auto put = [&](unsigned index) {
            if (draw && x < width && row < height)
                std::copy(palette[index], palette[index] + 4, picture.pixel(x, height - 1 - row));
            ++x;
        };
        size_t at = h.pixelOffset;
        auto truncated = [&] {
            problem = formats::message(
                {"truncated BMP: its RLE data ends at row ", Thousands(row), " of ", Thousands(height)});
            return false;
        };
        while (row < height) {
            if (at + 2 > f.size()) return truncated();
            const unsigned count = f[at], value = f[at + 1];
            at += 2;
            if (count > 0) {   // a run
                for (unsigned i = 0; i < count && x < width; ++i) put(four ? (i & 1 ? value & 15 : value >> 4) : value);
                continue;
            }
            if (value == 0) {   // end of the line
                x = 0;
                ++row;
            } else if (value == 1) {   // end of the picture
                break;
            } else if (value == 2) {   // a move right and up
                if (at + 2 > f.size()) return truncated();
                x += f[at];
                row += f[at + 1];
                at += 2;
            } else {   // `value` literal pixels, padded to a whole word
                const size_t bytes = four ? (value + 1) / 2 : value;
                if (at + bytes > f.size()) return truncated();
                for (unsigned i = 0; i < value; ++i)
                    put(four ? (i & 1 ? f[at + i / 2] & 15 : f[at + i / 2] >> 4) : f[at + i]);
                at += bytes + (bytes & 1);
            }
            if (x > width) x = width;
        }
    }
    out = std::move(picture);
    return true;
}

}   // namespace maker
