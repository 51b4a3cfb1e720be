// The PC services the system calls: video BIOS, keyboard BIOS, DOS and the
// VGA frame window. One declaration each; every platform links its own
// implementation (platform/host: the virtual PC, platform/dos: the real
// interrupts). Apart from the keystroke check and the open, callers test no
// result.
#pragma once

#include <stdint.h>

// INT 10h AH=00h. Mode 13h: 320 x 200 in 256 colours at A000h, frame window
// cleared to 0, DAC loaded with the BIOS default palette. Mode 03h: 80 x 25
// colour text, cleared, cursor at the top left. Called by programEntry and
// pollKeyAndQuit.
void biosSetVideoMode(uint8_t mode);
constexpr uint8_t videoMode13h = 0x13;       // 320 x 200, 256 colours
constexpr uint8_t videoModeText03h = 0x03;   // 80 x 25 colour text

// INT 10h AX=1010h: DAC register `index` shows (red, green, blue), each a
// 6-bit level, from now on. Called by uploadRamp and blackenBarEdges.
void biosSetDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// INT 16h AH=01h: true when a keystroke waits in the BIOS buffer. The
// keystroke stays there. Called by pollKeyAndQuit, once a frame.
bool biosKeystrokeWaiting();

// INT 21h AH=3Dh AL=0: open an existing file read-only, by name, in the
// current directory. True on success with the handle in `handle`; on failure
// `handle` gets the DOS error code (2: file not found), as AX does under DOS.
// Called by programEntry.
bool dosOpenFile(const char* name, uint16_t& handle);

// INT 21h AX=4200h: the next read of `handle` starts `offset` bytes from
// the start of the file. Called by loadPicture.
void dosMoveFilePointer(uint16_t handle, uint32_t offset);

// INT 21h AH=3Fh: read up to `count` bytes of `handle` into `buffer`; gives
// the number of bytes read (0 at the end of the file). Called by readByte.
uint16_t dosReadFile(uint16_t handle, uint8_t* buffer, uint16_t count);

// INT 21h AH=3Eh. Called by pollKeyAndQuit.
void dosCloseFile(uint16_t handle);

// INT 21h AH=09h: write the text before the first '$' to standard output at
// the cursor, no line break added. Gives AL as DOS leaves it (24h).
// Called by pollKeyAndQuit and on the missing-picture path.
uint8_t dosDisplayString(const char* text);

// INT 21h AH=4Ch: end the process with `code`. Does not return.
[[noreturn]] void dosTerminate(uint8_t code);

// The frame window at A000h: 65536 bytes; in mode 13h offset y * 320 + x is
// the pixel in column x of row y, offsets 64000 and up are kept but not
// shown. Offsets are 16-bit and so wrap. Used by loadPicture and drawBar.
uint8_t frameWindowRead(uint16_t offset);
void frameWindowWrite(uint16_t offset, uint8_t value);
