// WebP through libwebp: a still picture decoded straight into ours, an
// animated one's first frame through its animation decoder, on its canvas;
// turned as its EXIF chunk says.
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>

#include "formats/error.h"
#include "maker/native_readers.h"
#include "maker/readers.h"

namespace maker {

namespace {

// Lets unique_ptr release the decoder through libwebp's own call, whichever way the function is
// left.
struct AnimDecoderDelete {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

}   // namespace

formats::Image decodeWebp(ByteView f) {
    // The size field at byte 4 leaves out the 8 bytes up to its own end: a field of 100 needs 108
    // bytes. The length test comes first so the field can be read, and the 64-bit sum cannot wrap.
    // Extra bytes at the end are accepted.
    if (f.size() < 12 || static_cast<uint64_t>(little32(f, 4)) + 8 > f.size()) {
        formats::refuse({"truncated WebP: it holds ", Thousands(static_cast<int64_t>(f.size())), " of its ",
                         Thousands(f.size() < 12 ? 0 : int64_t{little32(f, 4)} + 8), " bytes"});
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(f.data(), f.size(), &features);
    if (status != VP8_STATUS_OK) {
        formats::refuse({status == VP8_STATUS_NOT_ENOUGH_DATA ? "truncated WebP: it ends inside its header"
                                                              : "damaged WebP: its header cannot be read"});
    }
    // Checked before the image is allocated, as the header alone sets these dimensions.
    checkSize(features.width, features.height);
    if (!features.has_animation) {
        formats::Image image(features.width, features.height, formats::Image::rgba);
        if (!WebPDecodeRGBAInto(f.data(), f.size(), image.pixels.data(), image.pixels.size(), image.width * 4))
            formats::refuse({"truncated or damaged WebP: its pixels cannot be decoded"});
        applyOrientation(image, webpOrientation(f));
        return image;
    }
    WebPAnimDecoderOptions options;
    // Init fills in the defaults, so the settings below must come after it; it fails when header
    // and library versions do not match.
    if (!WebPAnimDecoderOptionsInit(&options)) formats::refuse({"WebP animation decoder of another version"});
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // Only points at the bytes of `f`, which must stay alive while the decoder is used.
    const WebPData data{f.data(), f.size()};
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDelete> decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        formats::refuse({"damaged WebP: its animation cannot be read"});
    checkSize(info.canvas_width, info.canvas_height);
    uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp))
        formats::refuse({"truncated or damaged WebP: its first frame cannot be decoded"});
    formats::Image image(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height),
                         formats::Image::rgba);
    // The decoder owns `frame`, so the pixels are copied out before it is destroyed on return. The
    // canvas is tightly packed RGBA, which lets one copy take all rows.
    std::memcpy(image.pixels.data(), frame, image.pixels.size());
    applyOrientation(image, webpOrientation(f));
    return image;
}

}   // namespace maker
