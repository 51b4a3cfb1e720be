// BMP headers of every version (OS/2 1.x and 2.x, Windows 3 to 5); the
// uncompressed BMPs (palettes of 1, 4 and 8 bits, 16, 24 and 32 bits a
// pixel, bit fields with or without alpha), read as stb_image reads those it
// reads, its every quirk the same, so that they make the programs they
// always made, and the headers and forms it refuses read as their format
// says; and the run-length coded ones (RLE8, RLE4): pairs of a count and a
// colour, or escapes for a line's end, the picture's end, a move, and runs of
// literal pixels.
#include <algorithm>
#include <bit>
#include <utility>

#include "formats/error.h"
#include "maker/readers.h"

namespace maker {

namespace {

// A BMP's headers, checked: its size within the limits, its palette and
// pixels where the file says.
struct BmpHeader {
    enum Compression : uint32_t { none = 0, rle8 = 1, rle4 = 2, bitfields = 3, alphaBitfields = 6 };
    int64_t width = 0, height = 0;   // height positive; topDown tells the order of the rows
    bool topDown = false;
    uint32_t infoBytes = 0;   // its info header's size: 12 for OS/2 1.x's, 16 to 124
    unsigned bitsPerPixel = 0;
    uint32_t compression = none;
    size_t pixelOffset = 0;
    size_t paletteOffset = 0, paletteEntries = 0, paletteEntryBytes = 4;
};
// An OS/2 2.x header: 16 to 64 bytes, of which the fields it holds are
// those of Windows' 40-byte one, compression numbered apart from 3 on.
bool os2Header(uint32_t bytes) {
    return bytes >= 16 && bytes <= 64 && bytes % 2 == 0 && bytes != 40 && bytes != 52 && bytes != 56;
}

BmpHeader readBmpHeader(ByteView f) {
    if (f.size() < 18) formats::refuse({"truncated BMP: it ends inside its header"});
    const uint32_t infoBytes = little32(f, 14);
    if (infoBytes != 12 && infoBytes != 40 && infoBytes != 52 && infoBytes != 56 && infoBytes != 108 &&
        infoBytes != 124 && !os2Header(infoBytes)) {
        formats::refuse({"damaged BMP: a header of ", Thousands(infoBytes), " bytes"});
    }
    if (f.size() < 14 + std::min<size_t>(infoBytes, 40)) formats::refuse({"truncated BMP: it ends inside its header"});
    BmpHeader h;
    h.infoBytes = infoBytes;
    const auto [width, height] = bmpDeclaredSize(f);
    h.width = width;
    if (infoBytes == 12) {
        h.bitsPerPixel = little16(f, 24);
        h.paletteEntryBytes = 3;
    } else {
        h.bitsPerPixel = little16(f, 28);
        h.compression = infoBytes >= 20 ? little32(f, 30) : 0;
    }
    h.topDown = height < 0;
    h.height = height < 0 ? -height : height;
    checkSize(h.width, h.height);
    if (os2Header(infoBytes) && (h.compression == 3 || h.compression == 4)) {
        formats::refuse({"an OS/2 BMP in ", h.compression == 3 ? "Huffman 1D" : "RLE24",
                         " coding, which torpak-make does not read"});
    }
    if (h.compression == 4 || h.compression == 5)
        formats::refuse({"a BMP holding a ", h.compression == 4 ? "JPEG" : "PNG", ", which torpak-make does not read"});
    if (h.compression >= 11 && h.compression <= 13) formats::refuse({"a CMYK BMP, which torpak-make does not read"});
    const bool rle = h.compression == BmpHeader::rle8 || h.compression == BmpHeader::rle4;
    if (rle && h.bitsPerPixel != (h.compression == BmpHeader::rle8 ? 8u : 4u)) {
        formats::refuse({"damaged BMP: RLE", h.compression == BmpHeader::rle8 ? 8 : 4, " with ", h.bitsPerPixel,
                         " bits per pixel"});
    }
    if (rle && h.topDown) formats::refuse({"damaged BMP: an RLE picture stored top row first"});
    h.pixelOffset = little32(f, 10);
    h.paletteOffset = 14 + infoBytes;
    if (h.bitsPerPixel <= 8) {
        const uint32_t used = infoBytes >= 40 ? little32(f, 46) : 0;
        h.paletteEntries = used == 0 || used > (1u << h.bitsPerPixel) ? 1u << h.bitsPerPixel : used;
    }
    if (h.pixelOffset > f.size()) {
        formats::refuse({"truncated BMP: its pixels would begin at byte ",
                         Thousands(static_cast<int64_t>(h.pixelOffset)), " of ",
                         Thousands(static_cast<int64_t>(f.size()))});
    }
    return h;
}

// A field of `bits` bits (at most 8) whose top bit is `shift` above bit 7,
// widened to 0..255 by repeating its bits.
uint8_t widened(uint32_t v, int shift, int bits) {
    static constexpr uint8_t multiplier[9] = {0, 0xFF, 0x55, 0x49, 0x11, 0x21, 0x41, 0x81, 0x01};
    static constexpr uint8_t down[9] = {0, 0, 0, 1, 0, 2, 4, 6, 0};
    v = shift < 0 ? v << -shift : v >> shift;
    v >>= 8 - bits;
    return static_cast<uint8_t>(v * multiplier[bits] >> down[bits]);
}

// A BMP the uncompressed reader refuses, in its words.
[[noreturn]] void damaged(const char* why) {
    formats::refuse({"truncated or damaged BMP (", why, ")"});
}

// An uncompressed BMP, or one of bit fields: RGBA as stb_image gives it.
formats::Image decodeUncompressed(ByteView f, const BmpHeader& h) {
    // Fields as the reader takes them: whatever lies past the file's end reads as 0.
    const auto byte = [&](size_t at) -> uint32_t { return at < f.size() ? f[at] : 0; };
    const auto word = [&](size_t at) { return byte(at) | byte(at + 1) << 8; };
    const auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
    const int headerBytes = static_cast<int>(h.infoBytes);
    const bool core = headerBytes == 12;
    if (word(core ? 22 : 26) != 1) damaged("bad BMP");   // planes
    const int bits = static_cast<int>(h.bitsPerPixel);
    const auto compression = static_cast<int32_t>(h.compression);
    uint32_t masks[4] = {};      // red, green, blue, alpha
    bool allAlphaZero = false;   // a 32-bit picture's alpha, all 0, is taken as opaque
    int headerEnd = 14 + headerBytes;
    const auto defaultMasks = [&] {
        if (bits == 16) {
            masks[0] = 31u << 10, masks[1] = 31u << 5, masks[2] = 31u;
        } else if (bits == 32) {
            masks[0] = 0xFFu << 16, masks[1] = 0xFFu << 8, masks[2] = 0xFFu, masks[3] = 0xFFu << 24;
            allAlphaZero = true;
        } else {
            masks[0] = masks[1] = masks[2] = masks[3] = 0;
        }
    };
    if (!core) {
        // Bit fields: red, green and blue masks (3), or alpha too (6).
        const bool fields = compression == 3 || compression == 6;
        if (compression >= 4 && compression != 6) damaged("BMP JPEG/PNG");
        if (fields && bits != 16 && bits != 32) damaged("bad BMP");
        // The masks inside the header from 52 bytes on; after one of 40 bytes.
        const bool masksInside = headerBytes >= 108 || headerBytes == 52 || (headerBytes == 56 && fields);
        if (!masksInside) {
            if (bits == 16 || bits == 32) {
                if (compression == 0) {
                    defaultMasks();
                } else if (fields) {
                    const int count = compression == 6 ? 4 : 3;
                    for (int c = 0; c < count; ++c) masks[c] = dword(headerEnd + 4 * c);
                    headerEnd += 4 * count;
                    if (masks[0] == masks[1] && masks[1] == masks[2]) damaged("bad BMP");
                } else {
                    damaged("bad BMP");
                }
            }
        } else {   // red, green, blue, and alpha from 56 bytes on
            for (int c = 0; c < (headerBytes == 52 ? 3 : 4); ++c) masks[c] = dword(54 + 4 * c);
            if (compression == 0) defaultMasks();
        }
    }
    // A core header's height is unsigned: a top-down one is far too tall.
    if (core && h.topDown) damaged("too large");

    const int offset = static_cast<int>(h.pixelOffset);
    int paletteSize = 0;
    const bool paletted = core ? bits < 24 : bits < 16;
    if (paletted) paletteSize = core ? (offset - 14 - 24) / 3 : (offset - headerEnd) >> 2;
    // Without a palette the pixels may begin after a gap, never inside the header.
    if (paletteSize == 0 && (paletted ? offset != headerEnd : offset < headerEnd)) damaged("bad offset");
    const int width = static_cast<int>(h.width), height = static_cast<int>(h.height);
    if (!formats::memoryFor(static_cast<size_t>(width) * height * formats::Image::rgba)) damaged("outofmem");
    formats::Image out(width, height, formats::Image::rgba);
    // Row `row` of the file (bottom up unless top-down) into its row of the picture.
    const auto rowOut = [&](int row) { return out.pixel(0, h.topDown ? row : height - 1 - row); };
    if (bits < 16) {
        if (paletteSize == 0 || paletteSize > 256) damaged("invalid");
        uint8_t palette[256][3] = {};
        const int entryBytes = static_cast<int>(h.paletteEntryBytes);
        for (int i = 0; i < paletteSize; ++i)
            for (int c = 0; c < 3; ++c) palette[i][c] = static_cast<uint8_t>(byte(headerEnd + i * entryBytes + 2 - c));
        if (bits != 1 && bits != 4 && bits != 8) damaged("bad bpp");
        const int rowBytes = (width * bits + 7) / 8;
        // The pixels from the offset, reached past the palette; from an offset
        // inside the header (a count of entries below 0), as far past its end.
        const int skip = offset - headerEnd - paletteSize * entryBytes;   // never below 0
        const auto start = static_cast<size_t>(headerEnd + std::max(paletteSize, 0) * entryBytes + skip);
        for (int row = 0; row < height; ++row) {
            const size_t at = start + static_cast<size_t>(row) * (rowBytes + (-rowBytes & 3));
            uint8_t* p = rowOut(row);
            for (int x = 0; x < width; ++x, p += 4) {
                const uint32_t b = byte(at + static_cast<size_t>(x) * bits / 8);
                const uint32_t index = bits == 8 ? b : bits == 4 ? (x & 1 ? b & 15 : b >> 4) : b >> (7 - x % 8) & 1;
                std::copy(palette[index], palette[index] + 3, p);
                p[3] = 255;
            }
        }
        return out;
    }
    const int rowBytes = bits == 24 ? 3 * width : bits == 16 ? 2 * width : 0;
    const int pixelBytes = bits == 24 ? 3 : bits == 16 ? 2 : 4;
    const bool easy = bits == 24 || (bits == 32 && masks[2] == 0xFF && masks[1] == 0xFF00 && masks[0] == 0xFF0000 &&
                                     masks[3] == 0xFF000000);
    int shift[4] = {}, count[4] = {};
    if (!easy) {
        if (!masks[0] || !masks[1] || !masks[2]) damaged("bad masks");
        for (int c = 0; c < 4; ++c) {
            shift[c] = static_cast<int>(std::bit_width(masks[c])) - 8;   // the top bit's place, less 7
            count[c] = std::popcount(masks[c]);
            if (count[c] > 8) damaged("bad masks");
        }
    }
    uint32_t alphaSeen = allAlphaZero ? 0 : 255;
    for (int row = 0; row < height; ++row) {
        const size_t at =
            static_cast<size_t>(offset) + static_cast<size_t>(row) * (width * pixelBytes + (-rowBytes & 3));
        uint8_t* p = rowOut(row);
        for (int x = 0; x < width; ++x, p += 4) {
            const size_t pixel = at + static_cast<size_t>(x) * pixelBytes;
            if (easy) {
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(byte(pixel + 2 - c));
                p[3] = bits == 32 ? static_cast<uint8_t>(byte(pixel + 3)) : 255;
            } else {
                const uint32_t v = bits == 16 ? word(pixel) : dword(pixel);
                for (int c = 0; c < 3; ++c) p[c] = widened(v & masks[c], shift[c], count[c]);
                p[3] = masks[3] ? widened(v & masks[3], shift[3], count[3]) : 255;
            }
            alphaSeen |= p[3];
        }
    }
    if (alphaSeen == 0)
        for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
    return out;
}

// A BMP in RLE8 or RLE4, transparent where its runs skip pixels.
formats::Image decodeRle(ByteView f, const BmpHeader& h) {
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
            formats::refuse({"truncated BMP: its RLE data ends at row ", Thousands(row), " of ", Thousands(height)});
        };
        while (row < height) {
            if (at + 2 > f.size()) truncated();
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
                if (at + 2 > f.size()) truncated();
                x += f[at];
                row += f[at + 1];
                at += 2;
            } else {   // `value` literal pixels, padded to a whole word
                const size_t bytes = four ? (value + 1) / 2 : value;
                if (at + bytes > f.size()) truncated();
                for (unsigned i = 0; i < value; ++i)
                    put(four ? (i & 1 ? f[at + i / 2] & 15 : f[at + i / 2] >> 4) : f[at + i]);
                at += bytes + (bytes & 1);
            }
            if (x > width) x = width;
        }
    }
    return picture;
}

