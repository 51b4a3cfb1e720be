// The files the capture writes, read back with the formats' own decoders:
// every pixel exact, delays that add up to true time, loops for ever.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include <unistd.h>

#include "formats/error.h"
#include "formats/png.h"
#include "formats/webp.h"
#include "platform/host/virtual_pc.h"
#include "tests/capture/support.h"
#include "tools/capture/output_file.h"
#include "tools/common/cli.h"

namespace {

using namespace capture;
using capture_test::readPng;
using capture_test::ScratchDirectory;
using vpc::milliseconds;
using vpc::Picoseconds;

// A picture with `colours` distinct colours in vertical stripes, offset by `shift`.
formats::Image stripes(int width, int height, int colours, int shift) {
    formats::Image img(width, height, formats::Image::rgb);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t n = static_cast<uint32_t>((x + shift) % colours);
            const uint32_t c = n * 2654435761u >> 8;   // spread over the colour cube
            uint8_t* p = &img.pixels[(static_cast<size_t>(y) * width + x) * 3];
            p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c);
        }
    return img;
}

TEST(Png, RoundTripIsExact) {
    ScratchDirectory dir;
    Outputs outputs;
    // Indexed at each bit depth, and RGB beyond 256 colours.
    for (int colours : {1, 2, 3, 16, 17, 256, 257, 5000}) {
        const formats::Image img = stripes(97, 13, colours, 0);
        const auto path = dir.path() / ("p" + std::to_string(colours) + ".png");
        writePng(path, img, outputs);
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
    } catch (const formats::Refusal& e) {
        EXPECT_EQ(std::string(e.what()), path.string() + ": not a PNG file");
    }
    // A truncated PNG.
    const std::vector<uint8_t> whole = formats::encodePng(stripes(50, 50, 300, 0));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), 200);
    EXPECT_THROW(readPng(path), formats::Refusal);
}

// The header's bit depth and colour type, and the pHYs chunk's two numbers (0 without one).
struct PngHeader {
    int depth = 0, colourType = 0;
    uint32_t xPerUnit = 0, yPerUnit = 0;
};

PngHeader headerOf(const std::vector<uint8_t>& png) {
    auto be32 = [&](size_t at) {
        return static_cast<uint32_t>(png.at(at)) << 24 | png.at(at + 1) << 16 | png.at(at + 2) << 8 | png.at(at + 3);
    };
    PngHeader h{png.at(24), png.at(25)};
    for (size_t at = 8; at + 8 <= png.size(); at += 12 + be32(at))
        if (std::memcmp(&png[at + 4], "pHYs", 4) == 0) h.xPerUnit = be32(at + 8), h.yPerUnit = be32(at + 12);
    return h;
}

TEST(Png, SmallestDepthThatHoldsThePaletteWithAndWithoutAspect) {
    struct Case {
        int colours, depth, colourType;
    };
    const Case cases[] = {{2, 1, 3}, {4, 2, 3}, {5, 4, 3}, {16, 4, 3}, {17, 8, 3}, {256, 8, 3}, {257, 8, 2}};
    for (const formats::PngOptions options : {formats::PngOptions{}, formats::PngOptions{6, 5}})
        for (const Case& c : cases) {
            const formats::Image img = stripes(260, 3, c.colours, 3);   // every colour in one row
            const std::vector<uint8_t> png = formats::encodePng(img, options);
            const PngHeader h = headerOf(png);
            const std::string what = std::to_string(c.colours) + " colours, pHYs " +
                                     std::to_string(options.xPixelsPerUnit) + ":" +
                                     std::to_string(options.yPixelsPerUnit);
            EXPECT_EQ(h.depth, c.depth) << what;
            EXPECT_EQ(h.colourType, c.colourType) << what;
            EXPECT_EQ(h.xPerUnit, options.xPixelsPerUnit) << what;
            EXPECT_EQ(h.yPerUnit, options.yPixelsPerUnit) << what;
            const formats::Image back = formats::decodePng(png, "x.png", 260);
            EXPECT_EQ(back.width, img.width) << what;
            EXPECT_EQ(back.pixels, img.pixels) << what;
        }
}

TEST(Png, ASideBeyondTheLimitIsRefusedBeforeDecoding) {
    const formats::Image img = stripes(65, 3, 4, 0);
    const std::vector<uint8_t> png = formats::encodePng(img);
    try {
        formats::decodePng(png, "big.png", 64);
        FAIL();
    } catch (const formats::Refusal& e) {
        EXPECT_EQ(std::string(e.what()), "big.png: 65 x 3 pixels, more than 64 a side");
    }
}

