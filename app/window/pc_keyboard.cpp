/*
 * Turns key events into the keystrokes a PC BIOS buffers, or into an effect such as Break or
 * Pause. PcKeyboard::press first takes the digits of a character code typed on the keypad under
 * Alt, and hands other keys to translateKey, which picks one column of keyTable by the modifier
 * and lock flags. The half-typed code is the only state kept between calls, and releasing Alt
 * delivers it, so the caller must report releases as well as presses.
 */
#include "app/window/pc_keyboard.h"

#include <array>

namespace torpak::window {

namespace {

// Which lock key inverts Shift for a key. The locks touch the normal and shift columns alone,
// since translateKey returns for Alt and Ctrl before it looks at the kind.
enum class Kind : uint8_t {
    plain,
    letter,   // Caps Lock swaps the normal and shifted forms
    keypad,   // Num Lock swaps them; Alt with a digit composes a character code
};

// One key of the interrupt's translation tables: the keystroke it buffers
// unshifted, with Shift, with Ctrl and with Alt; 0 where it buffers nothing.
struct Row {
    SDL_Scancode key;
    Kind kind;
    // The test for no keystroke is on the whole word, so Ctrl+2, 0300h, is buffered although its
    // character is 0.
    uint16_t normal, shift, ctrl, alt;
    // The default is -1 because 0 is itself a digit; press tests for digit >= 0.
    int8_t digit = -1;   // keypad digit for Alt+keypad entry
};

// Scan code in the high byte, character in the low, as INT 16h returns them in AH and AL:
// key(0x1E, 'a') is 1E61h.
constexpr uint16_t key(uint8_t scan, uint8_t character) {
    return static_cast<uint16_t>(scan << 8 | character);
}
// Grey keys of the 101-key keyboard carry E0h where the keypad's twins carry 00h.
constexpr uint16_t grey(uint8_t scan) {
    return key(scan, 0xE0);
}
// Combinations an 84-key keyboard could not make, below scan 85h: the BIOS
// marks them with F0h, and the standard check (INT 16h AH=01h) passes over them.
constexpr uint16_t fillIn(uint8_t scan) {
    return key(scan, 0xF0);
}

// Ctrl gives the letter's place in the alphabet and Alt the bare scan code. For Q: 1071h, 1051h
// with Shift, 1011h with Ctrl (q is the 17th letter), 1000h with Alt.
constexpr Row letter(SDL_Scancode k, uint8_t scan, char lower) {
    return Row{k,
               Kind::letter,
               key(scan, static_cast<uint8_t>(lower)),
               key(scan, static_cast<uint8_t>(lower - 'a' + 'A')),
               key(scan, static_cast<uint8_t>(lower - 'a' + 1)),
               key(scan, 0)};
}

// Each column is a run of ten scan codes, so F3 (i = 2) gives 3D00h, 5600h with Shift, 6000h with
// Ctrl and 6A00h with Alt.
constexpr Row function(SDL_Scancode k, int n) {   // F1..F10
    const auto i = static_cast<uint8_t>(n - 1);
    return Row{k,
               Kind::plain,
               key(static_cast<uint8_t>(0x3B + i), 0),
               key(static_cast<uint8_t>(0x54 + i), 0),
               key(static_cast<uint8_t>(0x5E + i), 0),
               key(static_cast<uint8_t>(0x68 + i), 0)};
}

// Keypad 7 gives 4700h as Home, 4737h as a digit and 7700h with Ctrl. The Alt column is 0 because
// press collects the digit instead.
constexpr Row pad(SDL_Scancode k, uint8_t scan, char digit, uint8_t ctrlScan) {
    return Row{k,
               Kind::keypad,
               key(scan, 0),
               key(scan, static_cast<uint8_t>(digit)),
               key(ctrlScan, 0),
               0,
               static_cast<int8_t>(digit - '0')};
}

// Plain, so Num Lock has no say here, and Shift changes nothing. Alt carries character 00h, not
// E0h: Insert gives 52E0h, 92E0h with Ctrl and A200h with Alt.
constexpr Row greyKey(SDL_Scancode k, uint8_t scan, uint8_t ctrlScan, uint8_t altScan) {
    return Row{k, Kind::plain, grey(scan), grey(scan), grey(ctrlScan), key(altScan, 0)};
}

// SDL scancodes name key positions, so these are the characters of a US keyboard whatever layout
// the host uses. A key must have one row only, as findRow stops at the first match.
constexpr Row keyTable[] = {
    // typewriter keys: normal, Shift, Ctrl, Alt
    {SDL_SCANCODE_ESCAPE, Kind::plain, key(0x01, 0x1B), key(0x01, 0x1B), key(0x01, 0x1B), fillIn(0x01)},
    {SDL_SCANCODE_1, Kind::plain, key(0x02, '1'), key(0x02, '!'), 0, key(0x78, 0)},
    {SDL_SCANCODE_2, Kind::plain, key(0x03, '2'), key(0x03, '@'), key(0x03, 0x00), key(0x79, 0)},
    {SDL_SCANCODE_3, Kind::plain, key(0x04, '3'), key(0x04, '#'), 0, key(0x7A, 0)},
    {SDL_SCANCODE_4, Kind::plain, key(0x05, '4'), key(0x05, '$'), 0, key(0x7B, 0)},
    {SDL_SCANCODE_5, Kind::plain, key(0x06, '5'), key(0x06, '%'), 0, key(0x7C, 0)},
    {SDL_SCANCODE_6, Kind::plain, key(0x07, '6'), key(0x07, '^'), key(0x07, 0x1E), key(0x7D, 0)},
    {SDL_SCANCODE_7, Kind::plain, key(0x08, '7'), key(0x08, '&'), 0, key(0x7E, 0)},
    {SDL_SCANCODE_8, Kind::plain, key(0x09, '8'), key(0x09, '*'), 0, key(0x7F, 0)},
    {SDL_SCANCODE_9, Kind::plain, key(0x0A, '9'), key(0x0A, '('), 0, key(0x80, 0)},
    {SDL_SCANCODE_0, Kind::plain, key(0x0B, '0'), key(0x0B, ')'), 0, key(0x81, 0)},
    {SDL_SCANCODE_MINUS, Kind::plain, key(0x0C, '-'), key(0x0C, '_'), key(0x0C, 0x1F), key(0x82, 0)},
    {SDL_SCANCODE_EQUALS, Kind::plain, key(0x0D, '='), key(0x0D, '+'), 0, key(0x83, 0)},
    {SDL_SCANCODE_BACKSPACE, Kind::plain, key(0x0E, 0x08), key(0x0E, 0x08), key(0x0E, 0x7F), fillIn(0x0E)},
    {SDL_SCANCODE_TAB, Kind::plain, key(0x0F, 0x09), key(0x0F, 0x00), key(0x94, 0), key(0xA5, 0)},
    letter(SDL_SCANCODE_Q, 0x10, 'q'),
    letter(SDL_SCANCODE_W, 0x11, 'w'),
    letter(SDL_SCANCODE_E, 0x12, 'e'),
    letter(SDL_SCANCODE_R, 0x13, 'r'),
    letter(SDL_SCANCODE_T, 0x14, 't'),
    letter(SDL_SCANCODE_Y, 0x15, 'y'),
    letter(SDL_SCANCODE_U, 0x16, 'u'),
    letter(SDL_SCANCODE_I, 0x17, 'i'),
    letter(SDL_SCANCODE_O, 0x18, 'o'),
    letter(SDL_SCANCODE_P, 0x19, 'p'),
    {SDL_SCANCODE_LEFTBRACKET, Kind::plain, key(0x1A, '['), key(0x1A, '{'), key(0x1A, 0x1B), fillIn(0x1A)},
    {SDL_SCANCODE_RIGHTBRACKET, Kind::plain, key(0x1B, ']'), key(0x1B, '}'), key(0x1B, 0x1D), fillIn(0x1B)},
    {SDL_SCANCODE_RETURN, Kind::plain, key(0x1C, 0x0D), key(0x1C, 0x0D), key(0x1C, 0x0A), fillIn(0x1C)},
    letter(SDL_SCANCODE_A, 0x1E, 'a'),
    letter(SDL_SCANCODE_S, 0x1F, 's'),
    letter(SDL_SCANCODE_D, 0x20, 'd'),
    letter(SDL_SCANCODE_F, 0x21, 'f'),
    letter(SDL_SCANCODE_G, 0x22, 'g'),
    letter(SDL_SCANCODE_H, 0x23, 'h'),
    letter(SDL_SCANCODE_J, 0x24, 'j'),
    letter(SDL_SCANCODE_K, 0x25, 'k'),
    letter(SDL_SCANCODE_L, 0x26, 'l'),
    {SDL_SCANCODE_SEMICOLON, Kind::plain, key(0x27, ';'), key(0x27, ':'), 0, fillIn(0x27)},
    {SDL_SCANCODE_APOSTROPHE, Kind::plain, key(0x28, '\''), key(0x28, '"'), 0, fillIn(0x28)},
    {SDL_SCANCODE_GRAVE, Kind::plain, key(0x29, '`'), key(0x29, '~'), 0, fillIn(0x29)},
    {SDL_SCANCODE_BACKSLASH, Kind::plain, key(0x2B, '\\'), key(0x2B, '|'), key(0x2B, 0x1C), fillIn(0x2B)},
    letter(SDL_SCANCODE_Z, 0x2C, 'z'),
    letter(SDL_SCANCODE_X, 0x2D, 'x'),
    letter(SDL_SCANCODE_C, 0x2E, 'c'),
    letter(SDL_SCANCODE_V, 0x2F, 'v'),
    letter(SDL_SCANCODE_B, 0x30, 'b'),
    letter(SDL_SCANCODE_N, 0x31, 'n'),
    letter(SDL_SCANCODE_M, 0x32, 'm'),
    {SDL_SCANCODE_COMMA, Kind::plain, key(0x33, ','), key(0x33, '<'), 0, fillIn(0x33)},
    {SDL_SCANCODE_PERIOD, Kind::plain, key(0x34, '.'), key(0x34, '>'), 0, fillIn(0x34)},
    {SDL_SCANCODE_SLASH, Kind::plain, key(0x35, '/'), key(0x35, '?'), 0, fillIn(0x35)},
    {SDL_SCANCODE_SPACE, Kind::plain, key(0x39, ' '), key(0x39, ' '), key(0x39, ' '), key(0x39, ' ')},
    // the 102nd key of European keyboards, between left Shift and Z
    {SDL_SCANCODE_NONUSBACKSLASH, Kind::plain, key(0x56, '\\'), key(0x56, '|'), 0, 0},

    // function keys; F11 and F12 only exist on the 101-key keyboard
    function(SDL_SCANCODE_F1, 1),
    function(SDL_SCANCODE_F2, 2),
    function(SDL_SCANCODE_F3, 3),
    function(SDL_SCANCODE_F4, 4),
    function(SDL_SCANCODE_F5, 5),
    function(SDL_SCANCODE_F6, 6),
    function(SDL_SCANCODE_F7, 7),
    function(SDL_SCANCODE_F8, 8),
    function(SDL_SCANCODE_F9, 9),
    function(SDL_SCANCODE_F10, 10),
    {SDL_SCANCODE_F11, Kind::plain, key(0x85, 0), key(0x87, 0), key(0x89, 0), key(0x8B, 0)},
    {SDL_SCANCODE_F12, Kind::plain, key(0x86, 0), key(0x88, 0), key(0x8A, 0), key(0x8C, 0)},

    // the grey cursor and editing block
    greyKey(SDL_SCANCODE_INSERT, 0x52, 0x92, 0xA2),
    greyKey(SDL_SCANCODE_DELETE, 0x53, 0x93, 0xA3),
    greyKey(SDL_SCANCODE_HOME, 0x47, 0x77, 0x97),
    greyKey(SDL_SCANCODE_END, 0x4F, 0x75, 0x9F),
    greyKey(SDL_SCANCODE_PAGEUP, 0x49, 0x84, 0x99),
    greyKey(SDL_SCANCODE_PAGEDOWN, 0x51, 0x76, 0xA1),
    greyKey(SDL_SCANCODE_UP, 0x48, 0x8D, 0x98),
    greyKey(SDL_SCANCODE_DOWN, 0x50, 0x91, 0xA0),
    greyKey(SDL_SCANCODE_LEFT, 0x4B, 0x73, 0x9B),
    greyKey(SDL_SCANCODE_RIGHT, 0x4D, 0x74, 0x9D),

    // the keypad: cursor form, digit form (Num Lock or Shift), Ctrl
    pad(SDL_SCANCODE_KP_7, 0x47, '7', 0x77),
    pad(SDL_SCANCODE_KP_8, 0x48, '8', 0x8D),
    pad(SDL_SCANCODE_KP_9, 0x49, '9', 0x84),
    pad(SDL_SCANCODE_KP_4, 0x4B, '4', 0x73),
    pad(SDL_SCANCODE_KP_5, 0x4C, '5', 0x8F),
    pad(SDL_SCANCODE_KP_6, 0x4D, '6', 0x74),
    pad(SDL_SCANCODE_KP_1, 0x4F, '1', 0x75),
    pad(SDL_SCANCODE_KP_2, 0x50, '2', 0x91),
    pad(SDL_SCANCODE_KP_3, 0x51, '3', 0x76),
    pad(SDL_SCANCODE_KP_0, 0x52, '0', 0x92),
    {SDL_SCANCODE_KP_PERIOD, Kind::keypad, key(0x53, 0), key(0x53, '.'), key(0x93, 0), 0},
    {SDL_SCANCODE_KP_MULTIPLY, Kind::plain, key(0x37, '*'), key(0x37, '*'), key(0x96, 0), fillIn(0x37)},
    {SDL_SCANCODE_KP_MINUS, Kind::plain, key(0x4A, '-'), key(0x4A, '-'), key(0x8E, 0), fillIn(0x4A)},
    {SDL_SCANCODE_KP_PLUS, Kind::plain, key(0x4E, '+'), key(0x4E, '+'), key(0x90, 0), fillIn(0x4E)},
    // keypad / and Enter are buffered under scan E0h; the standard check reports them as / and Enter
    {SDL_SCANCODE_KP_DIVIDE, Kind::plain, key(0xE0, '/'), key(0xE0, '/'), key(0x95, 0), key(0xA4, 0)},
    {SDL_SCANCODE_KP_ENTER, Kind::plain, key(0xE0, 0x0D), key(0xE0, 0x0D), key(0xE0, 0x0A), key(0xA6, 0)},
};

const Row* findRow(SDL_Scancode k) {
    for (const Row& row : keyTable)
        if (row.key == k) return &row;
    return nullptr;
}

constexpr KeyPress nothing{};
constexpr KeyPress buffered(uint16_t keystroke) {
    return keystroke ? KeyPress{KeyEffect::keystroke, keystroke} : nothing;
}

bool isAlt(SDL_Scancode k) {
    return k == SDL_SCANCODE_LALT || k == SDL_SCANCODE_RALT;
}

}   // namespace

// None of these keys has a row in keyTable, so they buffer nothing and do not end a pause. In
// press they leave a half-typed Alt code alone.
bool isShiftKey(SDL_Scancode k) {
    switch (k) {
        case SDL_SCANCODE_LSHIFT:
        case SDL_SCANCODE_RSHIFT:
        case SDL_SCANCODE_LCTRL:
        case SDL_SCANCODE_RCTRL:
        case SDL_SCANCODE_LALT:
        case SDL_SCANCODE_RALT:
        case SDL_SCANCODE_CAPSLOCK:
        case SDL_SCANCODE_NUMLOCKCLEAR:
        case SDL_SCANCODE_SCROLLLOCK:
        case SDL_SCANCODE_LGUI:
        case SDL_SCANCODE_RGUI:
        case SDL_SCANCODE_APPLICATION:
        case SDL_SCANCODE_MODE:
            return true;
        default:
            return false;
    }
}

// Depends on the key alone, not on what it would buffer: Ctrl+1 ends a pause though its column is
// 0. Pause and Print Screen are named because translateKey handles them without a row.
bool endsPause(SDL_Scancode k) {
    return findRow(k) || k == SDL_SCANCODE_PAUSE || k == SDL_SCANCODE_PRINTSCREEN;
}

KeyPress translateKey(SDL_Scancode k, const ShiftState& flags) {
    // The BIOS looks at Alt first, then Ctrl, then Shift.
    if (k == SDL_SCANCODE_RETURN || k == SDL_SCANCODE_KP_ENTER) {
        // Taken before the table lookup, which would buffer the row's Alt keystroke.
        if (flags.alt) return {KeyEffect::toggleFullscreen, 0};
    }
    if (k == SDL_SCANCODE_PAUSE) {
        if (flags.ctrl) return {KeyEffect::breakKey, 0};   // Ctrl+Pause is Break
        return flags.alt ? nothing : KeyPress{KeyEffect::pause, 0};
    }
    if (k == SDL_SCANCODE_PRINTSCREEN) {
        if (flags.alt) return nothing;                   // SysRq: INT 15h, nothing buffered
        if (flags.ctrl) return buffered(key(0x72, 0));   // Ctrl+PrtSc
        return {KeyEffect::printScreen, 0};
    }
    // Has to come before the lookup, or the row for C would buffer 2E03h as an ordinary keystroke.
    // With Alt held too, the Alt column applies.
    if (k == SDL_SCANCODE_C && flags.ctrl && !flags.alt) return {KeyEffect::breakKey, 0};

    const Row* row = findRow(k);
    if (!row) return nothing;
    // A 0 in the chosen column is final, with no fallback to another one. Ctrl+Alt+1 gives the Alt
    // keystroke 7800h.
    if (flags.alt) return buffered(row->alt);
    if (flags.ctrl) return buffered(row->ctrl);
    // Lock and Shift cancel out: with Caps Lock on, Shift+Q gives q, and with Num Lock on, Shift
    // with keypad 7 gives Home, 4700h.
    bool shifted = flags.shift;
    if (row->kind == Kind::letter && flags.capsLock) shifted = !shifted;
    if (row->kind == Kind::keypad && flags.numLock) shifted = !shifted;
    return buffered(shifted ? row->shift : row->normal);
}

KeyPress PcKeyboard::press(SDL_Scancode k, const ShiftState& flags) {
    // Either Alt key starts a new code, dropping digits left from before.
    if (isAlt(k)) {
        altInput_ = 0;
        altTyping_ = false;
        return nothing;
    }
    const Row* row = findRow(k);
    // With Ctrl held as well, the digit is not collected: it falls through, clears the code and
    // buffers nothing, its Alt column being 0.
    if (flags.alt && !flags.ctrl && row && row->digit >= 0) {
        // The cast keeps the code modulo 256: 2, 2, 5 gives 225, while 3, 0, 0 gives 300 - 256 =
        // 44.
        altInput_ = static_cast<uint8_t>(altInput_ * 10 + row->digit);
        altTyping_ = true;
        return nothing;
    }
    // Any other key with Alt gives up the code typed so far.
    if (!isShiftKey(k)) {
        altInput_ = 0;
        altTyping_ = false;
    }
    return translateKey(k, flags);
}

KeyPress PcKeyboard::release(SDL_Scancode k) {
    // altTyping_ tells an Alt that was merely tapped from one that had digits typed under it.
    if (!isAlt(k) || !altTyping_) return nothing;
    const uint8_t code = altInput_;
    altInput_ = 0;
    altTyping_ = false;
    // Scan code 0 marks a composed character: 225 is buffered as 00E1h.
    return buffered(key(0, code));   // a code of 0 buffers nothing
}

}   // namespace torpak::window
