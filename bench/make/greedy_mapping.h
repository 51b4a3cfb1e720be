// The greedy mapping (maker::Search::greedy): one colour at a time, kept so
// that the benchmarks and the maker's tests can set it beside the trellis.
#pragma once

#include "maker/make.h"

namespace benchmake {

// One pass of the mapping: serpentine error diffusion (Floyd-Steinberg
// weights, over 0..1 sRGB values, as the colour error averages them) where
// each pixel takes the colour that costs least in squared error plus
// `lambda` times the bytes it adds to the run-length data. lambda 0 dithers
// every pixel; larger keeps longer runs.
void mapGreedily(const maker::MappingPlan& plan, float lambda, maker::Indices& out);

// The tool's parts with the greedy mapping: what makePicture needs for
// Search::greedy.
inline constexpr maker::ToolParts greedyParts{maker::titleLettering, maker::maskShimmer, mapGreedily};

}   // namespace benchmake
