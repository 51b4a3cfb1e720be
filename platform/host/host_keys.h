// The keys that are a front end's own, never the PC's: each front end asks
// here first, with the machine's shift flags (VirtualPc::shiftState()), and
// hands the machine (VirtualPc::keyDown) only the keys that are not.
#pragma once

#include <cstdint>

#include "platform/host/keyboard_interrupt.h"

namespace vpc {

class VirtualPc;

enum class HostKey : uint8_t {
    pc,                 // not the front end's: on to the machine
    toggleFullscreen,   // Alt+Enter, the main one or the keypad's
    printScreen,        // PrintScreen (with Shift too): the front end may save the screen
    repeat,             // the host's typematic repeat of one of these: the front end's, nothing to do
};

// What `key` going down is with the flags as they stand. Ctrl+PrintScreen
// and Alt+PrintScreen (SysRq) are the PC's.
HostKey hostKey(KeyUsage key, const ShiftState& flags, bool repeat);

// A key going down at a front end, handed on as every front end does: the
// machine learns the host's lock lights (`hostLocks`) with the first key
// that turns none of them over; a key of the front end's own comes back for
// it to act on, unseen by the PC; any other goes to the machine's keyboard,
// and HostKey::pc comes back.
HostKey pressKey(VirtualPc& pc, KeyUsage key, bool repeat, const LockState& hostLocks);

// What a window does for the keys that are its own.
class WindowKeys {
public:
    virtual void toggleFullscreen() = 0;   // Alt+Enter
    virtual void saveScreenshot() = 0;     // PrintScreen

protected:
    ~WindowKeys() = default;
};

// A key going down at a window: pressKey, with `window` acting on the keys
// that are its own. Once the program has ended (`programEnded`: the machine
// idles, showing its last screen), a key of the PC's pressed anew, other
// than a shift key alone, ends the idle machine and so lets the window go.
void pressKey(VirtualPc& pc, KeyUsage key, bool repeat, const LockState& hostLocks, WindowKeys& window,
              bool programEnded);

}   // namespace vpc
