// The PC services over plain memory: a 64 KiB array for the frame window, a
// DAC array, the program's own file as bytes in memory, no clock, no beam, no
// keys. What the program's own work costs with nothing modelled around it;
// the benchmarks' floor.
#include <string.h>

#include "pc/geometry.h"
#include "pc/pc.h"
#include "platform/bare/floor.h"

namespace {
uint8_t frameWindow[pc::frameWindowBytes];
uint8_t dac[256 * 3];
const uint8_t* file = nullptr;   // the program's own file, handed in by torpakFloorStartUp
uint32_t fileSize = 0;
uint32_t filePosition = 0;
uint32_t readCalls = 0;   // since the last open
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
    filePosition = 0;
    readCalls = 0;
    return true;
}
void dosMoveFilePointer(uint16_t, uint32_t offset) {
    filePosition = offset;
}
uint16_t dosReadFile(uint16_t, uint8_t* buffer, uint16_t count) {
    ++readCalls;
    const uint32_t left = filePosition < fileSize ? fileSize - filePosition : 0;
    const uint16_t n = left < count ? static_cast<uint16_t>(left) : count;
    memcpy(buffer, file + filePosition, n);
    filePosition += n;
    return n;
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

// What the program's entries (platform/bare/floor_entries.cpp) and their callers see.

void torpakFloorSetOwnFile(const uint8_t* bytes, uint32_t size) {
    file = bytes;
    fileSize = size;
}
extern "C" const uint8_t* torpakFloorFrameWindow() {
    return frameWindow;
}
extern "C" uint32_t torpakFloorReadCalls() {
    return readCalls;
}
