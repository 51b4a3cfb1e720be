// What a mapping of the screen to the palette's indices works from: the
// colours it may use, and the fixed inputs of one pass (the picture, the
// pixels already decided, how strongly each pixel keeps runs).
#pragma once

#include <cstdint>
#include <vector>

#include "maker/make.h"

namespace maker {

// A colour the mapping may use.
struct Candidate {
    uint8_t index;
    float rgb[3];
    float startCost;   // bytes a run of it starts with, on average
};

// The colours the picture may use, each colour once (the cheapest index).
std::vector<Candidate> candidates();

// The squared distance between two colours of three channels: how far a
// mapping measures every colour from what it should show.
inline float squaredDistance(const float* a, const float* b) {
    float d = 0;
    for (int c = 0; c < 3; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
    return d;
}

// A side of the square blocks of the screen the colour error averages over
// (colourError).
inline constexpr int errorBlock = 4;

// Per channel, the sums over the block whose top left pixel is (bx, by) of
// what `indices` shows there in `palette` (0..255) and of `wanted(pixel, channel)`.
template <class Wanted>
void blockSums(const Palette8& palette, const Indices& indices, int bx, int by, Wanted wanted, float shown[3],
               float asked[3]) {
    for (int c = 0; c < 3; ++c) shown[c] = asked[c] = 0;
    for (int y = by; y < by + errorBlock; ++y)
        for (int x = bx; x < bx + errorBlock; ++x) {
            const size_t i = static_cast<size_t>(y) * screenWidth + x;
            for (int c = 0; c < 3; ++c) {
                shown[c] += palette[indices[i] * 3 + c];
                asked[c] += wanted(i, c);
            }
        }
}

// Where the ramp and the rest have been decided: the fixed inputs of one
// mapping pass.
struct MappingPlan {
    const ScreenImage& source;
    const Flags& shimmer;
    const Indices& rampIndices;
    std::vector<float> runWeight;   // per pixel: how strongly runs are kept
    std::vector<Candidate> colours;
    bool diffuse = true;
};

// Per pixel of `source` (linear light), how strongly the mapping keeps runs:
// runs cost error where the picture is busy, so they are kept longer where
// it is flat.
std::vector<float> runWeights(const ScreenImage& source);

}   // namespace maker
