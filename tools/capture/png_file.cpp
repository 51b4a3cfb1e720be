/*
 * Encodes, writes and reads PNG files through formats, turning a formats::Refusal, the size
 * limit's included, into a CaptureError with the same text.
 */
#include "tools/capture/png_file.h"

#include <string>

#include "formats/error.h"
#include "formats/files.h"
#include "formats/png.h"
#include "tools/capture/error.h"
#include "tools/capture/output_file.h"

namespace capture {

std::vector<uint8_t> encodePng(const formats::Image& image) {
    try {
        return formats::encodePng(image);
    } catch (const formats::Refusal& e) {
        throw CaptureError(e.what());
    }
}

void writePng(const std::filesystem::path& path, const formats::Image& image, SizeLimit* limit) {
    try {
        const std::vector<uint8_t> png = formats::encodePng(image, {}, path.string());
        // Charged between encoding and writing: the size is known by now, and a charge that throws
        // leaves the target untouched. With a null limit nothing is counted.
        if (limit) limit->charge(path, png.size());
        writeFileAtomically(path, png);
    } catch (const formats::Refusal& e) {
        throw CaptureError(e.what());
    }
}

formats::Image readPng(const std::filesystem::path& path) {
    // Room for the largest image the capture makes, even stored uncompressed.
    constexpr size_t maxPngBytes = size_t{64} << 20;
    try {
        const formats::Bytes bytes = formats::readWholeFile(path.string(), maxPngBytes);
        return formats::decodePng(bytes, path.string(), vpc::maxImageSide);
    } catch (const formats::Refusal& e) {
        throw CaptureError(e.what());
    }
}

}   // namespace capture
