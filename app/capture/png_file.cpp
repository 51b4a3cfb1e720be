/*
 * Converts capture images to and from PNG and rethrows the codec's FormatError as CaptureError, so
 * callers handle one error type. writePng encodes in memory before any file is created, so an
 * image that cannot be encoded leaves the target untouched. readPng loads the whole file before it
 * decodes.
 */
#include "app/capture/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/capture/error.h"
#include "app/capture/output_file.h"
#include "formats/error.h"
#include "formats/png.h"

namespace capture {

std::vector<uint8_t> encodePng(const vpc::Image& image) {
    try {
        return formats::encodePng({image.width, image.height, image.rgb.data()});
    } catch (const formats::FormatError& e) {
        throw CaptureError(e.what());
    }
}

void writePng(const std::filesystem::path& path, const vpc::Image& image) {
    try {
        writeFileAtomically(path, formats::encodePng({image.width, image.height, image.rgb.data()}, {}, path.string()));
    } catch (const formats::FormatError& e) {
        throw CaptureError(e.what());
    }
}

vpc::Image readPng(const std::filesystem::path& path) {
    // The deleter closes the file on the throwing paths too. unique_ptr does not call it for a
    // null pointer, so a failed fopen needs no special care.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw CaptureError(path.string() + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, file.get())) > 0;)
        bytes.insert(bytes.end(), block, block + n);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells a broken
    // read from a complete one.
    if (std::ferror(file.get())) throw CaptureError(path.string() + ": " + std::strerror(errno));
    try {
        formats::DecodedPng decoded = formats::decodePng(bytes, path.string(), vpc::maxImageSide);
        vpc::Image image;
        image.width = decoded.width;
        image.height = decoded.height;
        image.rgb = std::move(decoded.rgb);
        return image;
    } catch (const formats::FormatError& e) {
        throw CaptureError(e.what());
    }
}

}   // namespace capture
