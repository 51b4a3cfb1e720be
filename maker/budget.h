// The search for the mapping that fits the decoder's byte budget: the
// lightest run weight whose pass fits, and with ordered dithering the
// finest pattern that fits and misses no more.
#pragma once

#include <cstddef>

#include "maker/mapping.h"

namespace maker {

// A mapping of the screen and what it costs.
struct Mapped {
    bool found = false;
    Indices indices{};
    size_t bytes = 0;
    double error = 1e30;
    float lambda = 0;   // the run weight it was mapped with
};

// The mapping of `plan` whose run-length data fits options.budget and whose
// colour error against `source` over `errorArea` is least of those the
// search tries: the smallest run weight that fits, by bisection on a log
// scale, and for Dither::ordered the flat parts in a pattern where that fits
// and misses no more. Each pass is options.search's, through parts.greedy for
// Search::greedy.
Mapped mapWithinBudget(const MappingPlan& plan, const ScreenImage& source, Area errorArea, const MakeOptions& options,
                       const ToolParts& parts);

}   // namespace maker
