// The greedy mapping: one colour at a time, kept so that the benchmarks and
// the maker's tests can set it beside the trellis.
#pragma once

#include "maker/budget.h"

namespace benchmake {

// One pass of the mapping: serpentine error diffusion (Floyd-Steinberg
// weights, over 0..1 sRGB values, as the colour error averages them) where
// each pixel takes the colour that costs least in squared error plus
// `lambda` times the bytes it adds to the run-length data. lambda 0 dithers
// every pixel; larger keeps longer runs. It tries every colour of the plan,
// not only the `nearest`.
void mapGreedily(const maker::MappingPlan& plan, const maker::NearestColours& nearest, float lambda,
                 maker::Indices& out);

// The budget search by greedy passes, whose error falls unevenly with the
// run weight: more bisection steps than the trellis's find its lightest.
inline constexpr maker::Mapper greedyMapper{mapGreedily, 14};

}   // namespace benchmake
