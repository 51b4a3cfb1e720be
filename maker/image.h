// The picture files the maker reads, each into an RGBA formats::Image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/image.h"

namespace maker {

using ByteView = std::span<const uint8_t>;

// Pictures larger than this are refused before any pixel is decoded: at four
// bytes a pixel the decoded picture stays within 160 MB.
inline constexpr int maxPictureSide = 20000;
inline constexpr int64_t maxPicturePixels = 40'000'000;
// Picture files larger than this are refused unread.
inline constexpr size_t maxPictureFileBytes = size_t{256} << 20;
// What decoding may hold at its peak, the file included: three times the
// declared picture's RGBA size and this much besides, and never more than
// maxDecodeBytes. A picture that would need more is refused.
inline constexpr size_t decodeSlackBytes = size_t{64} << 20;
inline constexpr size_t maxDecodeBytes = size_t{512} << 20;

// The most decoding steps a JPEG may ask, counted as checkJpeg walks its
// coded data: one for each 8 x 8 block of each scan, each Huffman code and
// each bit that refines a coefficient. A step costs the check and a decoder
// together some 10 to 20 ns, so that no JPEG takes much more than 2 seconds;
// a 6000 x 4000 photo of 1.3 MB takes 4 million steps, 7000 x 5000 pixels of
// noise saved at quality 95 (27 MB) 34 million.
inline constexpr int64_t maxJpegSteps = 100'000'000;

// What a file is, from its first bytes.
enum class PictureFormat { png, jpeg, gif, bmp, pcx, webp, avif, heic, other };

// What identifyPicture tells of a file: its format, or `other` with `what`
// the line it is refused with, saying what it is instead: "not a picture: an
// empty file", "a TIFF picture, which torpak-make does not read", "not a
// picture: a text file", "not a picture: it begins 00 11 22 33". Anything
// that is not a picture at all is told with "not a picture".
struct PictureKind {
    PictureFormat format = PictureFormat::other;
    std::string what;
};
PictureKind identifyPicture(ByteView file);

// The format's name as the refusals give it: "PNG", "JPEG", "GIF", "BMP",
// "PCX", "WebP", "AVIF", "HEIC"; "" for `other`.
std::string_view formatName(PictureFormat format);

// A picture file in memory: PNG, JPEG (turned as its EXIF orientation says),
// GIF (its first frame), BMP (RLE4 and RLE8 too) or PCX (8-bit with its
// palette, or 24-bit). WebP, AVIF and HEIC are named but refused here: they
// are read by readPicture (maker/native_readers.h). Refused (formats::Refusal,
// naming no file) when it cannot be read: what the file is instead,
// "truncated ...", "damaged ...", or a size over the limits, checked from the
// header before any pixel is decoded.
formats::Image decodePicture(ByteView file);

// PCX alone: 8 bits per pixel in one plane with the 256-colour trailer, or
// 8 bits in three planes (24-bit colour).
formats::Image decodePcx(ByteView file);

// Whether the limits above allow width x height.
bool sizeAllowed(int64_t width, int64_t height);
// Refuses width x height unless they do, stating the rule: "20,000 × 20,000
// is 400 million pixels; the limit is 40 million", "30,000 × 100 pixels: at
// most 20,000 on a side".
void checkSize(int64_t width, int64_t height);

// `n` with thousands separators (20,000) as a piece of a message, written
// where it stands, with no string of its own: message({"holds ",
// Thousands(n), " bytes"}). It lasts as long as the expression it stands in.
class Thousands : public std::string_view {
public:
    explicit Thousands(int64_t n);
    Thousands(const Thousands&) = delete;
    Thousands& operator=(const Thousands&) = delete;

private:
    char text_[27];   // a sign, 19 digits and 6 commas
};

// How much of a file's start checkPictureFile needs to see.
inline constexpr size_t pictureHeadBytes = 65536;
// Refuses a file of `fileBytes` bytes that begins with `head` (its first
// pictureHeadBytes, or all of it) unless it may be read whole: not when its
// first bytes say it is no picture the maker reads, or one over the size
// limits, or when it is larger than the picture its header declares can
// need (its pixels' RGBA size and 48 MB, within what decoding may hold), so
// that the file itself never takes the memory. The refusal is decodePicture's.
void checkPictureFile(ByteView head, uint64_t fileBytes);

// The most a decoder of a width x height picture read from `fileBytes`
// bytes may allocate besides the file (0: not even the picture itself).
size_t decodeBudget(int64_t width, int64_t height, size_t fileBytes);

}   // namespace maker
