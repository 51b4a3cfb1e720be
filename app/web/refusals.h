// The player's two catches, compiled with WebAssembly's exceptions in a file
// of their own: the rest of the player is compiled without exceptions, which
// keeps the unwinding code out of it and out of the functions Asyncify
// instruments (which cannot hold a catch).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/packed_file.h"

// The build constants `file` carries (formats::readBuildConstants), or false
// with its one-line refusal naming `name` in `problem`.
bool readConstants(formats::ByteView file, const std::string& name, formats::BuildConstants& constants,
                   std::string& problem);

// `bytes` holds `size` zero bytes, or is left empty (false) when memory is short.
bool zeroFilled(std::vector<uint8_t>& bytes, size_t size);
