// PrintScreen's picture on Windows: the refresh on the screen as a PNG that
// Windows' own imaging component (WIC) encodes, under the next free name
// (app/window/screenshot_name.h) in the directory torpak started in, or the
// user's Pictures folder when that one cannot be written.
#pragma once

#include <cstdint>

#include "app/window/screenshot_name.h"

namespace torpak::windows {

// `rgb` is a refresh as Refresh::toRgb gives it: 320 x 400 words 0xRRGGBB.
// Written to a temporary file first and renamed; an existing file is never replaced.
window::SavedScreenshot saveScreenshotPng(const uint32_t* rgb);

}   // namespace torpak::windows
