/*
 * Places a picture on the 4:3 screen and resamples it there in linear light, over a plain
 * background. pictureAreaFor settles which part of the screen is offered, placedIn turns that into
 * the rectangle the picture covers, and fitToArea asks placedIn for the same rectangle before
 * averaging source pixels into it. The background handed to fitToArea can come from backgroundFor,
 * which judges the picture's own brightness. Decoding from sRGB goes through one shared table, so
 * averaging happens on light and not on encoded values.
 */
#include "maker/fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "formats/resample.h"
#include "maker/mapping.h"

namespace maker {

namespace {

const std::array<float, 256>& linearTable() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const double s = v / 255.0;
            // sRGB's decoding curve has a straight piece near black: 10 (0.0392) is divided by
            // 12.92, while 11 (0.0431) already takes the power.
            t[v] = static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// The pixels of `placed` that the bar leaves alone: those outside the band.
long visiblePixels(Area placed) {
    return static_cast<long>(placed.width) * (placed.height - bandPart(placed).height);
}

// How wide `area` is against its height to the eye: the screen is 4:3, its
// pixels 1.2 times taller than wide.
double aspectOf(Area area) {
    // Full width at half the screen's height gives 8/3.
    return 4.0 / 3.0 * (static_cast<double>(area.width) / screenWidth) /
           (static_cast<double>(area.height) / screenHeight);
}

}   // namespace

Area bandPart(Area area) {
    const int top = std::max<int>(contract::firstBandRow, area.top);
    // lastBandRow belongs to the band while bottom() is one past the area, hence the + 1.
    const int bottom = std::min(contract::lastBandRow + 1, area.bottom());
    // An area clear of the band makes the difference zero or negative; the clamp turns that into
    // height 0, which visiblePixels can subtract.
    return Area{area.left, top, area.width, std::max(0, bottom - top)};
}

float toLinear(uint8_t value) {
    return linearTable()[value];
}

float toSrgb(float linear) {
    // Clamped first, since averaging can drift slightly out of range. The result is not rounded:
    // linear 0.5 gives about 187.5.
    const double l = std::clamp(static_cast<double>(linear), 0.0, 1.0);
    const double s = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
    return static_cast<float>(s * 255.0);
}

float luma(const float* linear) {
    return lumaOf(toSrgb(linear[0]), toSrgb(linear[1]), toSrgb(linear[2]));
}

Area layoutArea(Layout layout) {
    if (layout == Layout::full) return Area{};
    // Starting just past the band makes bandPart empty for this area, so all of its pixels count
    // as visible.
    const int top = contract::lastBandRow + 1;
    return Area{0, top, screenWidth, screenHeight - top};
}

Area placedIn(int width, int height, Fit fit, Area area) {
    // A crop covers the whole area; fitToArea cuts the surplus from the source instead.
    if (fit == Fit::crop) return area;
    const double aspect = static_cast<double>(width) / height;
    const double areaAspect = aspectOf(area);
    int dstW = area.width, dstH = area.height;
    // The side that would overflow keeps the area's full length and the other shrinks: a 16:9
    // picture in a 4:3 area takes 0.75 of its height. At least one pixel is kept, however extreme
    // the shape.
    if (aspect > areaAspect)
        dstH = std::max(1, static_cast<int>(std::lround(area.height * areaAspect / aspect)));
    else
        dstW = std::max(1, static_cast<int>(std::lround(area.width * aspect / areaAspect)));
    // An odd leftover pixel goes to the right or the bottom.
    return Area{area.left + (area.width - dstW) / 2, area.top + (area.height - dstH) / 2, dstW, dstH};
}

Area pictureAreaFor(const formats::Image& picture, Layout layout, Fit fit) {
    const Area below = layoutArea(layout);
    // Only a picture taller than wide can gain from the whole screen. It must show strictly more
    // pixels outside the band there; a tie keeps it below.
    if (layout == Layout::full || picture.width >= picture.height) return below;
    const Area whole{};
    return visiblePixels(placedIn(picture.width, picture.height, fit, whole)) >
                   visiblePixels(placedIn(picture.width, picture.height, fit, below))
               ? whole
               : below;
}

Rgb8 nearestPlainColour(Rgb8 colour) {
    const float want[3] = {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f};
    float best = 1e30f;
    Rgb8 nearest;
    for (const Candidate& c : candidates()) {
        const float d = squaredDistance(want, c.rgb);
        // Of equally near candidates the first one wins.
        if (d >= best) continue;
        best = d;
        nearest = {static_cast<uint8_t>(std::lround(c.rgb[0] * 255)), static_cast<uint8_t>(std::lround(c.rgb[1] * 255)),
                   static_cast<uint8_t>(std::lround(c.rgb[2] * 255))};
    }
    return nearest;
}

Rgb8 backgroundFor(const formats::Image& picture) {
    if (picture.channels != formats::Image::rgba) return Rgb8{};
    // The mean relative luminance of the picture's pixels, each weighed by its opacity.
    double luminance = 0, opacity = 0;
    bool transparent = false;
    for (size_t i = 0; i < picture.pixels.size(); i += 4) {
        const uint8_t* p = &picture.pixels[i];
        const double a = p[3] / 255.0;
        // Weighing by opacity keeps colours stored under fully transparent pixels out of the mean.
        luminance += a * (0.2126 * toLinear(p[0]) + 0.7152 * toLinear(p[1]) + 0.0722 * toLinear(p[2]));
        opacity += a;
        transparent = transparent || p[3] < 255;
    }
    // A wholly transparent picture has no mean, and this return also avoids dividing by zero.
    if (!transparent || opacity == 0) return Rgb8{};
    // Where the contrast ratios against white and against black are equal.
    const double darkLuminance = std::sqrt(1.05 * 0.05) - 0.05;
    // Solving 1.05 / (L + 0.05) = (L + 0.05) / 0.05 gives L of about 0.179; darker pictures get
    // white behind them.
    return luminance / opacity < darkLuminance ? Rgb8{255, 255, 255} : Rgb8{};
}

ScreenImage fitToArea(const formats::Image& picture, Fit fit, Rgb8 background, Area area, Area* placed) {
    // The picture's pixels are square.
    const double aspect = static_cast<double>(picture.width) / picture.height;
    const double areaAspect = aspectOf(area);
    double srcX = 0, srcY = 0, srcW = picture.width, srcH = picture.height;
    if (fit == Fit::crop) {
        if (aspect > areaAspect) {
            // For 1600 x 900 in a 4:3 area, srcW is 1200 and srcX 200: the sides are cut equally.
            srcW = picture.height * areaAspect;
            srcX = (picture.width - srcW) / 2;
        } else {
            srcH = picture.width / areaAspect;
            srcY = (picture.height - srcH) / 2;
        }
    }
    const Area at = placedIn(picture.width, picture.height, fit, area);
    const int left = at.left, top = at.top, dstW = at.width, dstH = at.height;
    if (placed) *placed = at;
    const formats::AxisWeights columns = formats::areaWeights(srcX, srcW, dstW, picture.width);
    const formats::AxisWeights rows = formats::areaWeights(srcY, srcH, dstH, picture.height);

    // Each screen row the sum of its source rows, each of those reduced to
    // the screen's columns once: premultiplied linear R, G, B and coverage A.
    std::vector<float> line(static_cast<size_t>(picture.width) * 4);
    std::vector<float> reduced(static_cast<size_t>(dstW) * 4), sum(reduced.size());
    // Neighbouring screen rows often share a source row, and an enlarged picture uses one for
    // several. Remembering the last one reduced saves repeating the costly pass over the columns.
    int reducedRow = -1;   // the source row in `reduced`
    const auto& lin = linearTable();
    const float bg[3] = {lin[background.r], lin[background.g], lin[background.b]};
    ScreenImage out;
    // The whole screen is filled first, so whatever the picture does not cover keeps the
    // background.
    for (size_t i = 0; i < screenPixels; ++i)
        for (int c = 0; c < 3; ++c) out.linear[i * 3 + c] = bg[c];
    for (int j = 0; j < dstH; ++j) {
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int t = rows.first[j]; t < rows.first[j + 1]; ++t) {
            const auto [y, w] = rows.taps[t];
            if (y != reducedRow) {
                for (int x = 0; x < picture.width; ++x) {
                    const uint8_t* p = picture.pixel(x, y);
                    const float a = picture.channels == formats::Image::rgba ? p[3] / 255.0f : 1.0f;
                    // Without the multiplication by alpha, the hidden colour of transparent pixels
                    // would bleed into their neighbours.
                    for (int c = 0; c < 3; ++c) line[x * 4 + c] = lin[p[c]] * a;
                    line[x * 4 + 3] = a;
                }
                for (int k = 0; k < dstW; ++k) {
                    float acc[4] = {0, 0, 0, 0};
                    for (int u = columns.first[k]; u < columns.first[k + 1]; ++u)
                        for (int c = 0; c < 4; ++c)
                            acc[c] += line[columns.taps[u].first * 4 + c] * columns.taps[u].second;
                    for (int c = 0; c < 4; ++c) reduced[k * 4 + c] = acc[c];
                }
                reducedRow = y;
            }
            for (size_t k = 0; k < sum.size(); ++k) sum[k] += reduced[k] * w;
        }
        for (int k = 0; k < dstW; ++k) {
            const float* s = &sum[static_cast<size_t>(k) * 4];
            float* o = &out.linear[(static_cast<size_t>(top + j) * screenWidth + left + k) * 3];
            // The colour sum is already premultiplied, so only the background is scaled: coverage
            // 0.25 adds 0.75 of it.
            for (int c = 0; c < 3; ++c) o[c] = std::clamp(s[c] + bg[c] * (1 - s[3]), 0.0f, 1.0f);
        }
    }
    return out;
}

}   // namespace maker