// --- GIF ------------------------------------------------------------------------

struct DecodedFrame {
    formats::Image image;   // the canvas after the frame
    int delay = 0;          // hundredths of a second
};

std::vector<DecodedFrame> decodeGif(const std::filesystem::path& path, bool& loops) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    EXPECT_NE(gif, nullptr);
    std::vector<DecodedFrame> frames;
    if (!gif) return frames;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    formats::Image canvas(gif->SWidth, gif->SHeight, formats::Image::rgb);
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
                uint8_t* p = canvas.pixel(x + s.ImageDesc.Left, y + s.ImageDesc.Top);
                p[0] = map->Colors[index].Red, p[1] = map->Colors[index].Green, p[2] = map->Colors[index].Blue;
            }
        frames.push_back({canvas, gcb.DelayTime});
    }
    DGifCloseFile(gif, &error);
    return frames;
}

TEST(Gif, FramesAreExactAndDelaysKeepTrueTime) {
    ScratchDirectory dir;
    Outputs outputs;
    const auto path = dir.path() / "a.gif";
    AnimationFile writer(path, 40, 30, outputs);
    // Frames every 14.268 ms (the refresh period): delays of 1 or 2 hundredths
    // that never drift from the frames' true times.
    std::vector<formats::Image> images;
    const Picoseconds period = vpc::refreshTimePs;
    for (int i = 0; i < 40; ++i) {
        images.push_back(stripes(40, 30, 7, i / 2));   // every second frame repeats the one before
        writer.add(images.back(), i * period);
    }
    EXPECT_FALSE(std::filesystem::exists(path));   // nothing under the name before it is complete
    writer.finish(40 * period);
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
    EXPECT_EQ(writer.encoder().caveat(), "");
}

TEST(Gif, MoreThan256ColoursAreApproximatedAndSaidSo) {
    ScratchDirectory dir;
    Outputs outputs;
    const auto path = dir.path() / "many.gif";
    AnimationFile writer(path, 300, 2, outputs);
    writer.add(stripes(300, 2, 300, 0), 0);
    writer.finish(milliseconds(100));
    bool loops = false;
    const auto frames = decodeGif(path, loops);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].delay, 10);
    // The first 256 colours are kept; the other 44 columns show one of them.
    const formats::Image original = stripes(300, 2, 300, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x) EXPECT_EQ(frames[0].image.rgbAt(x, y), original.rgbAt(x, y)) << x;
    EXPECT_EQ(writer.encoder().caveat(), path.string() +
                                             ": 1 frame had more than 256 colours; 88 pixels show the "
                                             "nearest of them (a .webp keeps every colour)");
}

// --- WebP -----------------------------------------------------------------------

// Each frame of a WebP animation as the canvas shows it, and when it ends (ms).
std::vector<DecodedFrame> decodeWebp(const std::filesystem::path& path, int& loopCount) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    EXPECT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    EXPECT_NE(decoder, nullptr) << path;
    std::vector<DecodedFrame> frames;
    if (!decoder) return frames;
    WebPAnimInfo info;
    EXPECT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
    loopCount = static_cast<int>(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* rgba = nullptr;
        int timestamp = 0;   // when the frame ends
        if (!WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) {
            ADD_FAILURE() << "frame " << frames.size() << " does not decode";
            break;
        }
        formats::Image got(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height),
                           formats::Image::rgb);
        for (size_t p = 0; p < got.pixels.size() / 3; ++p) {
            for (int c = 0; c < 3; ++c) got.pixels[p * 3 + c] = rgba[p * 4 + c];
            if (rgba[p * 4 + 3] != 0xFF) ADD_FAILURE() << "pixel " << p << " is not opaque";
        }
        frames.push_back({got, timestamp});
    }
    EXPECT_EQ(frames.size(), info.frame_count);
    WebPAnimDecoderDelete(decoder);
    return frames;
}