// An uncompressed BMP must hold every row its header declares: its reader
// would read zeros past the end.
void checkRows(ByteView f, const BmpHeader& h) {
    const uint64_t stride = (static_cast<uint64_t>(h.width) * h.bitsPerPixel + 31) / 32 * 4;
    const uint64_t lastRow = (static_cast<uint64_t>(h.width) * h.bitsPerPixel + 7) / 8;
    const uint64_t need = stride * (h.height - 1) + lastRow;
    const uint64_t have = f.size() > h.pixelOffset ? f.size() - h.pixelOffset : 0;
    if (have < need) {
        formats::refuse({"truncated BMP: it holds ", Thousands(static_cast<int64_t>(have)), " of the ",
                         Thousands(static_cast<int64_t>(need)), " bytes its ", Thousands(h.width), " × ",
                         Thousands(h.height), " pixels need"});
    }
}

}   // namespace

PictureSize bmpDeclaredSize(ByteView f) {
    if (little32(f, 14) == 12) return {little16(f, 18), static_cast<int16_t>(little16(f, 20))};
    return {static_cast<int32_t>(little32(f, 18)), static_cast<int32_t>(little32(f, 22))};
}

formats::Image decodeBmp(ByteView f) {
    const BmpHeader header = readBmpHeader(f);
    if (header.compression == BmpHeader::rle4 || header.compression == BmpHeader::rle8) return decodeRle(f, header);
    checkRows(f, header);
    checkDecodable(f, "BMP", {header.width, header.height});
    return decodeUncompressed(f, header);
}

}   // namespace maker
