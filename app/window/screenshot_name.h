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

// How writing the file under one name went.
enum class Written { done, nameTaken, failed };

// PrintScreen's file under the first free name in `directory`, never over
// anything: `taken(path)` says whether anything at all is at a name, and
// `write(path, error)` writes the file there (refusing a name that exists)
// and says how it went, with the reason in `error` when it failed. A name
// taken between the look and the write is passed over.
template <class Taken, class Write>
SavedScreenshot saveUnderFirstFreeName(const std::filesystem::path& directory, Taken taken, Write write) {
    SavedScreenshot result;
    for (int n = 1; n <= lastScreenshotNumber; ++n) {
        const std::filesystem::path target = directory / screenshotName(n);
        if (taken(target)) continue;
        const Written written = write(target, result.error);
        if (written == Written::nameTaken) continue;
        result.saved = written == Written::done;
        if (result.saved) result.path = target;
        return result;
    }
    result.error = "every name up to " + screenshotName(lastScreenshotNumber) + " is taken in " +
                   reinterpret_cast<const char*>(directory.u8string().c_str());
    return result;
}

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
