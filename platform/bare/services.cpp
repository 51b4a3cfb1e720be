// The PC services over plain memory: a 64 KiB array for the frame window, a
// DAC array, no clock, no beam, no keys. What the program's own work costs
// with nothing modelled around it; the benchmarks' floor.
#include <string.h>

#include "core/program.h"
#include "effects/bar.h"
#include "effects/ramp.h"
#include "platform/pc.h"

namespace {
uint8_t frameWindow[65536];
uint8_t dac[256 * 3];
}   // namespace

void biosSetVideoMode(uint8_t) {
    memset(frameWindow, 0, sizeof frameWindow);
}

void biosSetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    dac[index * 3] = red & 0x3F;
    dac[index * 3 + 1] = green & 0x3F;
    dac[index * 3 + 2] = blue & 0x3F;
}

bool biosKeystrokeWaiting() {
    return false;
}
bool dosOpenFile(const char*, uint16_t& handle) {
    handle = 5;
    return true;
}
void dosMoveFilePointer(uint16_t, uint32_t) {}
uint16_t dosReadFile(uint16_t, uint8_t* buffer, uint16_t count) {
    memset(buffer, 0x1F, count);
    return count;
}
void dosCloseFile(uint16_t) {}
uint8_t dosDisplayString(const char*) {
    return 0x24;
}
void dosTerminate(uint8_t) {
    __builtin_trap();
}

uint8_t frameWindowRead(uint16_t offset) {
    return frameWindow[offset];
}
void frameWindowWrite(uint16_t offset, uint8_t value) {
    frameWindow[offset] = value;
}

// Entries for the benchmark, which links this library beside the virtual PC.

extern "C" __attribute__((visibility("default"))) void torpakFloorPrepare(const uint8_t* screen) {
    memcpy(frameWindow, screen, 64000);
    uploadRamp();
    blackenBarEdges();
}

extern "C" __attribute__((visibility("default"))) void torpakFloorFrame() {
    rotateRamp();
    pollKeyAndQuit();
    uploadRamp();
    drawBar();
    advanceBar();
}
