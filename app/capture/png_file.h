// PNG files of capture images, through libpng.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/host/screen_image.h"

namespace capture {

// The image as a PNG: indexed colour when it has at most 256 colours (as a
// refresh nearly always has), else 8-bit RGB. Exact either way.
std::vector<uint8_t> encodePng(const vpc::Image& image);

// encodePng, written whole or not at all.
void writePng(const std::filesystem::path& path, const vpc::Image& image);

// Any 8-bit or 16-bit PNG as 8-bit RGB (alpha is dropped); throws
// CaptureError naming the file when it is not a readable PNG.
vpc::Image readPng(const std::filesystem::path& path);

}   // namespace capture
