#include "tools/capture/png_file.h"

#include <string>

#include "tools/capture/error.h"
#include "tools/capture/output_file.h"
#include "formats/error.h"
#include "formats/files.h"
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
    // Room for the largest image the capture makes, even stored uncompressed.
    constexpr size_t maxPngBytes = size_t{64} << 20;
    try {
        const formats::Bytes bytes = formats::readWholeFile(path.string(), maxPngBytes);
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
