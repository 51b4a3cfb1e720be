// The keys --key names, as a person types them, and how the capture plays
// them on the machine's keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host/keyboard_interrupt.h"

namespace capture {

// A key with the shift keys held around it: flags.shift, .ctrl and .alt.
struct NamedKey {
    vpc::KeyUsage key = vpc::usage::none;
    vpc::ShiftState flags;
};

// A key named as a person types it, with the shift state it is pressed in:
// a character ("a", "A", "?", " "), a name of the key caps ("Enter", "Esc",
// "Up", "F12", "PageDown"), or a KeyboardEvent.code ("ArrowUp", "Numpad8"),
// each case-insensitive and optionally after "Shift+", "Ctrl+", "Alt+".
std::optional<NamedKey> keyFromName(std::string_view name);

// The key's downs and ups in the order the capture plays them, all at the
// key's time: the left Shift, Ctrl and Alt down, the key down and up, then
// the shift keys up, the last pressed first.
std::vector<std::pair<vpc::KeyUsage, bool>> keyEvents(const NamedKey& key);

}   // namespace capture
