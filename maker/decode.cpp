// Picture files through stb_image (Debian's libstb-dev, header-only, so the
// web page compiles the same decoder), PCX through the reader beside it.
#include <algorithm>
#include <iterator>
#include <string>

#include "maker/image.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_MAX_DIMENSIONS maker::maxPictureSide
#include <stb/stb_image.h>

namespace maker {

bool sizeAllowed(int64_t width, int64_t height, std::string& problem) {
    if (width > maxPictureSide || height > maxPictureSide || width * height > maxPicturePixels) {
        problem = std::to_string(width) + " x " + std::to_string(height) + " pixels exceeds the limit of " +
                  std::to_string(maxPictureSide) + " on a side and " + std::to_string(maxPicturePixels / 1000000) +
                  " million pixels";
        return false;
    }
    return true;
}

namespace {

uint32_t big16(ByteView f, size_t at) {
    return uint32_t{f[at]} << 8 | f[at + 1];
}
uint32_t big32(ByteView f, size_t at) {
    return big16(f, at) << 16 | big16(f, at + 2);
}

bool isPng(ByteView f) {
    static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return f.size() >= 8 && std::equal(std::begin(signature), std::end(signature), f.begin());
}

// A PNG's chunks must each lie inside the file: stb_image would take a
// chunk's stated length for memory before finding the data missing. Its size
// comes from the header chunk, which stands first: stb_image gives no reason
// once every format has had a try, so the limit is told from here.
bool checkPng(ByteView f, std::string& problem) {
    if (f.size() < 33 || big32(f, 8) != 13 || big32(f, 12) != 0x49484452) {
        problem = "not a picture: a PNG without its header chunk";
        return false;
    }
    if (!sizeAllowed(big32(f, 16), big32(f, 20), problem)) return false;
    for (size_t at = 8;;) {
        if (f.size() - at < 12) {
            problem = "truncated PNG: it ends before its last chunk";
            return false;
        }
        const uint64_t length = big32(f, at);
        if (length > f.size() - at - 12) {
            problem = "truncated PNG: a chunk of " + std::to_string(length) + " bytes runs past the end of the file";
            return false;
        }
        if (big32(f, at + 4) == 0x49454E44) return true;   // IEND
        at += 12 + length;
    }
}

// The Huffman tables of a JPEG must hold at most 256 codes each: the
// stb_image in Debian 12 builds them without that check and writes past
// its table otherwise. Walks the markers, through the scans' coded data.
bool checkJpegTables(ByteView f, std::string& problem) {
    size_t at = 0;   // stb_image takes fill bytes before the start marker too
    while (at + 4 <= f.size()) {
        if (f[at] != 0xFF) {   // coded data: on to the next marker
            ++at;
            continue;
        }
        const uint8_t marker = f[at + 1];
        if (marker == 0x00 || marker == 0xFF) {
            ++at;   // a stuffed byte or fill
            continue;
        }
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;   // start of image, a restart: no segment
            continue;
        }
        if (marker == 0xD9) return true;   // end of image
        const size_t length = big16(f, at + 2);
        if (marker == 0xC4) {
            // As stb_image reads them: tables while the segment's length lasts,
            // each read whole even where it runs past the segment (zeros past the file).
            auto byte = [&](size_t i) { return i < f.size() ? f[i] : 0; };
            for (size_t table = at + 4, left = length - 2; left > 0 && length >= 2;) {
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i) codes += byte(table + i);
                if (codes > 256) {
                    problem = "damaged JPEG: a Huffman table of " + std::to_string(codes) + " codes, at most 256";
                    return false;
                }
                if (17 + codes >= left) break;
                left -= 17 + codes;
                table += 17 + codes;
            }
        }
        at = at + 2 + std::max<size_t>(length, 2);
    }
    return true;   // truncated: the decoder says so
}

}   // namespace

bool decodePicture(ByteView file, RgbaImage& out, std::string& problem) {
    if (file.size() >= 4 && file[0] == 0x0A && file[1] <= 5 && file[2] == 1) return decodePcx(file, out, problem);
    if (file.size() > static_cast<size_t>(INT32_MAX)) {
        problem = "too large a file";
        return false;
    }
    if (isPng(file) && !checkPng(file, problem)) return false;
    if (!file.empty() && file[0] == 0xFF && !checkJpegTables(file, problem)) return false;
    const auto* data = reinterpret_cast<const stbi_uc*>(file.data());
    const int length = static_cast<int>(file.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
        problem = "not a picture (PNG, JPEG, GIF, BMP or PCX), or one too large: at most " +
                  std::to_string(maxPictureSide) + " pixels on a side";
        return false;
    }
    if (!sizeAllowed(width, height, problem)) return false;
    stbi_uc* pixels = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!pixels) {
        const std::string reason = stbi_failure_reason() ? stbi_failure_reason() : "unknown error";
        problem = "truncated or damaged picture (" + reason + ")";
        return false;
    }
    out = RgbaImage(width, height);
    std::copy(pixels, pixels + out.rgba.size(), out.rgba.begin());
    stbi_image_free(pixels);
    return true;
}

}   // namespace maker
