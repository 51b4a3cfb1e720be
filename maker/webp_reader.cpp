// WebP through libwebp: a still picture decoded straight into ours, an
// animated one's first frame through its animation decoder, on its canvas;
// turned as its EXIF chunk says.
#include <cstring>
#include <string>

#include <webp/decode.h>
#include <webp/demux.h>

#include "maker/native_readers.h"
#include "maker/readers.h"

namespace maker {

bool decodeWebp(ByteView f, formats::Image& out, std::string& problem) {
    if (f.size() < 12 || static_cast<uint64_t>(little32(f, 4)) + 8 > f.size()) {
        problem = "truncated WebP: it holds " + withThousands(static_cast<int64_t>(f.size())) + " of its " +
                  withThousands(f.size() < 12 ? 0 : int64_t{little32(f, 4)} + 8) + " bytes";
        return false;
    }
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(f.data(), f.size(), &features);
    if (status != VP8_STATUS_OK) {
        problem = status == VP8_STATUS_NOT_ENOUGH_DATA ? "truncated WebP: it ends inside its header"
                                                       : "damaged WebP: its header cannot be read";
        return false;
    }
    if (!sizeAllowed(features.width, features.height, problem)) return false;
    if (!features.has_animation) {
        formats::Image image(features.width, features.height, formats::Image::rgba);
        if (!WebPDecodeRGBAInto(f.data(), f.size(), image.pixels.data(), image.pixels.size(), image.width * 4)) {
            problem = "truncated or damaged WebP: its pixels cannot be decoded";
            return false;
        }
        applyOrientation(image, webpOrientation(f));
        out = std::move(image);
        return true;
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        problem = "WebP animation decoder of another version";
        return false;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{f.data(), f.size()};
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) {
        problem = "damaged WebP: its animation cannot be read";
        return false;
    }
    WebPAnimInfo info;
    uint8_t* frame = nullptr;
    int timestamp = 0;
    bool good = WebPAnimDecoderGetInfo(decoder, &info) && sizeAllowed(info.canvas_width, info.canvas_height, problem);
    if (good && !WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
        problem = "truncated or damaged WebP: its first frame cannot be decoded";
        good = false;
    }
    if (good) {
        out = formats::Image(static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height),
                             formats::Image::rgba);
        std::memcpy(out.pixels.data(), frame, out.pixels.size());
        applyOrientation(out, webpOrientation(f));
    } else if (problem.empty()) {
        problem = "damaged WebP: its animation cannot be read";
    }
    WebPAnimDecoderDelete(decoder);
    return good;
}

}   // namespace maker
