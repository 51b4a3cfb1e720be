// The search for the mapping that fits the decoder's byte budget: the
// lightest run weight whose pass fits, and with ordered dithering the
// finest pattern that fits and misses no more.
#pragma once

#include <cstddef>

#include "maker/mapping.h"
#include "maker/trellis.h"

namespace maker {

// A mapping of the screen and what it costs.
struct Mapped {
    bool found = false;
    Indices indices{};
    size_t bytes = 0;
    double error = 1e30;
    float lambda = 0;   // the run weight it was mapped with
};

// How the search maps: one pass of `plan` at the run weight `lambda` into
// `out`, given the plan's colours nearest each target the error diffusion
// can ask for, and the steps of the bisection on the weight that find the
// lightest fitting one closely enough.
struct Mapper {
    void (*pass)(const MappingPlan& plan, const NearestColours& nearest, float lambda, Indices& out);
    int steps;
};

// The rate-distortion search along each row: what makePicture maps by. Its
// error falls smoothly with the weight, so few steps find it.
inline constexpr Mapper trellisMapper{mapColoursByTrellis, 8};

// The mapping of `plan` whose run-length data fits options.budget and whose
// colour error against `source` over `errorArea` is least of those the
// search tries: the smallest run weight that fits, by bisection on a log
// scale, and for Dither::ordered the flat parts in a pattern where that fits
// and misses no more. Each pass is `mapper`'s. Refuses a budget that no
// weight fits.
Mapped mapWithinBudget(const MappingPlan& plan, const ScreenImage& source, Area errorArea, const MakeOptions& options,
                       const Mapper& mapper);

// makePicture (maker/make.h) with the passes of `mapper`: how the
// benchmarks set another mapping beside the trellis.
MadePicture makePicture(const formats::Image& picture, const MakeOptions& options, const Mapper& mapper);

}   // namespace maker
