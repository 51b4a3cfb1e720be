/*
 * Maps a plan's pixels to palette indices in one pass, each choice final once made. Rows run
 * alternately left to right and right to left. Two things pass from pixel to pixel: the colour
 * error, in two row buffers, and the current run, which decides whether a colour costs extra
 * bytes.
 */
#include "bench/make/greedy_mapping.h"

#include <algorithm>
#include <vector>

#include "maker/mapping.h"

namespace benchmake {

using maker::Candidate;
using maker::screenHeight;
using maker::screenWidth;

void mapGreedily(const maker::MappingPlan& plan, const maker::NearestColours&, float lambda, maker::Indices& out) {
    // Two rows suffice, picked by the parity of y. One spare pixel at each end takes the error
    // spread past the edge.
    std::vector<float> error(2 * (screenWidth + 2) * 3, 0.0f);
    auto row = [&](int y) { return &error[static_cast<size_t>(y & 1) * (screenWidth + 2) * 3]; };
    for (int y = 0; y < screenHeight; ++y) {
        float* here = row(y);
        float* below = row(y + 1);
        // This buffer still holds row y - 1's spent error.
        std::fill(below, below + (screenWidth + 2) * 3, 0.0f);
        const bool leftToRight = (y & 1) == 0;
        int previous = -1, run = 0;
        for (int k = 0; k < screenWidth; ++k) {
            const int x = leftToRight ? k : screenWidth - 1 - k;
            const size_t i = static_cast<size_t>(y) * screenWidth + x;
            // Fixed pixels neither use nor spread error, but still count towards the run the next
            // pixel may extend.
            if (plan.shimmer[i]) {
                out[i] = plan.rampIndices[i];
                run = out[i] == previous ? run + 1 : 1;
                previous = out[i];
                continue;
            }
            const float* s = plan.source.at(i);
            float* e = &here[(x + 1) * 3];
            float target[3];
            for (int c = 0; c < 3; ++c) target[c] = std::clamp(s[c] + (plan.diffuse ? e[c] : 0.0f), -0.05f, 1.05f);
            const float weight = lambda * plan.runWeight[i];
            const Candidate* best = nullptr;
            float bestScore = 1e30f;
            for (const Candidate& c : plan.colours) {
                // At longestRun even the same colour pays its start cost.
                const bool extends = c.index == previous && run < contract::longestRun;
                const float score = maker::squaredDistance(target, c.rgb) + (extends ? 0.0f : weight * c.startCost);
                if (score < bestScore) {
                    bestScore = score;
                    best = &c;
                }
            }
            out[i] = best->index;
            run = best->index == previous ? run + 1 : 1;
            previous = best->index;
            if (!plan.diffuse) continue;
            // The weights mirror with the direction: q = 0.16 gives 0.07 ahead, then 0.03, 0.05
            // and 0.01 below.
            const int ahead = leftToRight ? 1 : -1;
            for (int c = 0; c < 3; ++c) {
                const float q = target[c] - best->rgb[c];
                here[(x + 1 + ahead) * 3 + c] += q * 7 / 16;
                below[(x + 1 - ahead) * 3 + c] += q * 3 / 16;
                below[(x + 1) * 3 + c] += q * 5 / 16;
                below[(x + 1 + ahead) * 3 + c] += q * 1 / 16;
            }
        }
    }
}

}   // namespace benchmake
