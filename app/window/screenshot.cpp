/*
 * Encodes the screen as a PNG wholly in memory, then writes those bytes under the first free
 * numbered name. Both public overloads pass through one template, and the screen's type picks the
 * encoder. A refusal while encoding returns before any name is tried; one while writing either
 * moves on to the next number or ends the search with its reason.
 */
#include "app/window/screenshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "app/window/screenshot_name.h"
#include "formats/error.h"
#include "formats/files.h"
#include "formats/png.h"
#include "pc/geometry.h"
#include "screen/screen_image.h"

namespace torpak::window {

namespace {

// Anything at all under the name, a dangling link included.
bool nameTaken(const std::filesystem::path& path) {
    struct stat info {};
    // lstat looks at a link itself, not its target. Errors other than ENOENT count as taken, so a
    // name that cannot be examined is skipped.
    return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// The PNGs of the two screens.
std::vector<uint8_t> encodeScreenshotPng(const uint32_t* refresh) {
    formats::Image shot(pc::screenWidth, pc::screenHeight, formats::Image::rgb);
    for (int y = 0; y < pc::screenHeight; ++y)
        for (int x = 0; x < pc::screenWidth; ++x) {
            const uint32_t c = screenshotPixel(refresh, x, y);
            uint8_t* p = shot.pixel(x, y);
            // The casts keep the low eight bits: 0x12AB34 gives 0x12, 0xAB, 0x34.
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
        }
    // At 4:3, 320 pixels across call for 240 down; over 200 rows each is 6/5 as tall as wide,
    // hence 6 across to 5 down.
    return formats::encodePng(
        shot, {.xPixelsPerUnit = screenshotXPixelsPerUnit, .yPixelsPerUnit = screenshotYPixelsPerUnit}, "screenshot");
}

std::vector<uint8_t> encodeScreenshotPng(const vpc::TextScreen& text) {
    formats::Image shot(vpc::textDotsWide, pc::scanLines, formats::Image::rgb);
    vpc::renderText(text, shot);
    // 720 x 400 dots on a 4:3 monitor: each 27/20 times as tall as wide.
    return formats::encodePng(shot, {.xPixelsPerUnit = 27, .yPixelsPerUnit = 20}, "screenshot");
}

// Both encoders must stand above this template: a plain pointer argument brings in no namespace to
// search later.
template <class Screen>
SavedScreenshot save(const Screen& screen, const std::filesystem::path& directory) {
    SavedScreenshot result;
    std::vector<uint8_t> png;
    try {
        png = encodeScreenshotPng(screen);
    } catch (const formats::Refusal& e) {
        result.error = e.what();
        return result;
    }
    return saveUnderFirstFreeName(directory, nameTaken, [&](const std::filesystem::path& target, std::string& error) {
        try {
            formats::WriteOptions options;
            options.mode = 0666;   // the usual permissions, less the umask
            // Covers the gap between the look at the name and the write.
            options.exclusive = true;
            formats::writeFileAtomically(target.string(), png, options);
            return Written::done;
        } catch (const formats::Refusal& e) {
            // A file that appeared meanwhile sends the same bytes to the next number; with the
            // name still free, the refusal had another cause and is reported.
            if (nameTaken(target)) return Written::nameTaken;
            error = e.what();
            return Written::failed;
        }
    });
}

}   // namespace

SavedScreenshot saveScreenshot(const uint32_t* refresh, const std::filesystem::path& directory) {
    return save(refresh, directory);
}

SavedScreenshot saveScreenshot(const vpc::TextScreen& text, const std::filesystem::path& directory) {
    return save(text, directory);
}

}   // namespace torpak::window
