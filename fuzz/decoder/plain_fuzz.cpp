// libFuzzer target: the program's start-up over plain memory (platform/bare),
// its own file being the input. The first two bytes (little-endian) choose
// the decode budget among those the packer writes, up to 64 bytes past the
// stream's end (the file's end reads as 00h bytes); the rest is the
// run-length stream at pictureOffset 0. Every input must end, take one or two
// reads past the budget, and leave the frame window holding exactly the
// stream's expansion from offset 0, wrapped at 64 KiB; AddressSanitizer
// watches every byte read and written around it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "formats/pcx.h"
#include "pc/geometry.h"
#include "picture/picture.h"
#include "platform/bare/floor.h"

namespace {

constexpr size_t largestBudget = formats::maxCompressedBytes - 1;   // the stream's length less 1
constexpr size_t readsPastTheEnd = 64;

uint8_t expected[pc::frameWindowBytes];

// The window as the decode contract has it: tokens taken until more than
// `budget` bytes are consumed, a byte past the stream's end reading 00h.
// Gives the number of bytes consumed.
uint32_t expand(const uint8_t* stream, size_t size, int32_t budget) {
    std::memset(expected, 0, sizeof expected);
    size_t next = 0;
    auto take = [&] { return next < size ? stream[next++] : (++next, uint8_t{0}); };
    uint16_t at = 0;
    int32_t consumed = 0;
    do {
        const uint8_t b = take();
        ++consumed;
        if ((b & 0xC0) == 0xC0) {
            const uint8_t value = take();
            ++consumed;
            for (int n = b & 0x3F; n > 0; --n) expected[at++] = value;
        } else {
            expected[at++] = b;
        }
    } while (consumed <= budget);
    return static_cast<uint32_t>(consumed);
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return -1;   // no budget: not kept in the corpus
    const uint8_t* stream = data + 2;
    const size_t streamBytes = size - 2;
    const size_t budgets = std::min(streamBytes + readsPastTheEnd, largestBudget) + 1;
    const auto budget = static_cast<int32_t>((data[0] | data[1] << 8) % budgets);

    torpakFloorLoad(0, static_cast<int16_t>(budget));
    torpakFloorStartUp(stream, static_cast<uint32_t>(streamBytes));   // read in place: ASan fences the input

    const uint32_t reads = torpakFloorReadCalls();
    if (reads < static_cast<uint32_t>(budget) + 1 || reads > static_cast<uint32_t>(budget) + 2) std::abort();
    if (expand(stream, streamBytes, budget) != reads) std::abort();
    if (std::memcmp(torpakFloorFrameWindow(), expected, pc::frameWindowBytes) != 0) std::abort();
    return 0;
}
