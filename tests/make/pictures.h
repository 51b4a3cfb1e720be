// Pictures of our own making for the maker's tests and the README: generated,
// the same on every machine.
#pragma once

#include <string>
#include <vector>

#include "maker/image.h"

namespace maketest {

// Black to white, left to right.
maker::RgbaImage greyGradient(int width, int height);
// Hue around the circle left to right, from full colour at the top to dark.
maker::RgbaImage colourGradient(int width, int height);
// A landscape at sunset: sky, sun, hills in layered noise, a lake.
maker::RgbaImage photoLike(int width, int height);
// A coloured disc that fades out to full transparency at its edge.
maker::RgbaImage translucentDisc(int width, int height);

// As files.
std::vector<uint8_t> encodePng(const maker::RgbaImage& image);
std::vector<uint8_t> encodeBmp(const maker::RgbaImage& image);
std::vector<uint8_t> encodeJpeg(const maker::RgbaImage& image);   // quality 92
// An 8-bit PCX with its own palette (not the VGA's): `image`'s colours, at
// most 256 of them.
std::vector<uint8_t> encodePcx8(const maker::RgbaImage& image);
// A run-length coded BMP, `bits` 8 (RLE8) or 4 (RLE4), with its own palette:
// `image`'s colours, at most 256 or 16. Runs of a colour (of two alternating
// ones in RLE4) as runs, the rest in literal stretches.
std::vector<uint8_t> encodeBmpRle(const maker::RgbaImage& image, int bits);
// `jpeg` with an EXIF segment after its start marker saying `orientation`,
// in big- or little-endian TIFF order.
std::vector<uint8_t> withExifOrientation(const std::vector<uint8_t>& jpeg, int orientation, bool bigEndian);
// A PNG whose header says width x height (8-bit RGBA) and whose one IDAT
// inflates to `inflatedBytes` of zeros: a decompression bomb.
std::vector<uint8_t> pngBomb(uint32_t width, uint32_t height, uint64_t inflatedBytes);

}   // namespace maketest
