// Whole-file reads and all-or-nothing writes for the packer and the picture
// generator.
#pragma once

#include <sys/types.h>
#include <string>

#include "tools/pack/bytes.h"

namespace pack {

// Larger inputs are refused rather than read without end (a device, a pipe).
inline constexpr size_t maxInputBytes = size_t{1} << 30;

// The whole file; throws PackError ("<path>: cannot read: <reason>").
Bytes readWholeFile(const std::string& path);

// Writes `bytes` to a temporary file beside `path`, gives it `mode`, then
// renames it over `path`. On any failure the temporary file is removed, an
// existing `path` is left as it was, and PackError names `path`.
void writeFileAtomically(const std::string& path, ByteView bytes, mode_t mode);

}   // namespace pack
