#include "platform/host/keyboard_interrupt.h"

#include <array>

namespace vpc {

namespace {

enum class Kind : uint8_t {
    plain,
    letter,   // Caps Lock swaps the normal and shifted forms
    keypad,   // Num Lock swaps them; Alt with a digit composes a character code
};

// One key of the interrupt's translation tables: the keystroke it buffers
// unshifted, with Shift, with Ctrl and with Alt; 0 where it buffers nothing.
struct Row {
    KeyName name;
    Kind kind;
    uint16_t normal, shift, ctrl, alt;
    int8_t digit = -1;   // keypad digit for Alt+keypad entry
};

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

// "KeyQ": the letter keys follow the alphabet from usage 04h.
constexpr Row letter(std::string_view code, uint8_t scan, char lower) {
    return Row{{code, static_cast<KeyUsage>(usage::a + (code[3] - 'A'))},
               Kind::letter,
               key(scan, static_cast<uint8_t>(lower)),
               key(scan, static_cast<uint8_t>(lower - 'a' + 'A')),
               key(scan, static_cast<uint8_t>(lower - 'a' + 1)),
               key(scan, 0)};
}

constexpr Row function(std::string_view code, int n) {   // F1..F10
    const auto i = static_cast<uint8_t>(n - 1);
    return Row{{code, static_cast<KeyUsage>(usage::f1 + i)}, Kind::plain,
               key(static_cast<uint8_t>(0x3B + i), 0),       key(static_cast<uint8_t>(0x54 + i), 0),
               key(static_cast<uint8_t>(0x5E + i), 0),       key(static_cast<uint8_t>(0x68 + i), 0)};
}

// "Numpad7": keypad 1..9 follow from usage 59h, keypad 0 comes after them.
constexpr Row pad(std::string_view code, uint8_t scan, char digit, uint8_t ctrlScan) {
    const auto k = static_cast<KeyUsage>(digit == '0' ? usage::keypad0 : usage::keypad1 + (digit - '1'));
    return Row{{code, k},
               Kind::keypad,
               key(scan, 0),
               key(scan, static_cast<uint8_t>(digit)),
               key(ctrlScan, 0),
               0,
               static_cast<int8_t>(digit - '0')};
}

constexpr Row greyKey(KeyName name, uint8_t scan, uint8_t ctrlScan, uint8_t altScan) {
    return Row{name, Kind::plain, grey(scan), grey(scan), grey(ctrlScan), key(altScan, 0)};
}

constexpr Row keyTable[] = {
    // typewriter keys: normal, Shift, Ctrl, Alt
    {{"Escape", 0x29}, Kind::plain, key(0x01, 0x1B), key(0x01, 0x1B), key(0x01, 0x1B), fillIn(0x01)},
    {{"Digit1", 0x1E}, Kind::plain, key(0x02, '1'), key(0x02, '!'), 0, key(0x78, 0)},
    {{"Digit2", 0x1F}, Kind::plain, key(0x03, '2'), key(0x03, '@'), key(0x03, 0x00), key(0x79, 0)},
    {{"Digit3", 0x20}, Kind::plain, key(0x04, '3'), key(0x04, '#'), 0, key(0x7A, 0)},
    {{"Digit4", 0x21}, Kind::plain, key(0x05, '4'), key(0x05, '$'), 0, key(0x7B, 0)},
    {{"Digit5", 0x22}, Kind::plain, key(0x06, '5'), key(0x06, '%'), 0, key(0x7C, 0)},
    {{"Digit6", 0x23}, Kind::plain, key(0x07, '6'), key(0x07, '^'), key(0x07, 0x1E), key(0x7D, 0)},
    {{"Digit7", 0x24}, Kind::plain, key(0x08, '7'), key(0x08, '&'), 0, key(0x7E, 0)},
    {{"Digit8", 0x25}, Kind::plain, key(0x09, '8'), key(0x09, '*'), 0, key(0x7F, 0)},
    {{"Digit9", 0x26}, Kind::plain, key(0x0A, '9'), key(0x0A, '('), 0, key(0x80, 0)},
    {{"Digit0", 0x27}, Kind::plain, key(0x0B, '0'), key(0x0B, ')'), 0, key(0x81, 0)},
    {{"Minus", 0x2D}, Kind::plain, key(0x0C, '-'), key(0x0C, '_'), key(0x0C, 0x1F), key(0x82, 0)},
    {{"Equal", 0x2E}, Kind::plain, key(0x0D, '='), key(0x0D, '+'), 0, key(0x83, 0)},
    {{"Backspace", 0x2A}, Kind::plain, key(0x0E, 0x08), key(0x0E, 0x08), key(0x0E, 0x7F), fillIn(0x0E)},
    {{"Tab", 0x2B}, Kind::plain, key(0x0F, 0x09), key(0x0F, 0x00), key(0x94, 0), key(0xA5, 0)},
    letter("KeyQ", 0x10, 'q'),
    letter("KeyW", 0x11, 'w'),
    letter("KeyE", 0x12, 'e'),
    letter("KeyR", 0x13, 'r'),
    letter("KeyT", 0x14, 't'),
    letter("KeyY", 0x15, 'y'),
    letter("KeyU", 0x16, 'u'),
    letter("KeyI", 0x17, 'i'),
    letter("KeyO", 0x18, 'o'),
    letter("KeyP", 0x19, 'p'),
    {{"BracketLeft", 0x2F}, Kind::plain, key(0x1A, '['), key(0x1A, '{'), key(0x1A, 0x1B), fillIn(0x1A)},
    {{"BracketRight", 0x30}, Kind::plain, key(0x1B, ']'), key(0x1B, '}'), key(0x1B, 0x1D), fillIn(0x1B)},
    {{"Enter", 0x28}, Kind::plain, key(0x1C, 0x0D), key(0x1C, 0x0D), key(0x1C, 0x0A), fillIn(0x1C)},
    letter("KeyA", 0x1E, 'a'),
    letter("KeyS", 0x1F, 's'),
    letter("KeyD", 0x20, 'd'),
    letter("KeyF", 0x21, 'f'),
    letter("KeyG", 0x22, 'g'),
    letter("KeyH", 0x23, 'h'),
    letter("KeyJ", 0x24, 'j'),
    letter("KeyK", 0x25, 'k'),
    letter("KeyL", 0x26, 'l'),
    {{"Semicolon", 0x33}, Kind::plain, key(0x27, ';'), key(0x27, ':'), 0, fillIn(0x27)},
    {{"Quote", 0x34}, Kind::plain, key(0x28, '\''), key(0x28, '"'), 0, fillIn(0x28)},
    {{"Backquote", 0x35}, Kind::plain, key(0x29, '`'), key(0x29, '~'), 0, fillIn(0x29)},
    {{"Backslash", 0x31}, Kind::plain, key(0x2B, '\\'), key(0x2B, '|'), key(0x2B, 0x1C), fillIn(0x2B)},
    letter("KeyZ", 0x2C, 'z'),
    letter("KeyX", 0x2D, 'x'),
    letter("KeyC", 0x2E, 'c'),
    letter("KeyV", 0x2F, 'v'),
    letter("KeyB", 0x30, 'b'),
    letter("KeyN", 0x31, 'n'),
    letter("KeyM", 0x32, 'm'),
    {{"Comma", 0x36}, Kind::plain, key(0x33, ','), key(0x33, '<'), 0, fillIn(0x33)},
    {{"Period", 0x37}, Kind::plain, key(0x34, '.'), key(0x34, '>'), 0, fillIn(0x34)},
    {{"Slash", 0x38}, Kind::plain, key(0x35, '/'), key(0x35, '?'), 0, fillIn(0x35)},
    {{"Space", 0x2C}, Kind::plain, key(0x39, ' '), key(0x39, ' '), key(0x39, ' '), key(0x39, ' ')},
    // the 102nd key of European keyboards, between left Shift and Z
    {{"IntlBackslash", 0x64}, Kind::plain, key(0x56, '\\'), key(0x56, '|'), 0, 0},

    // function keys; F11 and F12 only exist on the 101-key keyboard
    function("F1", 1),
    function("F2", 2),
    function("F3", 3),
    function("F4", 4),
    function("F5", 5),
    function("F6", 6),
    function("F7", 7),
    function("F8", 8),
    function("F9", 9),
    function("F10", 10),
    {{"F11", 0x44}, Kind::plain, key(0x85, 0), key(0x87, 0), key(0x89, 0), key(0x8B, 0)},
    {{"F12", 0x45}, Kind::plain, key(0x86, 0), key(0x88, 0), key(0x8A, 0), key(0x8C, 0)},

    // the grey cursor and editing block
    greyKey({"Insert", 0x49}, 0x52, 0x92, 0xA2),
    greyKey({"Delete", 0x4C}, 0x53, 0x93, 0xA3),
    greyKey({"Home", 0x4A}, 0x47, 0x77, 0x97),
    greyKey({"End", 0x4D}, 0x4F, 0x75, 0x9F),
    greyKey({"PageUp", 0x4B}, 0x49, 0x84, 0x99),
    greyKey({"PageDown", 0x4E}, 0x51, 0x76, 0xA1),
    greyKey({"ArrowUp", 0x52}, 0x48, 0x8D, 0x98),
    greyKey({"ArrowDown", 0x51}, 0x50, 0x91, 0xA0),
    greyKey({"ArrowLeft", 0x50}, 0x4B, 0x73, 0x9B),
    greyKey({"ArrowRight", 0x4F}, 0x4D, 0x74, 0x9D),

    // the keypad: cursor form, digit form (Num Lock or Shift), Ctrl
    pad("Numpad7", 0x47, '7', 0x77),
    pad("Numpad8", 0x48, '8', 0x8D),
    pad("Numpad9", 0x49, '9', 0x84),
    pad("Numpad4", 0x4B, '4', 0x73),
    pad("Numpad5", 0x4C, '5', 0x8F),
    pad("Numpad6", 0x4D, '6', 0x74),
    pad("Numpad1", 0x4F, '1', 0x75),
    pad("Numpad2", 0x50, '2', 0x91),
    pad("Numpad3", 0x51, '3', 0x76),
    pad("Numpad0", 0x52, '0', 0x92),
    {{"NumpadDecimal", 0x63}, Kind::keypad, key(0x53, 0), key(0x53, '.'), key(0x93, 0), 0},
    {{"NumpadMultiply", 0x55}, Kind::plain, key(0x37, '*'), key(0x37, '*'), key(0x96, 0), fillIn(0x37)},
    {{"NumpadSubtract", 0x56}, Kind::plain, key(0x4A, '-'), key(0x4A, '-'), key(0x8E, 0), fillIn(0x4A)},
    {{"NumpadAdd", 0x57}, Kind::plain, key(0x4E, '+'), key(0x4E, '+'), key(0x90, 0), fillIn(0x4E)},
    // keypad / and Enter are buffered under scan E0h; the standard check reports them as / and Enter
    {{"NumpadDivide", 0x54}, Kind::plain, key(0xE0, '/'), key(0xE0, '/'), key(0x95, 0), key(0xA4, 0)},
    {{"NumpadEnter", 0x58}, Kind::plain, key(0xE0, 0x0D), key(0xE0, 0x0D), key(0xE0, 0x0A), key(0xA6, 0)},
};
// The keys that buffer nothing of their own.
constexpr KeyName otherKeys[] = {
    {"ShiftLeft", usage::leftShift},
    {"ShiftRight", usage::rightShift},
    {"ControlLeft", usage::leftCtrl},
    {"ControlRight", usage::rightCtrl},
    {"AltLeft", usage::leftAlt},
    {"AltRight", usage::rightAlt},
    {"MetaLeft", usage::leftMeta},
    {"MetaRight", usage::rightMeta},
    {"ContextMenu", usage::contextMenu},
    {"CapsLock", usage::capsLock},
    {"NumLock", usage::numLock},
    {"ScrollLock", usage::scrollLock},
    {"Pause", usage::pause},
    {"PrintScreen", usage::printScreen},
};

constexpr auto keyNames = [] {
    std::array<KeyName, std::size(keyTable) + std::size(otherKeys)> names{};
    size_t n = 0;
    for (const Row& row : keyTable) names[n++] = row.name;
    for (const KeyName& name : otherKeys) names[n++] = name;
    return names;
}();

const Row* findRow(KeyUsage k) {
    for (const Row& row : keyTable)
        if (row.name.key == k) return &row;
    return nullptr;
}

constexpr KeyPress nothing{};
constexpr KeyPress buffered(uint16_t keystroke) {
    return keystroke ? KeyPress{KeyEffect::keystroke, keystroke} : nothing;
}

bool isAlt(KeyUsage k) {
    return k == usage::leftAlt || k == usage::rightAlt;
}

}   // namespace

bool endsPause(KeyUsage k) {
    return findRow(k) || k == usage::pause || k == usage::printScreen;
}

bool isLockKey(KeyUsage k) {
    return k == usage::capsLock || k == usage::numLock || k == usage::scrollLock;
}

KeyPress translateKey(KeyUsage k, const ShiftState& flags) {
    // The BIOS looks at Alt first, then Ctrl, then Shift.
    if (k == usage::pause) {
        if (flags.ctrl) return {KeyEffect::breakKey, 0};   // Ctrl+Pause is Break
        return flags.alt ? nothing : KeyPress{KeyEffect::pause, 0};
    }
    if (k == usage::printScreen) {
        if (flags.alt) return nothing;                   // SysRq: INT 15h, nothing buffered
        if (flags.ctrl) return buffered(key(0x72, 0));   // Ctrl+PrtSc
        return {KeyEffect::printScreen, 0};
    }
    if (k == usage::c && flags.ctrl && !flags.alt) return {KeyEffect::breakKey, 0};

    const Row* row = findRow(k);
    if (!row) return nothing;
    if (flags.alt) return buffered(row->alt);
    if (flags.ctrl) return buffered(row->ctrl);
    bool shifted = flags.shift;
    if (row->kind == Kind::letter && flags.capsLock) shifted = !shifted;
    if (row->kind == Kind::keypad && flags.numLock) shifted = !shifted;
    return buffered(shifted ? row->shift : row->normal);
}

namespace {

// Shift, Ctrl and Alt's keys: bit n of KeyboardInterrupt::held_ for usage E0h + n.
constexpr uint8_t heldBit(KeyUsage k) {
    switch (k) {
        case usage::leftCtrl:
        case usage::leftShift:
        case usage::leftAlt:
        case usage::rightCtrl:
        case usage::rightShift:
        case usage::rightAlt:
            return static_cast<uint8_t>(1u << (k - usage::leftCtrl));
        default:
            return 0;
    }
}
constexpr uint8_t heldCtrl = heldBit(usage::leftCtrl) | heldBit(usage::rightCtrl);
constexpr uint8_t heldAlt = heldBit(usage::leftAlt) | heldBit(usage::rightAlt);

// 40:17h
constexpr uint8_t rightShiftFlag = 0x01, leftShiftFlag = 0x02, ctrlFlag = 0x04, altFlag = 0x08;
constexpr uint8_t scrollLockFlag = 0x10, numLockFlag = 0x20, capsLockFlag = 0x40, insertFlag = 0x80;

uint8_t lockFlag(KeyUsage k) {
    return k == usage::capsLock ? capsLockFlag : k == usage::numLock ? numLockFlag : scrollLockFlag;
}

}   // namespace

bool isShiftKey(KeyUsage k) {
    return heldBit(k) || isLockKey(k) || k == usage::leftMeta || k == usage::rightMeta || k == usage::contextMenu;
}

uint8_t KeyboardInterrupt::shiftFlags() const {
    uint8_t flags = locks_;
    if (held_ & heldBit(usage::rightShift)) flags |= rightShiftFlag;
    if (held_ & heldBit(usage::leftShift)) flags |= leftShiftFlag;
    if (held_ & heldCtrl) flags |= ctrlFlag;
    if (held_ & heldAlt) flags |= altFlag;
    return flags;
}

ShiftState KeyboardInterrupt::shiftState() const {
    const uint8_t f = shiftFlags();
    return ShiftState{(f & (rightShiftFlag | leftShiftFlag)) != 0, (f & ctrlFlag) != 0, (f & altFlag) != 0,
                      (f & capsLockFlag) != 0, (f & numLockFlag) != 0};
}

void KeyboardInterrupt::setLocks(const LockState& locks) {
    locks_ = static_cast<uint8_t>((locks_ & insertFlag) | (locks.capsLock ? capsLockFlag : 0) |
                                  (locks.numLock ? numLockFlag : 0) | (locks.scrollLock ? scrollLockFlag : 0));
    locksKnown_ = true;
}

void KeyboardInterrupt::releaseAll() {
    held_ = 0;
    locksDown_ = 0;
    altCode_.reset();
}

KeyPress KeyboardInterrupt::press(KeyUsage k, bool repeat) {
    if (const uint8_t bit = heldBit(k)) {
        held_ |= bit;
        if (isAlt(k) && !repeat) altCode_.reset();   // a fresh Alt starts a fresh code
        return nothing;
    }
    if (isLockKey(k)) {
        // Turned over as the key goes down; its repeats while held change nothing.
        const uint8_t flag = lockFlag(k);
        if (!(locksDown_ & flag)) locks_ ^= flag;
        locksDown_ |= flag;
        return nothing;
    }
    const ShiftState flags = shiftState();
    const Row* row = findRow(k);
    if (flags.alt && !flags.ctrl && row && row->digit >= 0) {
        altCode_ = static_cast<uint8_t>(altCode_.value_or(0) * 10 + row->digit);
        return nothing;
    }
    // Any other key with Alt gives up the code typed so far.
    if (!isShiftKey(k)) altCode_.reset();
    // Insert, the grey key or keypad 0 in its cursor form, turns the insert state over.
    const bool keypadCursor = flags.numLock == flags.shift;
    if (!repeat && !flags.alt && (k == usage::insert || (k == usage::keypad0 && keypadCursor && !flags.ctrl)))
        locks_ ^= insertFlag;
    return translateKey(k, flags);
}

KeyPress KeyboardInterrupt::release(KeyUsage k) {
    if (isLockKey(k)) {
        locksDown_ &= static_cast<uint8_t>(~lockFlag(k));
        return nothing;
    }
    held_ &= static_cast<uint8_t>(~heldBit(k));
    if (!isAlt(k) || !altCode_) return nothing;
    const uint8_t code = *altCode_;
    altCode_.reset();
    return buffered(key(0, code));   // a code of 0 buffers nothing
}

std::span<const KeyName> pcKeyNames() {
    return keyNames;
}

std::optional<KeyUsage> keyUsageFromCode(std::string_view code) {
    for (const KeyName& name : keyNames)
        if (name.code == code) return name.key;
    return std::nullopt;
}

std::string_view codeOfKeyUsage(KeyUsage key) {
    for (const KeyName& name : keyNames)
        if (name.key == key) return name.code;
    return {};
}

}   // namespace vpc
