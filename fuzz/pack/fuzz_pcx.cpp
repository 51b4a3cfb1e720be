// The picture check on any bytes: it must stay inside the input, and what it
// accepts must be what the program's decoder can show.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "formats/error.h"
#include "formats/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past it.
    const std::vector<uint8_t> file(data, data + size);
    formats::PicturePixels pixels{};
    formats::PcxLayout layout;
    try {
        layout = formats::checkPicture(file, "fuzz", &pixels);
    } catch (const formats::Refusal& refusal) {
        if (std::string_view(refusal.what()) == "fuzz: ") std::abort();   // a refusal that says nothing
        return 0;
    }
    if (layout.compressedOffset + layout.compressedBytes != layout.trailerOffset ||
        layout.trailerOffset + formats::pcxTrailerBytes != size ||
        layout.compressedBytes > formats::maxCompressedBytes || file[layout.trailerOffset] != formats::pcxTrailerMarker)
        std::abort();
    // Decode as the program does, byte by byte until the budget is passed:
    // it must consume exactly the stream and fill exactly the visible screen.
    const int16_t budget = static_cast<int16_t>(layout.compressedBytes - 1);
    int16_t consumed = 0;
    size_t at = layout.compressedOffset, written = 0;
    do {
        const uint8_t b = file[at++];
        ++consumed;
        if (b >= 0xC0) {
            const uint8_t v = file[at++];
            ++consumed;
            for (int n = b & 0x3F; n > 0; --n)
                if (pixels[written++] != v) std::abort();
        } else if (pixels[written++] != b) {
            std::abort();
        }
    } while (consumed <= budget);
    if (at != layout.trailerOffset || written != pc::screenPixels) std::abort();
    return 0;
}
