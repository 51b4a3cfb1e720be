// PrintScreen's picture: the refresh on the screen, saved as a PNG under the
// next free name (torpak-0001.png, torpak-0002.png, ...) in a directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace torpak::window {

struct SavedScreenshot {
    bool saved = false;
    std::filesystem::path path;   // the file written
    std::string error;            // why not, when not saved
};

// `rgb` is a refresh as Refresh::toRgb gives it: 320 x 400 words 0xRRGGBB.
// The PNG has 320 x 200 pixels, the first scan of each row, and a pixel
// aspect of 5:6 (pHYs) so that viewers that honour it show the monitor's 4:3.
// Written to a temporary file first; an existing file is never replaced
// (formats/files.h, exclusive).
SavedScreenshot saveScreenshot(const uint32_t* rgb, const std::filesystem::path& directory);

// The PNG itself; throws formats::FormatError.
std::vector<uint8_t> encodeScreenshotPng(const uint32_t* rgb);

}   // namespace torpak::window
