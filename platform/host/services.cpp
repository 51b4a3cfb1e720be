// The PC services of pc/pc.h, carried out by the active virtual PC.
#include "pc/pc.h"
#include "platform/host/virtual_pc.h"

using vpc::VirtualPc;

// Needs a machine inside run(), which sets active and afterwards puts the previous one back.
void biosSetVideoMode(uint8_t mode) {
    VirtualPc::active->setVideoMode(mode);
}

// Levels are masked to six bits, so 64 becomes 0.
void biosSetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    VirtualPc::active->setDacRegister(index, red, green, blue);
}

bool biosKeystrokeWaiting() {
    return VirtualPc::active->keystrokeWaiting();
}

// On false, handle holds a DOS error code instead.
bool dosOpenFile(const char* name, uint16_t& handle) {
    return VirtualPc::active->openFile(name, handle);
}

void dosMoveFilePointer(uint16_t handle, uint32_t offset) {
    VirtualPc::active->moveFilePointer(handle, offset);
}

// A handle that is not open reads 0 bytes, yet the call still costs time.
uint16_t dosReadFile(uint16_t handle, uint8_t* buffer, uint16_t count) {
    return VirtualPc::active->readFile(handle, buffer, count);
}

void dosCloseFile(uint16_t handle) {
    VirtualPc::active->closeFile(handle);
}

uint8_t dosDisplayString(const char* text) {
    return VirtualPc::active->displayString(text);
}

// Does not return: an exception unwinds to run().
void dosTerminate(uint8_t code) {
    VirtualPc::active->terminate(code);
}

// Skips enterService, so a requested break waits for the next service call.
uint8_t frameWindowRead(uint16_t offset) {
    return VirtualPc::active->frameWindowRead(offset);
}

void frameWindowWrite(uint16_t offset, uint8_t value) {
    VirtualPc::active->frameWindowWrite(offset, value);
}
