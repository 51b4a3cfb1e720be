// The files the capture writes, read back with the formats' own decoders:
// every pixel exact, delays that add up to true time, loops for ever.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "app/capture/animation.h"
#include "app/capture/error.h"
#include "app/capture/png_file.h"
#include "platform/host/virtual_pc.h"
#include "tests/capture/support.h"

namespace {

using namespace capture;
using capture_test::ScratchDirectory;
using vpc::milliseconds;
using vpc::Picoseconds;

// A picture with `colours` distinct colours in vertical stripes, offset by `shift`.
vpc::Image stripes(int width, int height, int colours, int shift) {
    vpc::Image img(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t n = static_cast<uint32_t>((x + shift) % colours);
            const uint32_t c = n * 2654435761u >> 8;   // spread over the colour cube
            uint8_t* p = &img.rgb[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
        }
    return img;
}

TEST(Png, RoundTripIsExact) {
    ScratchDirectory dir;
    // Indexed at each bit depth, and RGB beyond 256 colours.
    for (int colours : {1, 2, 3, 16, 17, 256, 257, 5000}) {
        const vpc::Image img = stripes(97, 13, colours, 0);
        const auto path = dir.path() / ("p" + std::to_string(colours) + ".png");
        writePng(path, img);
        EXPECT_EQ(readPng(path), img) << colours << " colours";
    }
    EXPECT_EQ(dir.names().size(), 8u);   // no temporary files left
}

TEST(Png, UnreadableFilesAreNamed) {
    ScratchDirectory dir;
    const auto path = dir.path() / "bad.png";
    std::ofstream(path) << "not a png";
    try {
        readPng(path);
        FAIL();
    } catch (const CaptureError& e) {
        EXPECT_EQ(std::string(e.what()), path.string() + ": not a PNG file");
    }
    // A truncated PNG.
    const std::vector<uint8_t> whole = encodePng(stripes(50, 50, 300, 0));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), 200);
    EXPECT_THROW(readPng(path), CaptureError);
}

// --- GIF ------------------------------------------------------------------------

struct DecodedFrame {
    vpc::Image image;   // the canvas after the frame
    int delay = 0;      // hundredths of a second
};

std::vector<DecodedFrame> decodeGif(const std::filesystem::path& path, bool& loops) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    EXPECT_NE(gif, nullptr);
    std::vector<DecodedFrame> frames;
    if (!gif) return frames;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    vpc::Image canvas(gif->SWidth, gif->SHeight);
    loops = false;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        for (int e = 0; e < s.ExtensionBlockCount; ++e)
            if (s.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE && s.ExtensionBlocks[e].ByteCount == 11 &&
                std::memcmp(s.ExtensionBlocks[e].Bytes, "NETSCAPE2.0", 11) == 0)
                loops = true;
        GraphicsControlBlock gcb{};
        DGifSavedExtensionToGCB(gif, i, &gcb);
        EXPECT_EQ(gcb.DisposalMode, DISPOSE_DO_NOT);
        const ColorMapObject* map = s.ImageDesc.ColorMap ? s.ImageDesc.ColorMap : gif->SColorMap;
        for (int y = 0; y < s.ImageDesc.Height; ++y)
            for (int x = 0; x < s.ImageDesc.Width; ++x) {
                const int index = s.RasterBits[y * s.ImageDesc.Width + x];
                if (index == gcb.TransparentColor) continue;
                uint8_t* p =
                    &canvas.rgb[((static_cast<size_t>(y) + s.ImageDesc.Top) * canvas.width + x + s.ImageDesc.Left) * 3];
                p[0] = map->Colors[index].Red, p[1] = map->Colors[index].Green, p[2] = map->Colors[index].Blue;
            }
        frames.push_back({canvas, gcb.DelayTime});
    }
    DGifCloseFile(gif, &error);
    return frames;
}

