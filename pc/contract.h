// The numbers the program and every tool around it must agree on: which DAC
// entries the ramp and the bar use, where the bar sweeps, how the picture's
// run-length data is coded, and how much of it the decoder takes.
// Freestanding (constants only), so that the DOS build compiles it with the
// system's own sources.
#pragma once

#include <stdint.h>

namespace contract {

// The grey ramp: DAC entries 16..31, turned one place a frame. Pixels in
// these colours shimmer, and the bar passes behind them.
inline constexpr uint8_t firstRampColour = 16;
inline constexpr uint8_t lastRampColour = 31;
inline constexpr uint8_t rampLength = lastRampColour - firstRampColour + 1;
// The 6-bit greys the ramp starts with, entry 16 first: the program's record
// is loaded with them, and a made picture's palette trailer shows them.
inline constexpr uint8_t initialRampLevels[rampLength] = {0x0F, 0x13, 0x19, 0x20, 0x25, 0x2A, 0x30, 0x35,
                                                          0x35, 0x30, 0x2A, 0x25, 0x20, 0x19, 0x13, 0x0F};

// The bar: twelve rows painted in DAC entries 35..46 from its top row down;
// the program blackens the first and the last, so only 36..45 show colour.
inline constexpr uint8_t firstBarColour = 35;
inline constexpr uint8_t lastBarColour = 46;
inline constexpr uint8_t barRows = lastBarColour - firstBarColour + 1;
// The rows the bar's top moves between, one row a frame, turning at either end.
inline constexpr int16_t highestBarTop = 17;
inline constexpr int16_t lowestBarTop = 54;
// The band: the bar's whole sweep, every row it ever paints, its black edge
// rows included: 17..65. Its colours show in rows 18..64 only (one row inside
// the sweep at either end), since the edges are black.
inline constexpr int16_t firstBandRow = highestBarTop;
inline constexpr int16_t lastBandRow = lowestBarTop + barRows - 1;

// The picture's run-length code: a byte with both top bits set (C0h or more)
// repeats the byte after it as often as its low six bits say (C0h: none);
// any other byte is one pixel. So a run holds at most 63 pixels, and a pixel
// value of C0h or more must be coded as a run, even of one.
inline constexpr uint8_t runMark = 0xC0;
inline constexpr uint8_t runLengthMask = 0x3F;
inline constexpr uint8_t longestRun = runLengthMask;

// The most run-length data a picture may have. The decoder counts consumed
// bytes in a signed 16-bit word, which must hold the budget (the length less
// 1) and the two bytes of a last run: at 32767 a damaged stream with a run
// mark as its last byte wraps the count and reads on.
inline constexpr uint16_t maxCompressedBytes = 32766;

}   // namespace contract
