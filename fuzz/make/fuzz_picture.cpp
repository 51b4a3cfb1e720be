// The maker's readers on any bytes: a picture is decoded or refused with a
// reason, never read or written outside its buffers; a small decoded one is
// also fitted to the screen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/error.h"
#include "maker/make.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    formats::Image image;
    try {
        image = maker::decodePicture({data, size});
    } catch (const formats::Refusal& refusal) {
        if (std::string_view(refusal.what()).empty()) std::abort();
        return 0;
    }
    if (image.channels != formats::Image::rgba ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4)
        std::abort();
    if (static_cast<int64_t>(image.width) * image.height <= 4096)
        maker::fitToArea(image, maker::Fit::letterbox, maker::Rgb8{});
    return 0;
}
