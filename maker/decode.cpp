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

// A PNG's size from its header chunk, which stands first: stb_image gives no
// reason once every format has had a try, so the limit is told from here.
bool pngSize(ByteView f, int64_t& width, int64_t& height) {
    static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    if (f.size() < 24 || !std::equal(std::begin(signature), std::end(signature), f.begin())) return false;
    auto big32 = [&](size_t at) { return int64_t{f[at]} << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3]; };
    width = big32(16);
    height = big32(20);
    return true;
}

}   // namespace

bool decodePicture(ByteView file, RgbaImage& out, std::string& problem) {
    if (file.size() >= 4 && file[0] == 0x0A && file[1] <= 5 && file[2] == 1) return decodePcx(file, out, problem);
    if (file.size() > static_cast<size_t>(INT32_MAX)) {
        problem = "too large a file";
        return false;
    }
    int64_t pngWidth = 0, pngHeight = 0;
    if (pngSize(file, pngWidth, pngHeight) && !sizeAllowed(pngWidth, pngHeight, problem)) return false;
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
