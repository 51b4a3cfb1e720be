// The picture check at its edges: what the program's decoder can take.
#include <gtest/gtest.h>

#include "formats/error.h"
#include "formats/pcx.h"
#include "tests/pack/pictures.h"

namespace {

using packtest::pcxFile;
using packtest::plainLines;

// 64000 pixels in exactly `bytes` bytes of code: literals, then runs.
formats::Bytes streamOfLength(size_t bytes) {
    // L literals and R runs: L + 2R = bytes, L + (run pixels) = 64000.
    const size_t runs = 513;
    const size_t literals = bytes - 2 * runs;
    size_t runPixels = pc::screenPixels - literals;
    formats::Bytes stream;
    for (size_t i = 0; i < literals; ++i) stream.push_back(static_cast<uint8_t>(16 + i % 16));
    for (size_t i = 0; i < runs; ++i) {
        const size_t n = std::min<size_t>(63, runPixels - (runs - 1 - i));
        stream.push_back(static_cast<uint8_t>(0xC0 | n));
        stream.push_back(255);
        runPixels -= n;
    }
    EXPECT_EQ(runPixels, 0u);
    EXPECT_EQ(stream.size(), bytes);
    return stream;
}

TEST(PictureCheck, FindsThePartsOfAGoodFile) {
    const formats::Bytes file = pcxFile(plainLines(200));
    formats::PicturePixels pixels{};
    const formats::PcxLayout layout = formats::checkPicture(file, "p.pcx", &pixels);
    EXPECT_EQ(layout.fileBytes, file.size());
    EXPECT_EQ(layout.compressedOffset, 128u);
    EXPECT_EQ(layout.compressedBytes, 200u * 12);   // five runs of 63 and one of 5 a line
    EXPECT_EQ(layout.trailerOffset, 128u + 200 * 12);
    for (uint8_t p : pixels) ASSERT_EQ(p, 255);
}

TEST(PictureCheck, CountsUpToThe16BitLimit) {
    EXPECT_EQ(formats::checkPicture(pcxFile(streamOfLength(32766)), "p.pcx").compressedBytes, 32766u);
    try {
        formats::checkPicture(pcxFile(streamOfLength(32767)), "p.pcx");
        ADD_FAILURE() << "accepted";
    } catch (const formats::Refusal& e) {
        EXPECT_STREQ(e.what(),
                     "p.pcx: compressed data is 32767 bytes, needs at most 32766 (the decoder's 16-bit count)");
    }
}

TEST(PictureCheck, TakesWhatTheDecoderTakes) {
    // Runs across line ends and empty runs (C0h) decode the same way in the program.
    formats::Bytes stream;
    for (int i = 0; i < 1000; ++i) {   // 64 pixels a step: 63 + 1
        stream.insert(stream.end(), {0xFF, 0x10, 0xC0, 0x99, 0x11});
    }
    formats::PicturePixels pixels{};
    formats::checkPicture(pcxFile(stream), "p.pcx", &pixels);
    EXPECT_EQ(pixels[0], 0x10);
    EXPECT_EQ(pixels[62], 0x10);
    EXPECT_EQ(pixels[63], 0x11);
    EXPECT_EQ(pixels[63999], 0x11);
}

TEST(PictureCheck, EncoderWritesHighValuesAsRunsOfOne) {
    const uint8_t line[] = {0xC0, 0x3F, 0x3F, 0xFF, 0x00};
    formats::Bytes out;
    formats::encodeLine(line, 5, out);
    EXPECT_EQ(out, (formats::Bytes{0xC1, 0xC0, 0xC2, 0x3F, 0xC1, 0xFF, 0x00}));
    const std::vector<uint8_t> long_(130, 7);
    out.clear();
    formats::encodeLine(long_.data(), 130, out);
    EXPECT_EQ(out, (formats::Bytes{0xFF, 7, 0xFF, 7, 0xC4, 7}));
}

}   // namespace
