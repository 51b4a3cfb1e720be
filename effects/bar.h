// The twelve-row bar that bounces behind the artwork across rows 17..65 (its
// sweep; its colours show in 18..64). The numbers are pc/contract.h's.
#pragma once

// DAC entries 35 and 46, the bar's first and last rows, become black.
void blackenBarEdges();

// Paints bar row k (k = 0..11) in colour 35 + k from row state.barTop on,
// over every pixel that is not a ramp colour (16..31).
void drawBar();

// Moves state.barTop one step, turning the bar at rows 54 and 17, so that its
// top stays within 17..54.
void advanceBar();
