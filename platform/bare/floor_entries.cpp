// The program's start-up and frame as entries of the library that runs it
// over plain memory (platform/bare), for the benchmark and the fuzz target:
// the very sequence programEntry runs.
#include "core/program.h"
#include "picture/picture.h"
#include "platform/bare/floor.h"

extern "C" void torpakFloorStartUp(const uint8_t* bytes, uint32_t size) {
    torpakFloorSetOwnFile(bytes, size);
    startUp();
}

extern "C" void torpakFloorFrame() {
    frame();
}

extern "C" void torpakFloorLoad(uint32_t offset, int16_t budget) {
    pictureOffset = offset;
    decodeBudget = budget;
}
