// Pictures of our own making for the maker's tests and the README: generated,
// the same on every machine.
#pragma once

#include <string>
#include <vector>

#include "maker/image.h"

namespace maketest {

// Black to white, left to right.
formats::Image greyGradient(int width, int height);
// Hue around the circle left to right, from full colour at the top to dark.
formats::Image colourGradient(int width, int height);
// A landscape at sunset: sky, sun, hills in layered noise, a lake.
formats::Image photoLike(int width, int height);
// A coloured disc that fades out to full transparency at its edge.
formats::Image translucentDisc(int width, int height);

// As files.
std::vector<uint8_t> encodePng(const formats::Image& image);
std::vector<uint8_t> encodeBmp(const formats::Image& image);
std::vector<uint8_t> encodeJpeg(const formats::Image& image);   // quality 92
// An 8-bit PCX with its own palette (not the VGA's): `image`'s colours, at
// most 256 of them.
std::vector<uint8_t> encodePcx8(const formats::Image& image);
// A run-length coded BMP, `bits` 8 (RLE8) or 4 (RLE4), with its own palette:
// `image`'s colours, at most 256 or 16. Runs of a colour (of two alternating
// ones in RLE4) as runs, the rest in literal stretches.
std::vector<uint8_t> encodeBmpRle(const formats::Image& image, int bits);
// `jpeg` with an EXIF segment after its start marker saying `orientation`,
// in big- or little-endian TIFF order.
std::vector<uint8_t> withExifOrientation(const std::vector<uint8_t>& jpeg, int orientation, bool bigEndian);
// A PNG whose header says width x height (8-bit RGBA) and whose one IDAT
// inflates to `inflatedBytes` of zeros: a decompression bomb.
std::vector<uint8_t> pngBomb(uint32_t width, uint32_t height, uint64_t inflatedBytes);

// Hostile files: headers that declare what their files do not hold.
// A PNG signature and header chunk that claims width x height, and no pixels.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height);
// A JPEG whose Huffman table claims 16 x 255 codes, behind `fill` fill bytes.
std::vector<uint8_t> jpegOverfullTable(int fill);
// A good PNG header, then a chunk that claims a gigabyte the file does not hold.
std::vector<uint8_t> pngChunkPastTheEnd();
// A 70-byte BMP whose header says 2000 x 20000 in 24-bit colour.
std::vector<uint8_t> bmpHeaderOnly();
// An RLE8 BMP of 20000 x 2000 whose data ends after ten lines.
std::vector<uint8_t> rleBmpCut();
// A 35-byte GIF whose only frame says 20000 x 2000 and holds one code.
std::vector<uint8_t> gifFrameHeaderOnly();
// A JPEG of a 6000 x 4000 frame header and no scan.
std::vector<uint8_t> jpegNoScan();
// A PCX header of 20000 x 2000 in 24-bit colour, and a few bytes.
std::vector<uint8_t> pcxHeaderOnly();
// `png` with a comment chunk of `bytes` before its end: a file far larger
// than its pixels need.
std::vector<uint8_t> withPngComment(const std::vector<uint8_t>& png, size_t bytes);
// A WebP whose extended header says a canvas of 10000 x 10000.
std::vector<uint8_t> webpLyingCanvas();

// JPEGs taken apart and put together again.
// The segments of `jpeg` after its start marker, each a scan with its coded
// data, up to its end marker.
std::vector<std::vector<uint8_t>> jpegSegments(const std::vector<uint8_t>& jpeg);
// `jpeg` with its last scan repeated `times` more times.
std::vector<uint8_t> jpegLastScanRepeated(const std::vector<uint8_t>& jpeg, int times);
// `jpeg` whose frame header claims width x height.
std::vector<uint8_t> jpegClaiming(std::vector<uint8_t> jpeg, int width, int height);
// `jpeg` cut after `fraction` of its bytes, an end marker put after the cut.
std::vector<uint8_t> jpegCutWithEnd(const std::vector<uint8_t>& jpeg, double fraction);
// `jpeg` with `count` stray bytes before its first quantisation table.
std::vector<uint8_t> jpegWithStrayBytes(const std::vector<uint8_t>& jpeg, int count);
// A progressive JPEG of width x height in full colour whose scans bring
// each coefficient's bits one at a time, with no coded data: valid headers
// asking far more decoding than they should.
std::vector<uint8_t> jpegManyScans(int width, int height);
// A valid 8 x 8 grey JPEG of 12-bit samples (extended sequential).
std::vector<uint8_t> jpeg12Bit();

}   // namespace maketest
