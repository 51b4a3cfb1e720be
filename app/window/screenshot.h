// PrintScreen's picture: the refresh on the screen, or the text screen,
// saved as a PNG under the next free name (torpak-0001.png, torpak-0002.png,
// ...) in a directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window/screenshot_name.h"
#include "platform/host/monitor.h"

namespace torpak::window {

// `rgb` is a refresh as Refresh::toRgb gives it: 320 x 400 words 0xRRGGBB.
// The PNG has 320 x 200 pixels, the first scan of each row, and a pixel
// aspect of 5:6 (pHYs) so that viewers that honour it show the monitor's 4:3.
// Written to a temporary file first; an existing file is never replaced
// (formats/files.h, exclusive).
SavedScreenshot saveScreenshot(const uint32_t* rgb, const std::filesystem::path& directory);

// The text screen as the VGA shows it, 720 x 400 dots (screen/), with the
// pixel aspect of 20:27 that puts them on a 4:3 monitor.
SavedScreenshot saveScreenshot(const vpc::TextScreen& text, const std::filesystem::path& directory);

}   // namespace torpak::window
