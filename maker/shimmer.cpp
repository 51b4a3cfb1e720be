/*
 * Picks the band pixels that shimmer and gives each a ramp entry. shimmerPixels lets a mask decide
 * if there is one, and otherwise compares brightness with a threshold inside the picture's part of
 * the band. rampEntries reads such flags and grades the flagged pixels by the source's brightness,
 * even where a mask chose them.
 */
#include "maker/shimmer.h"

#include <algorithm>

#include "formats/error.h"
#include "maker/fit.h"

namespace maker {

namespace {

// Those a shimmer mask picks (options.shimmerMask, of `picture`'s size or the
// screen's): its white pixels in the band. Refuses a mask of another size,
// naming it options.maskName.
Flags maskShimmer(const formats::Image& picture, const MakeOptions& options) {
    Flags shimmer(screenPixels);
    const formats::Image& mask = *options.shimmerMask;
    ScreenImage onScreen;
    if (mask.width == screenWidth && mask.height == screenHeight) {
        // Steps by the mask's own channel count but reads three values a pixel, so an alpha
        // channel has no say.
        for (size_t i = 0; i < screenPixels; ++i)
            for (int c = 0; c < 3; ++c) onScreen.linear[i * 3 + c] = toLinear(mask.pixels[i * mask.channels + c]);
    } else if (options.layout == Layout::full && mask.width == picture.width && mask.height == picture.height) {
        onScreen = fitToArea(mask, options.fit, Rgb8{});
    } else if (mask.width == picture.width && mask.height == picture.height) {
        formats::refuse(options.maskName,
                        {"a mask of the picture's size needs --layout full (below, the picture stands "
                         "under the band); the band's own mask is 320 x 200"});
    } else {
        formats::refuse(options.maskName,
                        {"the mask is ", mask.width, " x ", mask.height, ", needs the picture's size (", picture.width,
                         " x ", picture.height, ") or 320 x 200"});
    }
    for (int y = contract::firstBandRow; y <= contract::lastBandRow; ++y)
        for (int x = 0; x < screenWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * screenWidth + x;
            // White is by brightness: 128 itself counts, while the threshold in shimmerPixels must
            // be exceeded.
            shimmer[i] = luma(onScreen.at(i)) >= 128;
        }
    return shimmer;
}

}   // namespace

Flags shimmerPixels(const ScreenImage& source, const formats::Image& picture, const MakeOptions& options) {
    if (options.shimmerMask) return maskShimmer(picture, options);
    Flags shimmer(screenPixels);
    // A title alone turns the brightness pick off; a threshold given explicitly turns it back on.
    if (!options.title.empty() && !options.threshold) return shimmer;
    // The band where the picture stands in it (not its letterbox): with
    // --layout full, or a portrait picture below.
    const Area in = bandPart(
        placedIn(picture.width, picture.height, options.fit, pictureAreaFor(picture, options.layout, options.fit)));
    const int threshold = options.threshold.value_or(defaultThreshold);
    // bottom() and right() lie one past the area, so an empty area flags nothing.
    for (int y = in.top; y < in.bottom(); ++y)
        for (int x = in.left; x < in.right(); ++x) {
            const size_t i = static_cast<size_t>(y) * screenWidth + x;
            shimmer[i] = luma(source.at(i)) > threshold;
        }
    return shimmer;
}

Indices rampEntries(const ScreenImage& source, const Flags& shimmer, int threshold) {
    Indices ramp{};
    const float span = 256.0f - threshold;
    for (size_t i = 0; i < screenPixels; ++i) {
        if (!shimmer[i]) continue;
        // With threshold 128 the span is 128: luma 200 gives 72 * 16 / 128 = 9, and 255 gives
        // 15.875, cut to 15. The clamp matters for masks, which can flag pixels darker than the
        // threshold; those take step 0.
        const int step = std::clamp(static_cast<int>((luma(source.at(i)) - threshold) * 16 / span), 0, 15);
        ramp[i] = static_cast<uint8_t>(contract::firstRampColour + step);
    }
    return ramp;
}

}   // namespace maker
