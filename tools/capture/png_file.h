// PNG files of capture images (formats/png.h does the encoding).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "screen/screen_image.h"

namespace capture {

// The image as a PNG: indexed when it has at most 256 colours, else RGB; exact either way.
std::vector<uint8_t> encodePng(const formats::Image& image);

class SizeLimit;

// encodePng, written whole or not at all; its bytes count against `limit`
// when one is given, before anything is written.
void writePng(const std::filesystem::path& path, const formats::Image& image, SizeLimit* limit = nullptr);

// Any PNG as 8-bit RGB; throws CaptureError naming the file when it is not a readable PNG.
formats::Image readPng(const std::filesystem::path& path);

}   // namespace capture
