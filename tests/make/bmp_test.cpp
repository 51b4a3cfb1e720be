// The maker's BMP reader against stb_image's, which it stands in for: over
// headers of every size, bit depths, compressions, masks, palettes and
// offsets, the same pixels, or the same refusal in stb_image's words. Cases
// where stb_image reads a palette entry it never filled are left out (it
// gives whatever its stack held).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/error.h"
#include "maker/image.h"
#include "tests/make/pictures.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_BMP
// Must stand before the include, since stb_image sets its own limit only when none is defined;
// with the maker's limit both readers refuse the same sizes.
#define STBI_MAX_DIMENSIONS maker::maxPictureSide   // as the maker had it
#include <stb/stb_image.h>

namespace {

// One test file's description, which write() turns into bytes. The fields are independent, so they
// can contradict each other, and the defaults describe a plain 5 x 3 picture in 24 bits.
struct Bmp {
    int headerBytes = 40, bits = 24, planes = 1, width = 5, height = 3;
    uint32_t compression = 0;
    bool topDown = false;
    uint32_t masks[4] = {};    // in the header (108, 124) or after it (40, 56 with bit fields)
    int paletteEntries = 0;    // written
    // A positive delta leaves filler before the pixels; a negative one cuts the end off the
    // palette or header already written.
    int offsetDelta = 0;       // the pixels' offset from where they would follow
    int indexLimit = 256;      // palette indices written stay below this
    bool clearAlpha = false;   // every fourth byte of the pixels 0
};

// Builds the file front to back. Palette, pixels and header bytes without a field of their own
// come from `random`, so each call also moves the caller's sequence on.
std::vector<uint8_t> write(const Bmp& b, std::mt19937& random) {
    std::vector<uint8_t> f;
    // Appends the low `bytes` bytes of `v`, lowest first, as BMP stores numbers. A negative height
    // survives the narrowing: -3 in two bytes becomes FD FF.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const bool core = b.headerBytes == 12;
    const bool fieldsAfter = (b.headerBytes == 40 || b.headerBytes == 56) && b.compression == 3;
    // Where the pixels start with no delta. A 40-byte header with 256 colours gives 14 + 40 + 256
    // * 4 = 1078; the 12-byte header has three-byte entries, without the fourth byte.
    const int natural = 14 + b.headerBytes + (fieldsAfter ? 12 : 0) + b.paletteEntries * (core ? 3 : 4);
    put('B' | 'M' << 8, 2);
    put(0, 4);
    put(0, 4);
    put(static_cast<uint32_t>(natural + b.offsetDelta), 4);
    put(static_cast<uint32_t>(b.headerBytes), 4);
    if (core) {
        put(static_cast<uint32_t>(b.width), 2);
        put(static_cast<uint32_t>(b.topDown ? -b.height : b.height), 2);
        put(static_cast<uint32_t>(b.planes), 2);
        put(static_cast<uint32_t>(b.bits), 2);
    } else {
        put(static_cast<uint32_t>(b.width), 4);
        put(static_cast<uint32_t>(b.topDown ? -b.height : b.height), 4);
        put(static_cast<uint32_t>(b.planes), 2);
        put(static_cast<uint32_t>(b.bits), 2);
        put(b.compression, 4);
        put(0, 4);   // image size
        put(0, 4);   // resolution
        put(0, 4);
        put(static_cast<uint32_t>(b.paletteEntries), 4);   // colours used
        put(0, 4);
        // The fields so far fill 40 bytes. Headers of 56 and up take all four masks next, and
        // random bytes then fill the header to its stated size; a 52-byte header gets random bytes
        // where its masks would be.
        if (b.headerBytes >= 56)
            for (uint32_t m : b.masks) put(m, 4);
        while (f.size() < 14u + b.headerBytes) f.push_back(static_cast<uint8_t>(random()));
        // Three masks only, without alpha. A 56-byte header with bit fields thus carries its masks
        // twice, inside and after, and `natural` counts the 12 extra bytes.
        if (fieldsAfter)
            for (int c = 0; c < 3; ++c) put(b.masks[c], 4);
    }
    for (int i = 0; i < b.paletteEntries * (core ? 3 : 4); ++i) f.push_back(static_cast<uint8_t>(random()));
    // Makes the file end exactly at the offset the header states, padding with 0x5A or cutting, so
    // the pixels appended next start there.
    f.resize(static_cast<size_t>(natural + b.offsetDelta), 0x5A);
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    const size_t stride = (static_cast<size_t>(b.width) * b.bits + 31) / 32 * 4;
    // The 8 bytes past the last row mean that even a depth of 0, whose stride is 0, has something
    // after its header.
    for (size_t i = 0; i < stride * b.height + 8; ++i) {
        uint8_t v = static_cast<uint8_t>(random());
        if (b.bits == 8) v = static_cast<uint8_t>(v % b.indexLimit);
        // Each half of the byte is an index of its own and is limited separately: with a limit of
        // 5, 0xB7 becomes 0x12 (11 % 5 = 1, 7 % 5 = 2).
        if (b.bits == 4) v = static_cast<uint8_t>((v >> 4) % b.indexLimit << 4 | (v & 15) % b.indexLimit);
        // With two colours any bit is a valid index; with one, only 0 is.
        if (b.bits == 1 && b.indexLimit < 2) v = 0;
        // In 32-bit pixels this is the highest byte, where several mask sets have their alpha.
        // stb_image makes a picture opaque when all its alpha is 0, and this reaches that case.
        if (b.clearAlpha && i % 4 == 3) v = 0;
        f.push_back(v);
    }
    return f;
}

TEST(BmpReader, ReadsAndRefusesAsStbImageDoes) {
    // A fixed seed gives the same files on every run. Adding or reordering a draw below changes
    // all the cases after it.
    std::mt19937 random(320200);
    const int headers[] = {12, 16, 40, 52, 56, 64, 108, 124};
    const int depths[] = {1, 4, 8, 16, 24, 32, 0, 2, 48};
    const uint32_t compressions[] = {0, 3, 6, 0x80000000u};
    // Red, green, blue and alpha. Besides the usual 5-6-5, 5-5-5-1 and 8-bit layouts there are
    // channels of 2, 3, 6 and 12 bits, masks with gaps shared by all three colours, and single
    // bits.
    const uint32_t maskSets[][4] = {{0, 0, 0, 0},
                                    {0xF800, 0x7E0, 0x1F, 0},
                                    {0x7C00, 0x3E0, 0x1F, 0x8000},
                                    {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                                    {0xFF0000, 0xFF00, 0xFF, 0},
                                    {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
                                    {0x3F0000, 0xC000, 0x7, 0x300},
                                    {0xFFF00000, 0xFF00, 0xFF, 0},
                                    {0xF0F0, 0xF0F0, 0xF0F0, 0},
                                    {0x1, 0x2, 0x4, 0x8}};
    int compared = 0, read = 0;
    for (int header : headers)
        for (int bits : depths)
            for (uint32_t compression : compressions)
                for (const auto& masks : maskSets)
                    for (int trial = 0; trial < 3; ++trial) {
                        Bmp b;
                        b.headerBytes = header;
                        b.bits = bits;
                        b.compression = compression;
                        std::memcpy(b.masks, masks, sizeof b.masks);
                        // Up to 9 pixels, so that a row of 1-bit pixels can run into a second byte
                        // and the padding varies.
                        b.width = 1 + static_cast<int>(random() % 9);
                        b.height = 1 + static_cast<int>(random() % 4);
                        b.topDown = random() % 4 == 0;
                        b.planes = random() % 16 == 0 ? 2 : 1;
                        b.clearAlpha = random() % 3 == 0;
                        const bool paletted = bits > 0 && bits <= 8;
                        b.paletteEntries = paletted ? 1 << bits : 0;
                        // A shortened palette lowers the index limit with it, so no pixel names an
                        // entry that was not written.
                        if (paletted && random() % 3 == 0) b.indexLimit = b.paletteEntries = 1 + random() % (1 << bits);
                        const int deltas[] = {0, 0, 0, 4, 8, 1, -2, 1200};
                        b.offsetDelta = deltas[random() % 8];
                        // stb_image fills only the entries its offset makes room for, and none for a
                        // negative count: what it shows of the others is undefined.
                        const bool core = header == 12;
                        if (paletted) {
                            const int entry = core ? 3 : 4;
                            const int offset = 14 + header + b.paletteEntries * entry + b.offsetDelta;
                            // The entry count as stb_image derives it from the offset, not from
                            // the header's colour count. With a 40-byte header and 5 colours the
                            // offset is 74 and 20 >> 2 gives 5, which is enough; a delta of -2
                            // gives 18 >> 2 = 4, and the case is left out. For the 12-byte header
                            // it subtracts 38 although the palette starts at 26, so it counts four
                            // entries fewer.
                            const int filled = core ? (offset - 38) / 3 : (offset - 14 - header) >> 2;
                            if (filled < 0 || (filled < b.indexLimit && filled > 0)) continue;
                            if (filled == 0 && offset == 14 + header) continue;
                        }
                        const std::vector<uint8_t> file = write(b, random);
                        // What stb_image refuses and the maker reads, as BmpVersions compares.
                        const bool paletteless = header == 12 ? bits >= 24 : bits >= 16;
                        if (header == 16 || header == 52 || header == 64 || compression == 6 ||
                            (header == 56 && compression == 3) || (paletteless && b.offsetDelta > 0))
                            continue;

                        formats::Image mine;
                        std::string problem;
                        try {
                            mine = maker::decodePicture(file);
                        } catch (const formats::Refusal& refusal) {
                            problem = refusal.what();
                        }
                        const bool ok = problem.empty();
                        const std::string prefix = "truncated or damaged BMP (";
                        // rfind from position 0 matches only at the start. These refusals have the
                        // maker's own wording, so there is nothing of stb_image's to compare, and
                        // they are not counted.
                        if (!ok && problem.rfind(prefix, 0) != 0) continue;   // refused before the pixels are read
                        int w = 0, h = 0, channels = 0;
                        // Asking for 4 channels gives RGBA whatever the file holds, the layout of
                        // the maker's pixels; `channels` gets the file's own count and is not
                        // compared.
                        stbi_uc* theirs =
                            stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 4);
                        const std::string what = "header " + std::to_string(header) + ", " + std::to_string(bits) +
                                                 " bits, compression " + std::to_string(compression) + ", masks " +
                                                 std::to_string(masks[0]) + ", " + std::to_string(b.width) + " x " +
                                                 std::to_string(b.height) + (b.topDown ? " top down" : "") +
                                                 ", offset " + std::to_string(b.offsetDelta) + ", planes " +
                                                 std::to_string(b.planes);
                        ++compared;
                        if (!theirs) {
                            EXPECT_FALSE(ok) << what;
                            // The reason has to be read before the next load, as stb_image keeps
                            // only the latest. The maker wraps the same words in its prefix and a
                            // closing bracket.
                            EXPECT_EQ(problem, prefix + stbi_failure_reason() + ")") << what;
                            continue;
                        }
                        ++read;
                        EXPECT_TRUE(ok) << what << ": " << problem;
                        if (ok) {
                            ASSERT_EQ(mine.width, w) << what;
                            ASSERT_EQ(mine.height, h) << what;
                            EXPECT_EQ(std::vector<uint8_t>(theirs, theirs + static_cast<size_t>(w) * h * 4),
                                      mine.pixels)
                                << what;
                        }
                        stbi_image_free(theirs);
                    }
    // Both ways, many of each.
    EXPECT_GT(read, 300);
    EXPECT_GT(compared - read, 300);
}

}   // namespace

namespace {

// A BMP of `image` with a header of `headerBytes` (12 to 124) in 24-bit
// colour, or in 32 bits of bit fields (BI_BITFIELDS or BI_ALPHABITFIELDS
// as `compression` says, the masks where the header's version puts them).
std::vector<uint8_t> bmpOf(const formats::Image& image, int headerBytes, int bits, uint32_t compression) {
    std::vector<uint8_t> f;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Read as a little-endian number, the bytes B, G, R, A written below are 0xAARRGGBB, which
    // these masks take apart.
    static constexpr uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // Only the 40-byte header has its masks behind it: three (12 bytes) for compression 3, four
    // (16 bytes) with alpha for 6. The pixel offset must include them.
    const int after = headerBytes == 40 && compression == 3 ? 12 : headerBytes == 40 && compression == 6 ? 16 : 0;
    put('B' | 'M' << 8, 2);
    put(0, 4);
    put(0, 4);
    put(static_cast<uint32_t>(14 + headerBytes + after), 4);
    put(static_cast<uint32_t>(headerBytes), 4);
    if (headerBytes == 12) {
        put(static_cast<uint32_t>(image.width), 2);
        put(static_cast<uint32_t>(image.height), 2);
        put(1, 2);
        put(static_cast<uint32_t>(bits), 2);
    } else {
        put(static_cast<uint32_t>(image.width), 4);
        put(static_cast<uint32_t>(image.height), 4);
        put(1, 2);
        put(static_cast<uint32_t>(bits), 2);
        // A 16-byte header ends with the bit depth, so a compression field would already be read
        // as pixels.
        if (headerBytes > 16) put(compression, 4);
        while (f.size() < 54 && f.size() < 14u + headerBytes) f.push_back(0);
        // Writes as many masks as the header has room for: 52 bytes hold three, so no alpha, and
        // 56 hold all four. The 64-byte header has other fields here and gets zeros.
        for (int c = 0; c < 4 && f.size() + 4 <= 14u + headerBytes; ++c)
            put(headerBytes >= 52 && headerBytes != 64 ? masks[c] : 0, 4);
        while (f.size() < 14u + headerBytes) f.push_back(0);
        for (int c = 0; c < after / 4; ++c) put(masks[c], 4);
    }
    // The height is written positive, which means the bottom row comes first.
    for (int y = image.height - 1; y >= 0; --y) {
        const size_t start = f.size();
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = image.pixel(x, y);
            f.insert(f.end(), {p[2], p[1], p[0]});
            if (bits == 32) f.push_back(p[3]);
        }
        while ((f.size() - start) % 4) f.push_back(0);
    }
    return f;
}

// Every version of the header, and bit fields with and without alpha: the
// picture as it was written.
TEST(BmpVersions, EachReadAsWritten) {
    // At 7 pixels a 24-bit row is 21 bytes and needs 3 of padding, so a wrong stride would show.
    const formats::Image photo = maketest::photoLike(7, 5), disc = maketest::translucentDisc(7, 5);
    // What a file without an alpha mask should give: the disc's colours unchanged, even where it
    // was transparent, with every alpha 255.
    formats::Image opaque = disc;
    for (size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    const struct {
        const char* name;
        int headerBytes, bits;
        uint32_t compression;
        // References to the pictures above, which outlive the table. `expected` differs from
        // `written` only where the header has no place for an alpha mask.
        const formats::Image& written;
        const formats::Image& expected;
    } cases[] = {
        {"OS/2 1.x", 12, 24, 0, photo, photo},
        {"OS/2 2.x, 16 bytes", 16, 24, 0, photo, photo},
        {"OS/2 2.x, 64 bytes", 64, 24, 0, photo, photo},
        {"OS/2 2.x, 24 bytes", 24, 24, 0, photo, photo},
        {"Windows 3", 40, 24, 0, photo, photo},
        {"Windows 3, bit fields", 40, 32, 3, disc, opaque},
        {"Windows 3, alpha bit fields", 40, 32, 6, disc, disc},
        {"Windows NT 4 (52 bytes), bit fields", 52, 32, 3, disc, opaque},
        {"Windows NT 4 (56 bytes), bit fields", 56, 32, 3, disc, disc},
        {"Windows 4", 108, 32, 3, disc, disc},
        {"Windows 5", 124, 32, 3, disc, disc},
        {"Windows 5, alpha bit fields", 124, 32, 6, disc, disc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(maker::decodePicture(bmpOf(c.written, c.headerBytes, c.bits, c.compression)) == c.expected);
    }
}

}   // namespace