TEST(Gif, FramesAreExactAndDelaysKeepTrueTime) {
    ScratchDirectory dir;
    const auto path = dir.path() / "a.gif";
    auto writer = makeGifWriter(path, 40, 30);
    // Frames every 14.268 ms (the refresh period): delays of 1 or 2 hundredths
    // that never drift from the frames' true times.
    std::vector<vpc::Image> images;
    const Picoseconds period = vpc::refreshTimePs;
    for (int i = 0; i < 40; ++i) {
        images.push_back(stripes(40, 30, 7, i / 2));   // every second frame repeats the one before
        writer->add(images.back(), i * period);
    }
    EXPECT_FALSE(std::filesystem::exists(path));   // nothing under the name before it is complete
    writer->finish(40 * period);
    bool loops = false;
    const auto frames = decodeGif(path, loops);
    EXPECT_TRUE(loops);
    ASSERT_EQ(frames.size(), 20u);
    int total = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].image, images[2 * k]) << "frame " << k;
        total += frames[k].delay;
        // The frame after this one appears at the hundredth nearest its true time.
        const double trueEnd = (2.0 * k + 2) * period / 1e10;
        EXPECT_NEAR(total, trueEnd, 0.5 + 1e-9) << "frame " << k;
    }
    EXPECT_EQ(writer->caveat(), "");
}

TEST(Gif, MoreThan256ColoursAreApproximatedAndSaidSo) {
    ScratchDirectory dir;
    const auto path = dir.path() / "many.gif";
    auto writer = makeGifWriter(path, 300, 2);
    writer->add(stripes(300, 2, 300, 0), 0);
    writer->finish(milliseconds(100));
    bool loops = false;
    const auto frames = decodeGif(path, loops);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].delay, 10);
    // The first 256 colours are kept; the other 44 columns show one of them.
    const vpc::Image original = stripes(300, 2, 300, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x) EXPECT_EQ(frames[0].image.rgbAt(x, y), original.rgbAt(x, y)) << x;
    EXPECT_EQ(writer->caveat(), path.string() +
                                    ": 1 frame had more than 256 colours; 88 pixels show the "
                                    "nearest of them (a .webp keeps every colour)");
}

// --- WebP -----------------------------------------------------------------------

TEST(Webp, FramesAreExactAndTimestampsKeepTrueTime) {
    ScratchDirectory dir;
    const auto path = dir.path() / "a.webp";
    auto writer = makeWebpWriter(path, 40, 30);
    std::vector<vpc::Image> images;
    const Picoseconds period = vpc::refreshTimePs;
    for (int i = 0; i < 30; ++i) {
        images.push_back(stripes(40, 30, 300, i));   // more colours than a GIF holds
        writer->add(images.back(), i * period);
    }
    writer->finish(30 * period);

    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    ASSERT_NE(decoder, nullptr);
    WebPAnimInfo info;
    ASSERT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
    EXPECT_EQ(info.loop_count, 0u);   // for ever
    EXPECT_EQ(info.frame_count, 30u);
    int k = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* rgba = nullptr;
        int timestamp = 0;   // when the frame ends
        ASSERT_TRUE(WebPAnimDecoderGetNext(decoder, &rgba, &timestamp));
        vpc::Image got(40, 30);
        for (size_t p = 0; p < 40 * 30; ++p)
            for (int c = 0; c < 3; ++c) got.rgb[p * 3 + c] = rgba[p * 4 + c];
        EXPECT_EQ(got, images[k]) << "frame " << k;
        EXPECT_NEAR(timestamp, (k + 1) * period / 1e9, 0.5 + 1e-9) << "frame " << k;
        ++k;
    }
    EXPECT_EQ(k, 30);
    WebPAnimDecoderDelete(decoder);
}

TEST(Animation, NoFramesIsAnErrorAndLeavesNoFile) {
    ScratchDirectory dir;
    for (const char* name : {"a.gif", "a.webp"}) {
        const auto path = dir.path() / name;
        auto writer = std::string(name).ends_with(".gif") ? makeGifWriter(path, 4, 4) : makeWebpWriter(path, 4, 4);
        EXPECT_THROW(writer->finish(milliseconds(100)), CaptureError) << name;
        writer.reset();
    }
    EXPECT_TRUE(dir.names().empty());
}

}   // namespace
