// What PrintScreen's file is in every front end: its name, torpak-0001.png
// and on, its picture, 320 x 200 pixels of a 5:6 shape, and the line the
// front end prints about it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "pc/geometry.h"
#include "pc/program.h"

namespace torpak::window {

inline constexpr int lastScreenshotNumber = 99999;
// Mode 13h pixels are 1.2 times as tall as wide on a 4:3 monitor (a PNG's pHYs).
inline constexpr int screenshotXPixelsPerUnit = 6;
inline constexpr int screenshotYPixelsPerUnit = 5;

// The file name of screenshot number n (1..lastScreenshotNumber).
inline std::string screenshotName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "torpak-%04d.png", n);
    return name;
}

// Pixel (x, y) of the screenshot, 0xRRGGBB, from a refresh as Refresh::toRgb
// gives it (320 x 400 words): the first scan of its row.
inline uint32_t screenshotPixel(const uint32_t* refresh, int x, int y) {
    return refresh[static_cast<size_t>(2 * y) * pc::screenWidth + x];
}

struct SavedScreenshot {
    bool saved = false;
    std::filesystem::path path;   // the file written
    std::string error;            // why not, when not saved
};

// Tells on standard error where the screen went, or why it did not (the
// path in UTF-8).
inline void report(const SavedScreenshot& shot) {
    if (shot.saved)
        std::fprintf(stderr, TORPAK_PROGRAM_FILE_NAME ": screen saved as %s\n",
                     reinterpret_cast<const char*>(shot.path.u8string().c_str()));
    else
        std::fprintf(stderr, TORPAK_PROGRAM_FILE_NAME ": screen not saved: %s\n", shot.error.c_str());
}

}   // namespace torpak::window
