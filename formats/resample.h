// Resampling along one axis of a picture: which source places each output
// place reads and how much of each. The maker fits pictures to the screen
// with it, and the monitor's pictures scale the screen with it. Header only:
// the Windows program, which links no file formats, scales with it too.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace formats {

// For one axis: output place j reads taps[first[j]] up to taps[first[j + 1]],
// each a source place and its weight, in the source's order, the weights of
// one output place summing to 1.
struct AxisWeights {
    std::vector<std::pair<int, float>> taps;
    std::vector<int> first;
};

// Area averaging: `outLength` places spread evenly over the source's span
// sourceStart .. sourceStart + sourceLength (in source places, fractions
// allowed), each weighing the source places of `sourceSize` it covers by
// how much of them it covers.
inline AxisWeights areaWeights(double sourceStart, double sourceLength, int outLength, int sourceSize) {
    // An output place covers `step` source places and parts of two more at
    // the most: fewer than sourceLength + 2 x outLength taps in all, which
    // the list (twice the source's and the output's sizes) holds with room over.
    AxisWeights weights{std::vector<std::pair<int, float>>(2 * (static_cast<size_t>(sourceSize) + outLength)),
                        std::vector<int>(outLength + 1)};
    const double step = sourceLength / outLength;
    int n = 0;
    for (int j = 0; j < outLength; ++j) {
        const double a = sourceStart + j * step, b = a + step;
        double total = 0;
        for (int i = std::max(0, static_cast<int>(std::floor(a))); i < sourceSize && i < b; ++i) {
            const double overlap = std::min(b, i + 1.0) - std::max(a, static_cast<double>(i));
            if (overlap <= 0) continue;
            weights.taps[n++] = {i, static_cast<float>(overlap)};
            total += overlap;
        }
        weights.first[j + 1] = n;
        for (int t = weights.first[j]; t < n; ++t)
            weights.taps[t].second = static_cast<float>(weights.taps[t].second / total);
    }
    weights.taps.resize(n);
    return weights;
}

// The source place of `sourceSize` under the centre of each of `outLength`
// output places (nearest neighbour).
inline std::vector<int> nearestPlaces(int sourceSize, int outLength) {
    std::vector<int> places(outLength);
    for (int i = 0; i < outLength; ++i)
        places[i] =
            static_cast<int>((2 * static_cast<int64_t>(i) + 1) * sourceSize / (2 * static_cast<int64_t>(outLength)));
    return places;
}

// `sourceSize` places to `outLength`, as the monitor's pictures scale: the
// nearest source place (weight 1) where the axis grows or keeps its size,
// the area average where it shrinks.
inline AxisWeights scalingWeights(int sourceSize, int outLength) {
    if (outLength < sourceSize) return areaWeights(0, sourceSize, outLength, sourceSize);
    AxisWeights weights{std::vector<std::pair<int, float>>(outLength), std::vector<int>(outLength + 1)};
    const std::vector<int> places = nearestPlaces(sourceSize, outLength);
    for (int j = 0; j < outLength; ++j) {
        weights.taps[j] = {places[j], 1.0f};
        weights.first[j + 1] = j + 1;
    }
    return weights;
}

}   // namespace formats
