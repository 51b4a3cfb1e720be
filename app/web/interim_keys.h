// Interim: a few keys until the shared keystroke table is in platform/host.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vpc {
using KeyUsage = uint16_t;
struct ShiftState {
    bool shift = false, ctrl = false, alt = false, capsLock = false, numLock = false;
};
enum class KeyEffect : uint8_t { none, keystroke, pause, breakKey, printScreen, toggleFullscreen };
struct KeyPress {
    KeyEffect effect = KeyEffect::none;
    uint16_t keystroke = 0;
};
// Turns a browser's KeyboardEvent.code into a USB HID keyboard usage. HID numbers the letters from
// 4 in alphabetical order, so KeyC gives 4 + 'C' - 'A' = 6. Names not listed here give nullopt.
inline std::optional<KeyUsage> keyUsageFromCode(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key") return static_cast<KeyUsage>(4 + code[3] - 'A');
    if (code == "Enter") return 0x28;
    if (code == "Space") return 0x2C;
    if (code == "F11") return 0x44;
    if (code == "F12") return 0x45;
    if (code == "Pause") return 0x48;
    if (code == "ShiftLeft") return 0xE1;
    if (code == "ShiftRight") return 0xE5;
    if (code == "AltLeft") return 0xE2;
    if (code == "ControlLeft") return 0xE0;
    return std::nullopt;
}
inline bool isShiftKey(KeyUsage k) {
    // HID places the modifier keys from 0xE0 up, above the other usages returned here.
    return k >= 0xE0;
}
inline bool endsPause(KeyUsage k) {
    return !isShiftKey(k);
}
class PcKeyboard {
public:
    KeyPress press(KeyUsage k, const ShiftState& s) {
        // PC scan codes indexed by letter, A to Z; they follow the keyboard's rows, so they cannot
        // be computed from the usage.
        static constexpr uint8_t scans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                              0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                              0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        // A keystroke has the scan code in its high byte and the ASCII character in its low byte:
        // usage 4 gives 0x1E61 for a, or 0x1E41 with Shift.
        if (k >= 4 && k < 30)
            return {KeyEffect::keystroke, static_cast<uint16_t>(scans[k - 4] << 8 | ((s.shift ? 'A' : 'a') + k - 4))};
        // The keystroke field is filled in even with Alt held, so callers must go by effect.
        if (k == 0x28) return {s.alt ? KeyEffect::toggleFullscreen : KeyEffect::keystroke, 0x1C0D};
        if (k == 0x2C) return {KeyEffect::keystroke, 0x3920};
        // F11 and F12 have no ASCII character, so their low byte is 0.
        if (k == 0x44) return {KeyEffect::keystroke, 0x8500};
        if (k == 0x45) return {KeyEffect::keystroke, 0x8600};
        if (k == 0x48) return {KeyEffect::pause, 0};
        return {};
    }
    KeyPress release(KeyUsage) { return {}; }
};
}   // namespace vpc
