/*
 * Decides whether a key press belongs to the host window or to the virtual PC, so that a key the
 * window takes is not also typed into the PC.
 */
#include "platform/host/host_keys.h"

#include "platform/host/virtual_pc.h"

namespace vpc {

HostKey hostKey(KeyUsage key, const ShiftState& flags, bool repeat) {
    HostKey action = HostKey::pc;
    if ((key == usage::enter || key == usage::keypadEnter) && flags.alt) action = HostKey::toggleFullscreen;
    if (key == usage::printScreen && !flags.alt && !flags.ctrl) action = HostKey::printScreen;
    // Holding Alt+Enter toggles once: its repeats do nothing, yet are still kept from the PC.
    return action != HostKey::pc && repeat ? HostKey::repeat : action;
}

HostKey pressKey(VirtualPc& pc, KeyUsage key, bool repeat, const LockState& hostLocks) {
    // Done before keyDown, so that the first ordinary key already meets the host's lock state.
    if (!pc.locksKnown() && !isLockKey(key)) pc.setLocks(hostLocks);
    const HostKey own = hostKey(key, pc.shiftState(), repeat);
    if (own == HostKey::pc) pc.keyDown(key, repeat);
    return own;
}

void pressKey(VirtualPc& pc, KeyUsage key, bool repeat, const LockState& hostLocks, WindowKeys& window,
              bool programEnded) {
    switch (pressKey(pc, key, repeat, hostLocks)) {
        case HostKey::toggleFullscreen:
            window.toggleFullscreen();
            break;
        case HostKey::printScreen:
            window.saveScreenshot();
            break;
        case HostKey::repeat:
            break;
        case HostKey::pc:
            // Once the program has ended, a fresh press of a real, non-shift key ends the run.
            if (programEnded && !repeat && key != usage::none && !isShiftKey(key)) pc.requestBreak();
            break;
    }
}

}   // namespace vpc
