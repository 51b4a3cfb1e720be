// The keys of a PC keyboard as Windows numbers them: set-1 scan codes, the
// E0-prefixed ones with the extended bit, each with its HID usage. Standard
// C++ only, so that the native tests check the table too.
#pragma once

#include <cstdint>
#include <span>

#include "platform/host/keyboard_interrupt.h"

namespace torpak::windows {

// The PC key a Windows scan code stands for (the scan code of WM_KEYDOWN's
// lParam bits 16..23, `extended` its bit 24), as a HID usage; none for keys
// beyond the PC's.
vpc::KeyUsage keyUsageOfScanCode(unsigned scanCode, bool extended);

// One row of the table: the scan code (0x100 set for the extended ones) and its key.
struct ScanKey {
    uint16_t scan;
    vpc::KeyUsage usage;
};
std::span<const ScanKey> scanCodeTable();

}   // namespace torpak::windows
