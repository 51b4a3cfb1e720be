#include "platform/host/host_keys.h"

#include "platform/host/virtual_pc.h"

namespace vpc {

HostKey hostKey(KeyUsage key, const ShiftState& flags, bool repeat) {
    HostKey action = HostKey::pc;
    if ((key == usage::enter || key == usage::keypadEnter) && flags.alt) action = HostKey::toggleFullscreen;
    if (key == usage::printScreen && !flags.alt && !flags.ctrl) action = HostKey::printScreen;
    return action != HostKey::pc && repeat ? HostKey::repeat : action;
}

HostKey pressKey(VirtualPc& pc, KeyUsage key, bool repeat, const LockState& hostLocks) {
    if (!pc.locksKnown() && !isLockKey(key)) pc.setLocks(hostLocks);
    const HostKey own = hostKey(key, pc.shiftState(), repeat);
    if (own == HostKey::pc) pc.keyDown(key, repeat);
    return own;
}

}   // namespace vpc
