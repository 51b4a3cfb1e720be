// Little-endian fields in a byte image, read and written with bounds checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace formats {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// True when [offset, offset + length) lies inside a file of `size` bytes.
constexpr bool fitsIn(uint64_t size, uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset;
}

// The `width` bytes (1..8) at `offset`, least significant first. The caller
// has checked the range with fitsIn.
uint64_t readLittleEndian(ByteView bytes, size_t offset, size_t width);

// Whether `bytes` hold `magic` at `at`: a signature, a file type.
bool startsWith(ByteView bytes, std::string_view magic, size_t at = 0);

// The zero-ended text at `at` in `bytes`, without its zero; empty when `at`
// lies outside them or no zero ends it there.
std::string_view zeroEndedAt(ByteView bytes, uint64_t at);

// Writes `value` as `width` bytes, least significant first; throws
// Refusal naming `what` if the range or the value does not fit.
void patchLittleEndian(Bytes& image, size_t offset, size_t width, uint64_t value, std::string_view what);

}   // namespace formats
