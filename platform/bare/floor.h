// The program over plain memory: its entries (platform/bare/floor_entries.cpp) and
// what the services (platform/bare/services.cpp) show of it, exported from
// the library the benchmark links beside the virtual PC.
#pragma once

#include <stdint.h>

#define TORPAK_FLOOR_ENTRY extern "C" __attribute__((visibility("default")))

// The program's start-up, with `bytes` as its own file (kept by the caller,
// read in place: nothing past `size` is touched).
TORPAK_FLOOR_ENTRY void torpakFloorStartUp(const uint8_t* bytes, uint32_t size);

// Where the services read the program's own file from (for the start-up entry).
void torpakFloorSetOwnFile(const uint8_t* bytes, uint32_t size);

// The build constants, as a packed file would carry them (the loader's part);
// until then those the program was compiled with.
TORPAK_FLOOR_ENTRY void torpakFloorLoad(uint32_t pictureOffset, int16_t decodeBudget);

// The program's frame, and the 64 KiB frame window it leaves.
TORPAK_FLOOR_ENTRY void torpakFloorFrame();
TORPAK_FLOOR_ENTRY const uint8_t* torpakFloorFrameWindow();

// DOS reads of the own file since it was last opened.
TORPAK_FLOOR_ENTRY uint32_t torpakFloorReadCalls();
