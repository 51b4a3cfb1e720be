#include "platform/host/host_keys.h"

namespace vpc {

HostKey hostKey(KeyUsage key, const ShiftState& flags, bool repeat) {
    HostKey action = HostKey::pc;
    if ((key == usage::enter || key == usage::keypadEnter) && flags.alt) action = HostKey::toggleFullscreen;
    if (key == usage::printScreen && !flags.alt && !flags.ctrl) action = HostKey::printScreen;
    return action != HostKey::pc && repeat ? HostKey::repeat : action;
}

}   // namespace vpc
