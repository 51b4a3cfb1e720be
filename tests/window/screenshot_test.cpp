// PrintScreen's PNG: the picture itself, the next free name, nothing
// overwritten and nothing left behind when it cannot be written.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/window/screenshot.h"
#include "pc/geometry.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = pc::screenWidth, L = pc::scanLines;

// What readPng found in a file. ok stays false until the pixels are fully decoded, so a test
// checks it before it looks at sizes or colours.
struct Png {
    bool ok = false;
    unsigned width = 0, height = 0;
    png_uint_32 xPerUnit = 0, yPerUnit = 0;
    std::vector<uint8_t> rgb;
};

// Reads the file twice: libpng's simplified API decodes the pixels but gives no access to the pHYs
// chunk, so a second pass with the full reader fetches that.
Png readPng(const fs::path& file) {
    Png result;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return result;
    // Set after the header is read, because that call fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it. RGB means 3 bytes a pixel: 320 x 200 gives 192000
    // bytes.
    image.format = PNG_FORMAT_RGB;
    result.width = image.width;
    result.height = image.height;
    result.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, which the index (y * W + x) * 3 in the
    // test relies on.
    result.ok = png_image_finish_read(&image, nullptr, result.rgb.data(), 0, nullptr) != 0;
    // The aspect chunk, read the long way.
    std::FILE* f = std::fopen(file.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero value. The reading is then
    // skipped, but the clean-up below still runs.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, f);
        png_read_info(png, info);
        int unit = 0;
        // The unit is read but not kept: only the ratio of the two densities matters to the test.
        png_get_pHYs(png, info, &result.xPerUnit, &result.yPerUnit, &unit);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return result;
}

// Every line its own colours; the second scan of each row differs from the first.
std::vector<uint32_t> refreshRgb() {
    std::vector<uint32_t> rgb(W * L);
    for (int l = 0; l < L; ++l)
        for (int x = 0; x < W; ++x) rgb[l * W + x] = static_cast<uint32_t>(x) << 16 | (l / 2) << 8 | (l % 2) * 0xFF;
    return rgb;
}

// Each test gets a fresh fixture and so its own directory, which is why numbering starts again at
// 0001 every time.
class Screenshot : public ::testing::Test {
protected:
    // Counts every entry directly in the directory, links and subdirectories too, so a forgotten
    // temporary file shows up as one too many.
    size_t files() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }
    // Must stay declared before dir: members are initialised in this order, and dir takes its path
    // from scratch.
    testsupport::ScratchDir scratch{"shot-test"};
    fs::path dir = scratch.path();
};

TEST_F(Screenshot, SavesTheFirstScanOfEachRowAtTheMonitorsAspect) {
    const std::vector<uint32_t> rgb = refreshRgb();
    const torpak::window::SavedScreenshot shot = torpak::window::saveScreenshot(rgb.data(), dir);
    ASSERT_TRUE(shot.saved) << shot.error;
    EXPECT_EQ(shot.path, dir / "torpak-0001.png");
    EXPECT_EQ(files(), 1u);   // no temporary file left behind
    const Png png = readPng(shot.path);
    ASSERT_TRUE(png.ok);
    ASSERT_EQ(png.width, 320u);
    ASSERT_EQ(png.height, 200u);
    // 320 x 200 pixels filling a 4:3 screen are 4/320 wide and 3/200 tall, a ratio of 5 to 6, so
    // there are 6 across for every 5 down. Cross-multiplying keeps the check in whole numbers.
    EXPECT_EQ(png.xPerUnit * 5, png.yPerUnit * 6);   // pixels 1.2 times as tall as wide
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t want = rgb[(2 * y) * W + x];
            const uint8_t* p = &png.rgb[(y * W + x) * 3];
            if (p[0] != (want >> 16 & 0xFF) || p[1] != (want >> 8 & 0xFF) || p[2] != (want & 0xFF)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(fs::status(shot.path).permissions() & fs::perms::others_read, fs::perms::others_read);
}

TEST_F(Screenshot, TakesTheNextFreeNameAndNeverOverwrites) {
    const std::vector<uint32_t> rgb = refreshRgb();
    for (const char* taken : {"torpak-0001.png", "torpak-0002.png", "torpak-0004.png"}) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the first screenshot is taken.
        std::ofstream(dir / taken) << "someone's file";
    }
    // A name taken by a link to nowhere (written through, it would make a file elsewhere) or a directory.
    fs::create_symlink(dir / "elsewhere.png", dir / "torpak-0005.png");
    fs::create_directory(dir / "torpak-0006.png");
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        const torpak::window::SavedScreenshot shot = torpak::window::saveScreenshot(rgb.data(), dir);
        ASSERT_TRUE(shot.saved) << shot.error;
        names.push_back(shot.path.filename().string());
    }
    // 3 is the first gap; after it 4, 5 and 6 are taken by a file, a link and a directory, so the
    // next two are 7 and 8.
    EXPECT_EQ(names, (std::vector<std::string>{"torpak-0003.png", "torpak-0007.png", "torpak-0008.png"}));
    for (const char* taken : {"torpak-0001.png", "torpak-0002.png", "torpak-0004.png"}) {
        std::ifstream in(dir / taken);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "someone's file") << taken;
    }
    // is_symlink looks at the link itself, while a link whose target does not exist would count as
    // absent for fs::exists.
    EXPECT_TRUE(fs::is_symlink(dir / "torpak-0005.png"));
    EXPECT_FALSE(fs::exists(dir / "elsewhere.png"));
    EXPECT_TRUE(fs::is_directory(dir / "torpak-0006.png"));
    // Three files, the link, the directory and three screenshots.
    EXPECT_EQ(files(), 8u);
}

TEST_F(Screenshot, ReportsAMissingDirectory) {
    const std::vector<uint32_t> rgb = refreshRgb();
    const torpak::window::SavedScreenshot shot = torpak::window::saveScreenshot(rgb.data(), dir / "gone");
    EXPECT_FALSE(shot.saved);
    EXPECT_NE(shot.error.find("gone"), std::string::npos) << shot.error;
    // The operating system's own reason has to reach the message, next to the path checked above.
    EXPECT_NE(shot.error.find("No such file"), std::string::npos) << shot.error;
}

}   // namespace
