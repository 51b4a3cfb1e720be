// How large a picture file may be, told from its first bytes: the size its
// header declares, wherever the format puts it.
#include <algorithm>
#include <string>

#include "formats/error.h"
#include "maker/image.h"
#include "maker/readers.h"

namespace maker {

namespace {

uint32_t little24(ByteView f, size_t at) {
    return little16(f, at) | uint32_t{f[at + 2]} << 16;
}

// A JPEG's frame size: its markers walked to the frame header, if the head holds it.
bool jpegFrame(ByteView f, int64_t& width, int64_t& height) {
    size_t at = 0;
    while (at < f.size() && f[at] == 0xFF) ++at;   // fill before the start marker
    for (++at; at + 4 <= f.size();) {
        if (f[at] != 0xFF) return false;
        const uint8_t marker = f[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (at + 9 > f.size()) return false;
            height = big16(f, at + 5);
            width = big16(f, at + 7);
            return true;
        }
        if (marker == 0xDA || marker == 0xD9) return false;
        at += 2 + big16(f, at + 2);
    }
    return false;
}

// The size the header declares; false when the head does not tell it.
bool declaredSize(ByteView f, PictureFormat format, int64_t& width, int64_t& height) {
    switch (format) {
        case PictureFormat::png:
            if (f.size() < 24) return false;
            width = big32(f, 16);
            height = big32(f, 20);
            return true;
        case PictureFormat::jpeg:
            return jpegFrame(f, width, height);
        case PictureFormat::gif:   // the screen; a GIF without one is told by its frame
            if (f.size() < 10 || little16(f, 6) == 0 || little16(f, 8) == 0) return false;
            width = little16(f, 6);
            height = little16(f, 8);
            return true;
        case PictureFormat::bmp:
            if (f.size() < 26) return false;
            if (little32(f, 14) == 12) {
                width = little16(f, 18);
                height = static_cast<int16_t>(little16(f, 20));
            } else {
                width = static_cast<int32_t>(little32(f, 18));
                height = static_cast<int32_t>(little32(f, 22));
            }
            height = height < 0 ? -height : height;
            return true;
        case PictureFormat::pcx:
            if (f.size() < 12) return false;
            width = int64_t{little16(f, 8)} - little16(f, 4) + 1;
            height = int64_t{little16(f, 10)} - little16(f, 6) + 1;
            return true;
        case PictureFormat::webp:
            if (f.size() >= 30 && std::equal(f.begin() + 12, f.begin() + 16, "VP8X")) {
                width = int64_t{little24(f, 24)} + 1;
                height = int64_t{little24(f, 27)} + 1;
                return true;
            }
            if (f.size() >= 25 && std::equal(f.begin() + 12, f.begin() + 16, "VP8L") && f[20] == 0x2F) {
                const uint32_t bits = little32(f, 21);
                width = (bits & 0x3FFF) + 1;
                height = (bits >> 14 & 0x3FFF) + 1;
                return true;
            }
            if (f.size() >= 30 && std::equal(f.begin() + 12, f.begin() + 16, "VP8 ")) {
                width = little16(f, 26) & 0x3FFF;
                height = little16(f, 28) & 0x3FFF;
                return true;
            }
            return false;
        default:
            return false;   // AVIF and HEIC keep their size deep in their boxes
    }
}

}   // namespace

bool pictureFileFits(ByteView head, uint64_t fileBytes, std::string& problem) {
    std::string what;
    const PictureFormat format = identifyPicture(head, what);
    if (format == PictureFormat::other) {
        problem = what;
        return false;
    }
    int64_t width = 0, height = 0;
    if (!declaredSize(head, format, width, height)) return true;   // the decoder tells
    if (!sizeAllowed(width, height, problem)) return false;
    // The file, the picture and its copy within what decoding may hold.
    const size_t rgba = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    const size_t most = std::min(
        decodeBudget(width, height, 0) > 2 * rgba ? decodeBudget(width, height, 0) - 2 * rgba : 0, maxPictureFileBytes);
    if (fileBytes > most) {
        return refused(problem,
                       {Thousands(static_cast<int64_t>(fileBytes)), " bytes for a picture of ", Thousands(width), " × ",
                        Thousands(height), " pixels, far more than it can need (at most ",
                        Thousands(static_cast<int64_t>(most >> 20)), " MB is read for it)"});
    }
    return true;
}

}   // namespace maker
