// The PC services of pc/pc.h as BIOS and DOS interrupts, for the
// real-mode DOS build (g++ -m16: 32-bit registers, 16-bit segments).
//
// Segment registers: CS = DS = ES = SS = the load segment, set by start.S;
// DOS takes DS:DX, so a pointer's value is its 16-bit offset. FS holds A000h,
// the frame window, from start.S on: nothing else loads FS, and only the two
// frame window accessors below use it.
//
// Every asm names each register the interrupt changes as an output and
// clobbers "memory" where DOS reads or writes the program's data.
#include "pc/pc.h"

namespace {
// DS:DX takes the 16-bit offset; the pointer's top half is always zero.
inline uint16_t offsetOf(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}
}   // namespace

void biosSetVideoMode(uint8_t mode) {
    uint16_t ax = mode;   // AH=00h
    asm volatile("int $0x10" : "+a"(ax));
}

void biosSetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    uint16_t ax = 0x1010;
    uint16_t cx = static_cast<uint16_t>(green << 8 | blue);
    uint16_t dx = static_cast<uint16_t>(red << 8);
    asm volatile("int $0x10" : "+a"(ax), "+c"(cx), "+d"(dx) : "b"(static_cast<uint16_t>(index)));
}

bool biosKeystrokeWaiting() {
    uint16_t ax = 0x0100;
    bool waiting;
    // ZF clear: AX holds the waiting keystroke, which stays in the buffer.
    asm volatile("int $0x16" : "+a"(ax), "=@ccnz"(waiting));
    return waiting;
}

bool dosOpenFile(const char* name, uint16_t& handle) {
    uint16_t ax = 0x3D00;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "=@ccc"(failed) : "d"(offsetOf(name)) : "memory");
    handle = ax;   // the handle, or the DOS error code when CF is set
    return !failed;
}

void dosMoveFilePointer(uint16_t handle, uint32_t offset) {
    uint16_t ax = 0x4200;
    uint16_t cx = static_cast<uint16_t>(offset >> 16);
    uint16_t dx = static_cast<uint16_t>(offset);
    asm volatile("int $0x21" : "+a"(ax), "+d"(dx) : "b"(handle), "c"(cx));
}

uint16_t dosReadFile(uint16_t handle, uint8_t* buffer, uint16_t count) {
    uint16_t ax = 0x3F00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle), "c"(count), "d"(offsetOf(buffer)) : "memory");
    return ax;
}

void dosCloseFile(uint16_t handle) {
    uint16_t ax = 0x3E00;
    asm volatile("int $0x21" : "+a"(ax) : "b"(handle));
}

uint8_t dosDisplayString(const char* text) {
    uint16_t ax = 0x0900;
    asm volatile("int $0x21" : "+a"(ax) : "d"(offsetOf(text)) : "memory");
    return static_cast<uint8_t>(ax);
}

void dosTerminate(uint8_t code) {
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x4C00 | code)));
    __builtin_unreachable();
}

// A 16-bit offset in BX, SI or DI: the address must be 16 bits wide, for a
// 32-bit one with anything in its top half faults in real mode.
uint8_t frameWindowRead(uint16_t offset) {
    uint8_t value;
    asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "bSD"(offset));
    return value;
}

void frameWindowWrite(uint16_t offset, uint8_t value) {
    asm volatile("movb %1, %%fs:(%0)" : : "bSD"(offset), "q"(value));
}
