// The screen's geometry: mode 13h's pixels in the frame window, the lines the
// beam scans, and mode 03h's text cells. Freestanding (constants only), so
// that the DOS build compiles it with the system's own sources.
#pragma once

#include <stddef.h>

namespace pc {

// Mode 13h: 320 x 200 pixels, one byte each, row after row from offset 0 of
// the frame window, so a row is 320 bytes apart from the next.
inline constexpr int screenWidth = 320;
inline constexpr int screenHeight = 200;
inline constexpr size_t screenPixels = size_t{screenWidth} * screenHeight;   // the visible bytes: 64000

// The frame window at A000h: 64 KiB, of which the first screenPixels show.
inline constexpr size_t frameWindowBytes = 65536;

// The beam scans each of the 200 rows twice, and the 25 text rows in 16
// lines each: 400 visible lines a refresh in either mode.
inline constexpr int scanLines = 400;

// Mode 03h: 80 x 25 character cells.
inline constexpr int textColumns = 80;
inline constexpr int textRows = 25;
inline constexpr size_t textCells = size_t{textColumns} * textRows;

}   // namespace pc
