// The maker's own picture readers, behind decodePicture (maker/image.h).
#pragma once

#include <cstdint>
#include <optional>

#include "formats/error.h"
#include "maker/image.h"

namespace maker {

// Fields of a file's header; the caller has checked that they lie inside it.
inline uint32_t little16(ByteView f, size_t at) {
    return f[at] | uint32_t{f[at + 1]} << 8;
}
inline uint32_t little32(ByteView f, size_t at) {
    return little16(f, at) | little16(f, at + 2) << 16;
}
inline uint32_t big16(ByteView f, size_t at) {
    return uint32_t{f[at]} << 8 | f[at + 1];
}
inline uint32_t big32(ByteView f, size_t at) {
    return big16(f, at) << 16 | big16(f, at + 2);
}

// A chunk's or a box's type (IEND, meta) as big32 reads it.
constexpr uint32_t fourCc(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint8_t(name[3]);
}

// A picture's size as its header declares it.
struct PictureSize {
    int64_t width = 0, height = 0;
};

// A BMP's width and height as its info header states them, the height
// below 0 for rows stored top first; `file` holds its first 26 bytes.
PictureSize bmpDeclaredSize(ByteView file);

// A BMP of any header (by identifyPicture, its first 18 bytes there): RGBA
// as stb_image gives an uncompressed one or one of bit fields, refused in
// its words ("truncated or damaged BMP (bad masks)"), and refused as
// truncated unless it holds every row; one in RLE8 or RLE4 transparent
// where its runs skip pixels (by a line's end or a move), refused as
// truncated when its data ends before the end of the picture.
formats::Image decodeBmp(ByteView file);

// A GIF's first frame on its logical screen (transparent around the frame
// and where its transparent colour is); refused as truncated unless its data
// holds every pixel the frame declares.
formats::Image decodeGif(ByteView file);

// A PNG's size as its header chunk (by identifyPicture, the first) declares
// it; `file` holds its first 24 bytes.
inline PictureSize pngDeclaredSize(ByteView file) {
    return {big32(file, 16), big32(file, 20)};
}

// What checkPng finds in a PNG's chunks.
struct PngLayout {
    PictureSize size;
    int orientation = 1;   // from its first eXIf chunk
};

// A PNG (by identifyPicture, its header chunk first): its size within the
// limits, every chunk inside the file.
PngLayout checkPng(ByteView file);

// The size of an AVIF's or a HEIC's primary picture, from its image spatial
// extents property (ispe) in the file's meta box, or of any picture it holds
// that is over the limits; none when `file` (or its first bytes) does not
// hold it.
std::optional<PictureSize> heifDeclaredSize(ByteView file);

// Whether a JPEG marker begins a frame header (SOF0 to SOF15, but for the
// DHT, JPG and DAC markers among them).
constexpr bool isFrameMarker(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// What checkJpeg finds in a JPEG's markers.
struct JpegLayout {
    int64_t width = 0, height = 0;
    int orientation = 1;           // from its first EXIF APP1 before the frame
    bool arithmetic = false;       // arithmetic-coded: libjpeg-turbo reads it, stb_image does not
    size_t strayBytes = 0;         // bytes where a marker belongs, which libjpeg-turbo skips
    bool standardTables = false;   // a scan without its Huffman tables, which libjpeg-turbo supplies

    // Whether stb_image reads it: none of the three above.
    bool readByStb() const { return !arithmetic && !strayBytes && !standardTables; }
};

// A JPEG's markers walked through its scans' coded data: its frame's size
// within the limits, an 8-bit process the decoders read (12-bit, lossless
// and hierarchical ones named), a scan and the end marker there, each
// Huffman table of at most 256 codes; each progressive scan bringing some
// coefficient its next bits; the Huffman-coded data of every scan walked
// through its last block, so that data cut short (an end marker after the
// cut or not) or a frame claiming more blocks than its data holds is
// refused, and so is one whose decoding takes more than maxJpegSteps: all
// before any decoding.
JpegLayout checkJpeg(ByteView file);

// The largest file a width x height picture may be read from: decoding
// holds the file, the picture and its copy besides it.
size_t mostFileBytes(int64_t width, int64_t height);

// Refuses a file the decoders cannot take beside its picture of `size`
// (named `format`): over 2 GB, or so large that decoding could not hold the
// picture and its copy besides it.
void checkDecodable(ByteView file, const char* format, PictureSize size);

// The picture stb_image decodes from `file` (a PNG or a JPEG, named
// `format`, checked by checkDecodable), whose header said `size`, turned as
// EXIF orientation `orientation` says; none when stb_image cannot decode it
// (a progressive JPEG near the size limit would take more memory than its
// size allows).
std::optional<formats::Image> decodeWithStb(ByteView file, const char* format, PictureSize size, int orientation);

// Whether a JPEG's APP1 segment (given after its marker and length) is EXIF.
bool isExif(ByteView segment);
// The orientation (1..8, 1 when there is none) in EXIF's TIFF structure as
// a PNG's eXIf chunk or a WebP's EXIF chunk holds it, or a JPEG's APP1
// segment after its "Exif" mark.
int tiffOrientation(ByteView exif);
// The orientation of a WebP (its EXIF chunk); 1 when there is none.
int webpOrientation(ByteView file);

// `image` turned and flipped as EXIF orientation `orientation` asks, so that
// it stands as it was taken.
void applyOrientation(formats::Image& image, int orientation);

}   // namespace maker
