// The mapping's pass: the screen's pixels to the palette's indices by a
// rate-distortion search along each row, its error diffused within the
// blocks the colour error is measured over.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "maker/mapping.h"

namespace maker {

// The colours nearest to each cell of a grid over the targets the error
// diffusion can ask for: where a trellis step looks for a new run's colour.
class NearestColours {
public:
    static constexpr int cells = 24;   // a side
    static constexpr int kept = 10;    // colours a cell lists

    explicit NearestColours(const std::vector<Candidate>& colours);
    // `kept` candidate numbers for a target (0..1 sRGB, a little beyond allowed).
    const uint16_t* near(const float* target) const {
        const int r = cellOf(target[0]), g = cellOf(target[1]), b = cellOf(target[2]);
        return &lists_[((static_cast<size_t>(r) * cells + g) * cells + b) * kept];
    }

private:
    static constexpr float low = -0.05f, high = 1.05f;
    static float valueOf(int cell) { return low + (cell + 0.5f) * (high - low) / cells; }
    static int cellOf(float v) { return std::clamp(static_cast<int>((v - low) * cells / (high - low)), 0, cells - 1); }
    std::vector<uint16_t> lists_;
};

// One pass of the mapping as a rate-distortion search along each row: a
// trellis whose states are the colour of the run under way, each the
// cheapest path to it in squared error plus `lambda` times the bytes of its
// run-length code. A step extends a live run or starts a new one from the
// cheapest state, in a colour near its target; the cheapest few states live
// on, and the cheapest at the row's end is the row.
//
// The error is diffused within the 4 x 4 blocks the colour error averages
// over: along a block's row, what its pixels so far missed is spread over
// those still to come (each path carrying its own), and what a block's rows
// missed is spread over its rows below (and what a block missed over the
// block below). lambda 0 dithers every pixel; larger keeps longer runs.
void mapColoursByTrellis(const MappingPlan& plan, const NearestColours& nearest, float lambda, Indices& out);

}   // namespace maker
