// Pictures in the formats we do not write ourselves, made by ImageMagick at
// test time from a file of ours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace maketest {

// `file` (any format ImageMagick reads) as `format` (GIF, WEBP, HEIC ...),
// through `convert` with `options` between the two. Throws std::runtime_error.
std::vector<uint8_t> converted(const std::vector<uint8_t>& file, const std::string& format,
                               const std::vector<std::string>& options = {});

}   // namespace maketest
