// The PC keyboard and its BIOS: what the keyboard interrupt (INT 9) of an AT
// with a 101-key keyboard and a US layout makes of each key, as the keystroke
// (scan code << 8 | character) it leaves in the buffer at 40:1Eh.
//
// Keys are named by their USB HID keyboard usage (page 7): the numbers
// SDL_Scancode uses and the keys KeyboardEvent.code names in a browser.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vpc {

using KeyUsage = uint16_t;   // USB HID usage: SDL_Scancode's numbers, what KeyboardEvent.code names

// The usages of the keys this file names; the rest follow the HID tables.
namespace usage {
inline constexpr KeyUsage none = 0x00;
inline constexpr KeyUsage a = 0x04;   // ... z = 0x1D
inline constexpr KeyUsage c = 0x06;
inline constexpr KeyUsage digit1 = 0x1E;   // ... digit9 = 0x26, digit0 = 0x27
inline constexpr KeyUsage enter = 0x28;
inline constexpr KeyUsage escape = 0x29;
inline constexpr KeyUsage space = 0x2C;
inline constexpr KeyUsage capsLock = 0x39;
inline constexpr KeyUsage f1 = 0x3A;   // ... f12 = 0x45
inline constexpr KeyUsage f11 = 0x44;
inline constexpr KeyUsage f12 = 0x45;
inline constexpr KeyUsage printScreen = 0x46;
inline constexpr KeyUsage scrollLock = 0x47;
inline constexpr KeyUsage pause = 0x48;
inline constexpr KeyUsage insert = 0x49;
inline constexpr KeyUsage right = 0x4F;
inline constexpr KeyUsage left = 0x50;
inline constexpr KeyUsage down = 0x51;
inline constexpr KeyUsage up = 0x52;
inline constexpr KeyUsage numLock = 0x53;
inline constexpr KeyUsage keypadDivide = 0x54;
inline constexpr KeyUsage keypadEnter = 0x58;
inline constexpr KeyUsage keypad1 = 0x59;   // ... keypad9 = 0x61, keypad0 = 0x62
inline constexpr KeyUsage keypad8 = 0x60;
inline constexpr KeyUsage keypad0 = 0x62;
inline constexpr KeyUsage intlBackslash = 0x64;   // the 102nd key of European keyboards
inline constexpr KeyUsage contextMenu = 0x65;
inline constexpr KeyUsage leftCtrl = 0xE0;
inline constexpr KeyUsage leftShift = 0xE1;
inline constexpr KeyUsage leftAlt = 0xE2;
inline constexpr KeyUsage leftMeta = 0xE3;
inline constexpr KeyUsage rightCtrl = 0xE4;
inline constexpr KeyUsage rightShift = 0xE5;
inline constexpr KeyUsage rightAlt = 0xE6;
inline constexpr KeyUsage rightMeta = 0xE7;
}   // namespace usage

// The shift flags at 40:17h that the interrupt looks at.
struct ShiftState {
    bool shift = false, ctrl = false, alt = false, capsLock = false, numLock = false;
};

// The lock keys' state: what a front end tells the machine of the host's lights.
struct LockState {
    bool capsLock = false, numLock = false, scrollLock = false;
};

enum class KeyEffect : uint8_t {
    none,          // only shift flags change, or the BIOS has nothing for this combination
    keystroke,     // a keystroke goes into the buffer
    pause,         // Pause: the PC holds inside the interrupt until the next key
    breakKey,      // Ctrl+Break, Ctrl+C: DOS ends the program
    printScreen,   // PrintScreen: INT 5, nothing buffered
};

struct KeyPress {
    KeyEffect effect = KeyEffect::none;
    uint16_t keystroke = 0;   // with KeyEffect::keystroke
};

// One press of `key` with the flags as they are: the interrupt's table lookup.
KeyPress translateKey(KeyUsage key, const ShiftState& flags);

// Shift, Ctrl, Alt, the three locks and the system keys: pressed alone they
// only change flags (or nothing), so they neither buffer a key nor end a Pause.
bool isShiftKey(KeyUsage key);
// Caps Lock, Num Lock, Scroll Lock: each press turns its flag over.
bool isLockKey(KeyUsage key);

// The other keys of the 101-key keyboard: any of them ends a Pause (and is
// swallowed). Keys a PC keyboard lacks (media keys and the like) do nothing.
bool endsPause(KeyUsage key);

// The interrupt with its memory: the shift flags it keeps at 40:17h from
// each key's down and up (Shift, Ctrl and Alt while either of their keys is
// down; each lock turned over by a press, not by the host's repeats), and
// the character code that Alt held while keypad digits are typed composes,
// buffered when Alt is released.
class KeyboardInterrupt {
public:
    // A key goes down (`repeat`: the host's typematic repeat of it) or up:
    // what the interrupt does with it, by the flags as they then stand.
    KeyPress press(KeyUsage key, bool repeat = false);
    KeyPress release(KeyUsage key);

    ShiftState shiftState() const;
    // The byte at 40:17h: right Shift 01h, left Shift 02h, Ctrl 04h, Alt 08h,
    // Scroll Lock 10h, Num Lock 20h, Caps Lock 40h, Insert 80h.
    uint8_t shiftFlags() const;
    // The locks as the host's lights show them (a front end's once, at start).
    void setLocks(const LockState& locks);
    bool locksKnown() const { return locksKnown_; }   // setLocks has been called
    // Every key let go at once, the host's keyboard gone elsewhere: the
    // flags of the keys held drop, and a code typed with Alt is given up.
    void releaseAll();

private:
    uint8_t held_ = 0;                 // which of Shift, Ctrl and Alt's keys are down, a bit each
    uint8_t locks_ = 0;                // 40:17h's lock and Insert bits
    uint8_t locksDown_ = 0;            // the lock keys down: a key held turns its lock over once
    std::optional<uint8_t> altCode_;   // typed so far, modulo 256, once a keypad digit came with Alt
    bool locksKnown_ = false;          // the host told its lock lights
};

// KeyboardEvent.code of a key of the PC keyboard: "KeyA", "Digit1", "Enter",
// "ArrowUp", "Numpad8", "ShiftLeft", "F12", "Pause", ...; exact, as browsers spell it.
std::optional<KeyUsage> keyUsageFromCode(std::string_view code);
// The other way: the code name of a PC key, or empty.
std::string_view codeOfKeyUsage(KeyUsage key);

// Every key of the PC keyboard with its KeyboardEvent.code.
struct KeyName {
    std::string_view code;
    KeyUsage key;
};
std::span<const KeyName> pcKeyNames();

}   // namespace vpc
