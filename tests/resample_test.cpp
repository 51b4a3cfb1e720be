// One axis of a resampling (formats/resample.h): the area average's weights
// over whole and fractional spans, and the nearest places.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "formats/resample.h"

namespace {

using Taps = std::vector<std::pair<int, float>>;

// Output place j's taps.
Taps placeTaps(const formats::AxisWeights& weights, int j) {
    // The taps of all places lie in one flat list, and `first` holds where each place's run
    // begins. Its extra last entry closes the final run, so j may go up to out - 1.
    return Taps(weights.taps.begin() + weights.first[j], weights.taps.begin() + weights.first[j + 1]);
}

}   // namespace

TEST(Resample, AreaWeightsAreTheShareOfEachSourcePlaceCovered) {
    struct Case {
        double start, length;
        int out, size;
        std::vector<Taps> places;
    };
    // Output place j covers length / out source places from start + j * length / out, and a tap's
    // weight is its share of that stretch. In the crop's case the one place covers 1.25 to 3.75:
    // 0.75, 1 and 0.75 of places 1, 2 and 3, which over 2.5 gives 0.3, 0.4 and 0.3.
    const Case cases[] = {
        {0, 3, 2, 3, {{{0, 2 / 3.0f}, {1, 1 / 3.0f}}, {{1, 1 / 3.0f}, {2, 2 / 3.0f}}}},   // shrinking
        {0.5, 2, 4, 3, {{{0, 1}}, {{1, 1}}, {{1, 1}}, {{2, 1}}}},                         // growing from a half
        {1.25, 2.5, 1, 5, {{{1, 0.3f}, {2, 0.4f}, {3, 0.3f}}}},                           // a crop's span
        {0, 4, 2, 4, {{{0, 0.5f}, {1, 0.5f}}, {{2, 0.5f}, {3, 0.5f}}}},
    };
    for (const Case& c : cases) {
        const formats::AxisWeights weights = formats::areaWeights(c.start, c.length, c.out, c.size);
        // Asserted first, since placeTaps reads first[j + 1] without a check.
        ASSERT_EQ(weights.first.size(), static_cast<size_t>(c.out) + 1);
        for (int j = 0; j < c.out; ++j) {
            const Taps taps = placeTaps(weights, j);
            // The count must match before the loop indexes the expected taps. It also rules out a
            // tap of no weight where a stretch ends just on a source place's edge.
            ASSERT_EQ(taps.size(), c.places[j].size()) << "place " << j << " of span " << c.start << " + " << c.length;
            for (size_t t = 0; t < taps.size(); ++t) {
                EXPECT_EQ(taps[t].first, c.places[j][t].first);
                EXPECT_NEAR(taps[t].second, c.places[j][t].second, 1e-6f);
            }
        }
    }
}

TEST(Resample, EveryPlaceWeighsOneWithinTheSourceInOrder) {
    for (int size : {1, 7, 200, 720})
        for (int out : {1, 3, 199, 320, 1000}) {
            const formats::AxisWeights weights = formats::areaWeights(0, size, out, size);
            for (int j = 0; j < out; ++j) {
                const Taps taps = placeTaps(weights, j);
                ASSERT_FALSE(taps.empty()) << size << " to " << out << ", place " << j;
                float sum = 0;
                for (size_t t = 0; t < taps.size(); ++t) {
                    ASSERT_GE(taps[t].first, 0);
                    ASSERT_LT(taps[t].first, size);
                    // Strictly rising, so no source place is listed twice for one output place.
                    if (t > 0) {
                        ASSERT_GT(taps[t].first, taps[t - 1].first);
                    }
                    sum += taps[t].second;
                }
                // The tolerance leaves room for float rounding, which adds up over as many as 720
                // taps when 720 places shrink to one.
                EXPECT_NEAR(sum, 1.0f, 1e-5f) << size << " to " << out << ", place " << j;
            }
        }
}

TEST(Resample, GrowingTakesTheSourcePlaceUnderEachCentre) {
    // Place j's centre is (j + 0.5) * size / out, rounded down. From 4 to 2 the centres are 1 and
    // 3, just on an edge, and the place that begins there is taken.
    EXPECT_EQ(formats::nearestPlaces(2, 4), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(formats::nearestPlaces(4, 2), (std::vector<int>{1, 3}));
    EXPECT_EQ(formats::nearestPlaces(3, 5), (std::vector<int>{0, 0, 1, 2, 2}));
    // The monitor's scaling: nearest where it grows or keeps its size, the area average where it shrinks.
    for (int out : {400, 401, 1000}) {
        const formats::AxisWeights weights = formats::scalingWeights(400, out);
        const std::vector<int> nearest = formats::nearestPlaces(400, out);
        // Compared exactly: a single tap of weight 1.0f, even at 400 to 400 and at 401, the least
        // growth.
        for (int j = 0; j < out; ++j) ASSERT_EQ(placeTaps(weights, j), (Taps{{nearest[j], 1.0f}})) << out << ", " << j;
    }
    const formats::AxisWeights shrunk = formats::scalingWeights(400, 200);
    // Place 7 covers 14 to 16, half from each; the nearest rule would give 15 alone.
    EXPECT_EQ(placeTaps(shrunk, 7), (Taps{{14, 0.5f}, {15, 0.5f}}));
}
