/*
 * Prepares two inputs of a mapping pass: the colours it may use, with what a run of each costs to
 * start, and a weight per pixel for keeping runs. The colours come from the startup palette alone,
 * the weights from brightness steps in the source.
 */
#include "maker/mapping.h"

#include <algorithm>
#include <cmath>

#include "maker/fit.h"

namespace maker {

namespace {

// How busy the source is around each pixel: the largest step to a
// neighbour, 0..1 in sRGB.
std::vector<float> detailMap(const ScreenImage& source) {
    std::vector<float> srgb(screenPixels);
    for (size_t i = 0; i < screenPixels; ++i) srgb[i] = luma(source.at(i)) / 255.0f;
    std::vector<float> detail(screenPixels);
    for (int y = 0; y < screenHeight; ++y)
        for (int x = 0; x < screenWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * screenWidth + x;
            const auto step = [&](size_t neighbour) { return std::fabs(srgb[i] - srgb[neighbour]); };
            float d = 0;
            // Neighbours past the screen's edge are left out, so a border pixel is judged by the
            // two or three it has.
            if (x > 0) d = std::max(d, step(i - 1));
            if (x + 1 < screenWidth) d = std::max(d, step(i + 1));
            if (y > 0) d = std::max(d, step(i - screenWidth));
            if (y + 1 < screenHeight) d = std::max(d, step(i + screenWidth));
            detail[i] = d;
        }
    return detail;
}

}   // namespace

std::vector<Candidate> candidates() {
    const Palette8 palette = startupPalette();
    Candidate list[256];
    int n = 0;
    for (int i = 0; i < 256; ++i) {
        const uint8_t index = static_cast<uint8_t>(i);
        if (!isPlainColour(index)) continue;
        const uint8_t* p = &palette[i * 3];
        const auto same = [&](const Candidate& c) { return std::equal(p, p + 3, &palette[c.index * 3]); };
        // Indices are tried in rising order, so of equal colours the lowest stays, which is also
        // the cheapest to start.
        if (std::any_of(list, list + n, same)) continue;
        // A lone value below C0h is one byte, a run two.
        list[n++] = {index, {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f}, i < contract::runMark ? 1.5f : 2.0f};
    }
    return std::vector<Candidate>(list, list + n);
}

std::vector<float> runWeights(const ScreenImage& source) {
    std::vector<float> weights = detailMap(source);
    // A flat pixel weighs 1, a step of 0.125 halves that, and a full step of 1 leaves 1/9.
    for (float& weight : weights) weight = 1.0f / (1.0f + 8.0f * weight);
    return weights;
}

}   // namespace maker