TEST(Webp, FramesAreExactAndTimestampsKeepTrueTime) {
    ScratchDirectory dir;
    Outputs outputs;
    const auto path = dir.path() / "a.webp";
    AnimationFile writer(path, 40, 30, outputs);
    std::vector<formats::Image> images;
    const Picoseconds period = vpc::refreshTimePs;
    for (int i = 0; i < 30; ++i) {
        images.push_back(stripes(40, 30, 300, i));   // more colours than a GIF holds
        writer.add(images.back(), i * period);
    }
    EXPECT_FALSE(std::filesystem::exists(path));   // nothing under the name before it is complete
    writer.finish(30 * period);
    int loopCount = -1;
    const auto frames = decodeWebp(path, loopCount);
    EXPECT_EQ(loopCount, 0);   // for ever
    ASSERT_EQ(frames.size(), 30u);
    for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k].image, images[k]) << "frame " << k;
        EXPECT_NEAR(frames[k].delay, (k + 1) * period / 1e9, 0.5 + 1e-9) << "frame " << k;
    }
}

// Frames that change in small places, at odd offsets, and one that returns
// to what the screen already shows: each format stores only what changed,
// and the picture it plays is exact every time.
TEST(Animation, SmallChangesAnywherePlayExactly) {
    const formats::Image base = stripes(41, 31, 200, 0);
    auto changed = [&](std::initializer_list<std::array<int, 4>> boxes) {   // x, y, w, h set to white
        formats::Image img = base;
        for (const auto& b : boxes)
            for (int y = b[1]; y < b[1] + b[3]; ++y)
                for (int x = b[0]; x < b[0] + b[2]; ++x) std::memset(&img.pixels[(y * 41 + x) * 3], 0xFF, 3);
        return img;
    };
    struct Step {
        formats::Image image;
        Picoseconds at;
    };
    const Picoseconds ms = milliseconds(1);
    const std::vector<Step> steps = {
        {base, 0},
        {changed({{7, 9, 3, 5}}), 100 * ms},                             // an odd corner
        {changed({{40, 30, 1, 1}}), 200 * ms},                           // the last pixel alone
        {changed({{0, 0, 1, 1}, {40, 30, 1, 1}}), 300 * ms},             // two far corners
        {changed({{5, 5, 2, 2}}), 400 * ms},                             // shown for no whole tick, then replaced by
        {changed({{0, 0, 1, 1}, {40, 30, 1, 1}}), 400 * ms + ms / 10},   // what the screen shows already
        {base, 500 * ms},
    };
    // What plays: the replaced frame never shows.
    const std::vector<size_t> shown = {0, 1, 2, 3, 5, 6};
    ScratchDirectory dir;
    Outputs outputs;
    for (const char* name : {"a.gif", "a.webp"}) {
        const bool gif = std::string(name).ends_with(".gif");
        const auto path = dir.path() / name;
        AnimationFile writer(path, 41, 31, outputs);
        for (const Step& s : steps) writer.add(s.image, s.at);
        writer.finish(600 * ms);
        EXPECT_EQ(writer.encoder().framesWritten(), shown.size()) << name;
        bool loops = false;
        int loopCount = -1;
        const auto frames = gif ? decodeGif(path, loops) : decodeWebp(path, loopCount);
        ASSERT_EQ(frames.size(), shown.size()) << name;
        for (size_t k = 0; k < shown.size(); ++k) {
            EXPECT_EQ(frames[k].image, steps[shown[k]].image) << name << " frame " << k;
            // GIF: each frame's delay in hundredths; WebP: when each frame ends, in ms.
            const int want = gif ? 10 : 100 * static_cast<int>(k + 1);
            EXPECT_EQ(frames[k].delay, want) << name << " frame " << k;
        }
        EXPECT_EQ(writer.encoder().caveat(), "") << name;
    }
}

TEST(Webp, APipeIsRefusedForTheSizeGoesInLast) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::FILE* out = fdopen(ends[1], "wb");
    ASSERT_NE(out, nullptr);
    try {
        formats::makeWebpEncoder(out, "pipe.webp", 4, 4);
        ADD_FAILURE() << "a pipe was taken";
    } catch (const formats::Refusal& e) {
        EXPECT_EQ(std::string(e.what()), "pipe.webp: WebP: the output must be a file that can be written out of order");
    }
    std::fclose(out);
    close(ends[0]);
}

TEST(Animation, NoFramesIsAnErrorAndLeavesNoFile) {
    ScratchDirectory dir;
    Outputs outputs;
    for (const char* name : {"a.gif", "a.webp"}) {
        const auto path = dir.path() / name;
        AnimationFile writer(path, 4, 4, outputs);
        try {
            writer.finish(milliseconds(100));
            ADD_FAILURE() << name << " finished";
        } catch (const formats::Refusal& e) {
            EXPECT_EQ(cli::statusOf(e), cli::exitCannotWrite) << name;
        }
    }
    EXPECT_TRUE(dir.names().empty());
}

}   // namespace
