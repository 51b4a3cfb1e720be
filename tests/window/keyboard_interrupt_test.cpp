// The PC keyboard's interrupt: what each key leaves in the BIOS buffer and
// whether the program's check (INT 16h AH=01h) then sees a key, i.e. whether
// it ends; the shift flags it keeps from the keys' downs and ups; the keys
// that are the front ends' own; the keys by KeyboardEvent.code, SDL's
// scancodes and the capture's names.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <SDL2/SDL_keyboard.h>

#include "app/window/sdl_window.h"
#include "formats/error.h"
#include "platform/host/bios_key_buffer.h"
#include "platform/host/host_keys.h"
#include "platform/host/keyboard_interrupt.h"
#include "tools/capture/key_names.h"
#include "tools/capture/options.h"

namespace {

using torpak::window::keyUsageOf;
using vpc::KeyboardInterrupt;
using vpc::KeyEffect;
using vpc::KeyPress;
using vpc::KeyUsage;
using vpc::ShiftState;
using vpc::translateKey;

// The key of a KeyboardEvent.code name; the test stops at a name the table lacks.
KeyUsage K(const char* code) {
    const auto key = vpc::keyUsageFromCode(code);
    if (!key) throw std::invalid_argument(code);
    return *key;
}

constexpr ShiftState plain{};
constexpr ShiftState shift{true, false, false, false, false};
constexpr ShiftState ctrl{false, true, false, false, false};
constexpr ShiftState alt{false, false, true, false, false};
constexpr ShiftState caps{false, false, false, true, false};
constexpr ShiftState capsShift{true, false, false, true, false};
constexpr ShiftState num{false, false, false, false, true};
constexpr ShiftState numShift{true, false, false, false, true};

constexpr int none = -1;   // the standard check sees no key

struct Case {
    const char* what;
    KeyUsage key;
    ShiftState flags;
    KeyEffect effect;
    uint16_t buffered;   // with KeyEffect::keystroke
    int checkSees;       // what INT 16h AH=01h reports afterwards, or none
};

constexpr KeyEffect stroke = KeyEffect::keystroke;

const Case cases[] = {
    // letters: Caps Lock and Shift cancel, Ctrl gives control codes, Alt the scan code alone
    {"a", K("KeyA"), plain, stroke, 0x1E61, 0x1E61},
    {"Shift+a", K("KeyA"), shift, stroke, 0x1E41, 0x1E41},
    {"CapsLock a", K("KeyA"), caps, stroke, 0x1E41, 0x1E41},
    {"CapsLock Shift+a", K("KeyA"), capsShift, stroke, 0x1E61, 0x1E61},
    {"Ctrl+a", K("KeyA"), ctrl, stroke, 0x1E01, 0x1E01},
    {"Alt+a", K("KeyA"), alt, stroke, 0x1E00, 0x1E00},
    {"q", K("KeyQ"), plain, stroke, 0x1071, 0x1071},
    {"m", K("KeyM"), plain, stroke, 0x326D, 0x326D},
    {"z", K("KeyZ"), plain, stroke, 0x2C7A, 0x2C7A},
    {"Ctrl+C is DOS's break", K("KeyC"), ctrl, KeyEffect::breakKey, 0, none},
    {"Alt+c", K("KeyC"), alt, stroke, 0x2E00, 0x2E00},
    // digits and punctuation, US layout; Caps Lock leaves them alone
    {"1", K("Digit1"), plain, stroke, 0x0231, 0x0231},
    {"CapsLock 1", K("Digit1"), caps, stroke, 0x0231, 0x0231},
    {"Shift+1", K("Digit1"), shift, stroke, 0x0221, 0x0221},
    {"Ctrl+1 has no code", K("Digit1"), ctrl, KeyEffect::none, 0, none},
    {"Alt+1", K("Digit1"), alt, stroke, 0x7800, 0x7800},
    {"Ctrl+2 is NUL", K("Digit2"), ctrl, stroke, 0x0300, 0x0300},
    {"Shift+2", K("Digit2"), shift, stroke, 0x0340, 0x0340},
    {"Ctrl+6", K("Digit6"), ctrl, stroke, 0x071E, 0x071E},
    {"Alt+0", K("Digit0"), alt, stroke, 0x8100, 0x8100},
    {"Shift+-", K("Minus"), shift, stroke, 0x0C5F, 0x0C5F},
    {"Alt+=", K("Equal"), alt, stroke, 0x8300, 0x8300},
    {"[", K("BracketLeft"), plain, stroke, 0x1A5B, 0x1A5B},
    {"Shift+]", K("BracketRight"), shift, stroke, 0x1B7D, 0x1B7D},
    {";", K("Semicolon"), plain, stroke, 0x273B, 0x273B},
    {"Shift+'", K("Quote"), shift, stroke, 0x2822, 0x2822},
    {"`", K("Backquote"), plain, stroke, 0x2960, 0x2960},
    {"Ctrl+\\", K("Backslash"), ctrl, stroke, 0x2B1C, 0x2B1C},
    {"Shift+,", K("Comma"), shift, stroke, 0x333C, 0x333C},
    {".", K("Period"), plain, stroke, 0x342E, 0x342E},
    {"Shift+/", K("Slash"), shift, stroke, 0x353F, 0x353F},
    {"the 102nd key", K("IntlBackslash"), plain, stroke, 0x565C, 0x565C},
    // Alt with punctuation only exists on the 101-key keyboard: an F0h fill-in the check skips
    {"Alt+;", K("Semicolon"), alt, stroke, 0x27F0, none},
    {"Alt+[", K("BracketLeft"), alt, stroke, 0x1AF0, none},
    {"Alt+Esc", K("Escape"), alt, stroke, 0x01F0, none},
    {"Alt+Backspace", K("Backspace"), alt, stroke, 0x0EF0, none},
    // control keys
    {"Space", K("Space"), plain, stroke, 0x3920, 0x3920},
    {"Alt+Space", K("Space"), alt, stroke, 0x3920, 0x3920},
    {"Enter", K("Enter"), plain, stroke, 0x1C0D, 0x1C0D},
    {"Ctrl+Enter", K("Enter"), ctrl, stroke, 0x1C0A, 0x1C0A},
    {"Alt+Enter (the window's, see HostKeys) as a PC buffers it", K("Enter"), alt, stroke, 0x1CF0, none},
    {"Alt+keypad Enter as a PC buffers it", K("NumpadEnter"), alt, stroke, 0xA600, none},
    {"Escape", K("Escape"), plain, stroke, 0x011B, 0x011B},
    {"Backspace", K("Backspace"), plain, stroke, 0x0E08, 0x0E08},
    {"Ctrl+Backspace", K("Backspace"), ctrl, stroke, 0x0E7F, 0x0E7F},
    {"Tab", K("Tab"), plain, stroke, 0x0F09, 0x0F09},
    {"Shift+Tab", K("Tab"), shift, stroke, 0x0F00, 0x0F00},
    {"Ctrl+Tab", K("Tab"), ctrl, stroke, 0x9400, none},
    // function keys; F11 and F12 reach the buffer but the check throws them away
    {"F1", K("F1"), plain, stroke, 0x3B00, 0x3B00},
    {"Shift+F1", K("F1"), shift, stroke, 0x5400, 0x5400},
    {"Ctrl+F5", K("F5"), ctrl, stroke, 0x6200, 0x6200},
    {"Alt+F10", K("F10"), alt, stroke, 0x7100, 0x7100},
    {"F10", K("F10"), plain, stroke, 0x4400, 0x4400},
    {"F11", K("F11"), plain, stroke, 0x8500, none},
    {"F12", K("F12"), plain, stroke, 0x8600, none},
    {"Shift+F12", K("F12"), shift, stroke, 0x8800, none},
    {"Alt+F11", K("F11"), alt, stroke, 0x8B00, none},
    // the grey block: E0h in the buffer, 00h to the standard check
    {"Up", K("ArrowUp"), plain, stroke, 0x48E0, 0x4800},
    {"Shift+Left", K("ArrowLeft"), shift, stroke, 0x4BE0, 0x4B00},
    {"Insert", K("Insert"), plain, stroke, 0x52E0, 0x5200},
    {"Delete", K("Delete"), plain, stroke, 0x53E0, 0x5300},
    {"Home", K("Home"), plain, stroke, 0x47E0, 0x4700},
    {"End", K("End"), plain, stroke, 0x4FE0, 0x4F00},
    {"PageUp", K("PageUp"), plain, stroke, 0x49E0, 0x4900},
    {"PageDown", K("PageDown"), plain, stroke, 0x51E0, 0x5100},
    {"Ctrl+Home", K("Home"), ctrl, stroke, 0x77E0, 0x7700},
    {"Ctrl+PageUp", K("PageUp"), ctrl, stroke, 0x84E0, 0x8400},
    {"Ctrl+Up", K("ArrowUp"), ctrl, stroke, 0x8DE0, none},
    {"Alt+Delete", K("Delete"), alt, stroke, 0xA300, none},
    // the keypad: Num Lock and Shift pick digits or cursor codes
    {"keypad 8", K("Numpad8"), plain, stroke, 0x4800, 0x4800},
    {"NumLock keypad 8", K("Numpad8"), num, stroke, 0x4838, 0x4838},
    {"Shift+keypad 8", K("Numpad8"), shift, stroke, 0x4838, 0x4838},
    {"NumLock Shift+keypad 8", K("Numpad8"), numShift, stroke, 0x4800, 0x4800},
    {"keypad 5", K("Numpad5"), plain, stroke, 0x4C00, 0x4C00},
    {"NumLock keypad 0", K("Numpad0"), num, stroke, 0x5230, 0x5230},
    {"keypad .", K("NumpadDecimal"), plain, stroke, 0x5300, 0x5300},
    {"NumLock keypad .", K("NumpadDecimal"), num, stroke, 0x532E, 0x532E},
    {"Ctrl+keypad 7", K("Numpad7"), ctrl, stroke, 0x7700, 0x7700},
    {"Ctrl+keypad 5", K("Numpad5"), ctrl, stroke, 0x8F00, none},
    {"keypad *", K("NumpadMultiply"), plain, stroke, 0x372A, 0x372A},
    {"keypad -", K("NumpadSubtract"), plain, stroke, 0x4A2D, 0x4A2D},
    {"keypad +", K("NumpadAdd"), num, stroke, 0x4E2B, 0x4E2B},
    {"Alt+keypad +", K("NumpadAdd"), alt, stroke, 0x4EF0, none},
    {"keypad /", K("NumpadDivide"), plain, stroke, 0xE02F, 0x352F},
    {"keypad Enter", K("NumpadEnter"), plain, stroke, 0xE00D, 0x1C0D},
    {"Ctrl+keypad Enter", K("NumpadEnter"), ctrl, stroke, 0xE00A, 0x1C0A},
    // keys that buffer nothing
    {"Pause", K("Pause"), plain, KeyEffect::pause, 0, none},
    {"Ctrl+Pause is Break", K("Pause"), ctrl, KeyEffect::breakKey, 0, none},
    {"PrintScreen", K("PrintScreen"), plain, KeyEffect::printScreen, 0, none},
    {"Shift+PrintScreen", K("PrintScreen"), shift, KeyEffect::printScreen, 0, none},
    {"Alt+PrintScreen is SysRq", K("PrintScreen"), alt, KeyEffect::none, 0, none},
    {"Ctrl+PrintScreen", K("PrintScreen"), ctrl, stroke, 0x7200, 0x7200},
    {"left Shift", K("ShiftLeft"), plain, KeyEffect::none, 0, none},
    {"right Shift", K("ShiftRight"), shift, KeyEffect::none, 0, none},
    {"left Ctrl", K("ControlLeft"), ctrl, KeyEffect::none, 0, none},
    {"right Ctrl", K("ControlRight"), ctrl, KeyEffect::none, 0, none},
    {"left Alt", K("AltLeft"), alt, KeyEffect::none, 0, none},
    {"right Alt", K("AltRight"), alt, KeyEffect::none, 0, none},
    {"Caps Lock", K("CapsLock"), plain, KeyEffect::none, 0, none},
    {"Num Lock", K("NumLock"), plain, KeyEffect::none, 0, none},
    {"Scroll Lock", K("ScrollLock"), plain, KeyEffect::none, 0, none},
    {"left Windows key", K("MetaLeft"), plain, KeyEffect::none, 0, none},
    {"right Windows key", K("MetaRight"), plain, KeyEffect::none, 0, none},
    {"Menu key", K("ContextMenu"), plain, KeyEffect::none, 0, none},
    {"a media key", 0x80 /* Volume Up */, plain, KeyEffect::none, 0, none},
};

std::string hex(int v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
    return s;
}

TEST(KeyboardInterrupt, EachKeyBuffersWhatThePcDoesAndTheCheckSeesIt) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const KeyPress p = translateKey(c.key, c.flags);
        ASSERT_EQ(static_cast<int>(p.effect), static_cast<int>(c.effect));
        vpc::BiosKeyboard buffer;
        if (p.effect == KeyEffect::keystroke) {
            EXPECT_EQ(hex(p.keystroke), hex(c.buffered));
            ASSERT_TRUE(buffer.push(p.keystroke));
        }
        uint16_t seen = 0;
        const bool ends = buffer.check(seen);
        EXPECT_EQ(ends, c.checkSees != none);
        if (ends) {
            EXPECT_EQ(hex(seen), hex(c.checkSees));
            // The key that ends the program stays in the buffer, as typed.
            ASSERT_EQ(buffer.contents().size(), 1u);
            EXPECT_EQ(hex(buffer.contents()[0]), hex(c.buffered));
        }
    }
}

// Every key of the 101-key keyboard that buffers something, pressed alone or
// with Shift, ends the program; only F11 and F12 are passed over.
TEST(KeyboardInterrupt, EveryBufferedKeyEndsTheProgramButF11AndF12) {
    int endingKeys = 0;
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
        const auto key = static_cast<SDL_Scancode>(k);
        for (const ShiftState& flags : {plain, shift}) {
            const KeyPress p = translateKey(keyUsageOf(key), flags);
            if (p.effect != KeyEffect::keystroke) continue;
            SCOPED_TRACE(std::string(SDL_GetScancodeName(key)) + (flags.shift ? " with Shift" : ""));
            vpc::BiosKeyboard buffer;
            buffer.push(p.keystroke);
            uint16_t seen = 0;
            const bool f11OrF12 = key == SDL_SCANCODE_F11 || key == SDL_SCANCODE_F12;
            EXPECT_EQ(buffer.check(seen), !f11OrF12) << hex(p.keystroke);
            if (!f11OrF12 && !flags.shift) ++endingKeys;
            EXPECT_FALSE(vpc::isShiftKey(keyUsageOf(key)));
            EXPECT_TRUE(vpc::endsPause(keyUsageOf(key)));
        }
    }
    // 47 typewriter keys and the 102nd, Space, Enter, Escape, Backspace, Tab,
    // F1..F10, 10 grey keys, 16 keypad keys.
    EXPECT_EQ(endingKeys, 48 + 5 + 10 + 10 + 16);
}

TEST(KeyboardInterrupt, ShiftKeysNeitherBufferNorEndAPause) {
    for (SDL_Scancode k : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL,
                           SDL_SCANCODE_LALT, SDL_SCANCODE_RALT, SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_NUMLOCKCLEAR,
                           SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI, SDL_SCANCODE_APPLICATION}) {
        SCOPED_TRACE(SDL_GetScancodeName(k));
        EXPECT_TRUE(vpc::isShiftKey(keyUsageOf(k)));
        EXPECT_FALSE(vpc::endsPause(keyUsageOf(k)));
        for (const ShiftState& flags : {plain, shift, ctrl, alt})
            EXPECT_EQ(static_cast<int>(translateKey(keyUsageOf(k), flags).effect), static_cast<int>(KeyEffect::none));
    }
    EXPECT_TRUE(vpc::endsPause(keyUsageOf(SDL_SCANCODE_PAUSE)));
    EXPECT_TRUE(vpc::endsPause(keyUsageOf(SDL_SCANCODE_F11)));
    EXPECT_FALSE(vpc::endsPause(keyUsageOf(SDL_SCANCODE_AUDIONEXT)));
}

// Alt held while keypad digits are typed: the code goes in when Alt comes up.
TEST(KeyboardInterrupt, AltKeypadDigitsComposeACharacterOnAltsRelease) {
    struct Typing {
        const char* what;
        std::initializer_list<KeyUsage> whileAltIsDown;
        int keystrokesWhileDown;
        int buffered;   // on Alt's release, or none
    };
    const Typing typings[] = {
        {"Alt 6 5 is A", {K("Numpad6"), K("Numpad5")}, 0, 0x0041},
        {"Alt 2 2 5", {K("Numpad2"), K("Numpad2"), K("Numpad5")}, 0, 0x00E1},
        {"modulo 256: Alt 3 2 1 is A", {K("Numpad3"), K("Numpad2"), K("Numpad1")}, 0, 0x0041},
        {"a code of 0 buffers nothing", {K("Numpad2"), K("Numpad5"), K("Numpad6")}, 0, none},
        {"Alt alone buffers nothing", {}, 0, none},
        {"another key gives the code up", {K("Numpad6"), K("KeyX")}, 1, none},
        {"and a new code can follow it", {K("Numpad6"), K("KeyX"), K("Numpad9"), K("Numpad7")}, 1, 0x0061},
    };
    for (const Typing& t : typings) {
        SCOPED_TRACE(t.what);
        KeyboardInterrupt keyboard;
        EXPECT_EQ(static_cast<int>(keyboard.press(K("AltLeft")).effect), static_cast<int>(KeyEffect::none));
        int during = 0;
        for (KeyUsage k : t.whileAltIsDown) {
            const KeyPress p = keyboard.press(k);
            if (p.effect == KeyEffect::keystroke) ++during;
        }
        EXPECT_EQ(during, t.keystrokesWhileDown);
        const KeyPress up = keyboard.release(K("AltLeft"));
        if (t.buffered == none) {
            EXPECT_EQ(static_cast<int>(up.effect), static_cast<int>(KeyEffect::none));
        } else {
            ASSERT_EQ(static_cast<int>(up.effect), static_cast<int>(KeyEffect::keystroke));
            EXPECT_EQ(hex(up.keystroke), hex(t.buffered));
        }
    }
}

// The flags come from the keys' downs and ups alone: Shift, Ctrl and Alt
// while either of their keys is down, each lock turned over by a press (its
// repeats change nothing), Insert turning the insert state over.
TEST(KeyboardInterrupt, KeepsTheShiftFlagsFromTheKeysDownsAndUps) {
    struct Event {
        const char* code;
        bool down = true;
        bool repeat = false;
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
        uint8_t flags;     // 40:17h afterwards
        const char* key;   // then pressed: what it buffers
        int buffered;
    };
    const Case cases[] = {
        {"nothing held", {}, 0x00, "KeyA", 0x1E61},
        {"left Shift held", {{"ShiftLeft"}}, 0x02, "KeyA", 0x1E41},
        {"and let go", {{"ShiftLeft"}, {"ShiftLeft", false}}, 0x00, "KeyA", 0x1E61},
        {"the right Shift still held after the left goes up",
         {{"ShiftLeft"}, {"ShiftRight"}, {"ShiftLeft", false}},
         0x01,
         "Digit1",
         0x0221},
        {"either Ctrl", {{"ControlRight"}}, 0x04, "KeyA", 0x1E01},
        {"either Alt", {{"AltRight"}}, 0x08, "KeyX", 0x2D00},
        {"Caps Lock pressed", {{"CapsLock"}, {"CapsLock", false}}, 0x40, "KeyA", 0x1E41},
        {"Caps Lock held and repeating turns over once",
         {{"CapsLock"}, {"CapsLock", true, true}, {"CapsLock", true, true}},
         0x40,
         "KeyA",
         0x1E41},
        {"pressed twice", {{"CapsLock"}, {"CapsLock", false}, {"CapsLock"}, {"CapsLock", false}}, 0x00, "KeyA", 0x1E61},
        {"Num Lock gives the keypad's digits", {{"NumLock"}, {"NumLock", false}}, 0x20, "Numpad8", 0x4838},
        {"Scroll Lock", {{"ScrollLock"}, {"ScrollLock", false}}, 0x10, "KeyA", 0x1E61},
        {"Insert", {{"Insert"}, {"Insert", false}}, 0x80, "KeyA", 0x1E61},
        {"Ctrl and Shift and Caps Lock",
         {{"CapsLock"}, {"CapsLock", false}, {"ControlLeft"}, {"ShiftRight"}},
         0x45,
         "KeyA",
         0x1E01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyboardInterrupt keyboard;
        for (const Event& e : c.events) e.down ? keyboard.press(K(e.code), e.repeat) : keyboard.release(K(e.code));
        EXPECT_EQ(hex(keyboard.shiftFlags()), hex(c.flags));
        const KeyPress p = keyboard.press(K(c.key));
        ASSERT_EQ(static_cast<int>(p.effect), static_cast<int>(KeyEffect::keystroke));
        EXPECT_EQ(hex(p.keystroke), hex(c.buffered));
    }
}

TEST(KeyboardInterrupt, TakesTheHostsLocksAndLetsGoOfEveryKey) {
    KeyboardInterrupt keyboard;
    keyboard.setLocks({.capsLock = true, .numLock = true, .scrollLock = true});
    EXPECT_EQ(hex(keyboard.shiftFlags()), hex(0x70));
    keyboard.press(K("CapsLock"));
    EXPECT_EQ(hex(keyboard.shiftFlags()), hex(0x30)) << "turned over from the host's state";
    keyboard.press(K("ShiftLeft"));
    keyboard.press(K("AltLeft"));
    keyboard.press(K("Numpad6"));
    keyboard.releaseAll();   // the focus went elsewhere: no key-ups come
    EXPECT_EQ(hex(keyboard.shiftFlags()), hex(0x30));
    EXPECT_EQ(static_cast<int>(keyboard.release(K("AltLeft")).effect), static_cast<int>(KeyEffect::none))
        << "the code typed with Alt is given up";
    keyboard.press(K("CapsLock"));
    EXPECT_EQ(hex(keyboard.shiftFlags()), hex(0x70)) << "the lock key let go turns over again";
}

// Alt+Enter and PrintScreen are the front ends', once, not on a repeat; the
// combinations a PC gives a meaning (SysRq, Ctrl+PrtSc) stay the PC's.
TEST(HostKeys, AltEnterAndPrintScreenAreTheFrontEndsOwn) {
    using vpc::HostKey;
    const struct {
        const char* what;
        const char* key;
        ShiftState flags;
        bool repeat;
        HostKey is;
    } cases[] = {
        {"Alt+Enter", "Enter", alt, false, HostKey::toggleFullscreen},
        {"Alt+keypad Enter", "NumpadEnter", alt, false, HostKey::toggleFullscreen},
        {"Ctrl+Alt+Enter", "Enter", {.ctrl = true, .alt = true}, false, HostKey::toggleFullscreen},
        {"its repeat", "Enter", alt, true, HostKey::repeat},
        {"Enter", "Enter", plain, false, HostKey::pc},
        {"PrintScreen", "PrintScreen", plain, false, HostKey::printScreen},
        {"Shift+PrintScreen", "PrintScreen", shift, false, HostKey::printScreen},
        {"its repeat", "PrintScreen", plain, true, HostKey::repeat},
        {"Ctrl+PrintScreen", "PrintScreen", ctrl, false, HostKey::pc},
        {"Alt+PrintScreen, SysRq", "PrintScreen", alt, false, HostKey::pc},
        {"Pause", "Pause", plain, false, HostKey::pc},
        {"a", "KeyA", alt, false, HostKey::pc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(static_cast<int>(vpc::hostKey(K(c.key), c.flags, c.repeat)), static_cast<int>(c.is));
    }
}

}   // namespace

// Every key of the 101-key US keyboard (and the 104-key's three, and the
// 102nd) by its KeyboardEvent.code, with its usage from the HID tables.
TEST(KeyboardInterrupt, KeyboardEventCodesGiveTheirHidUsages) {
    struct Code {
        std::string code;
        KeyUsage usage;
    };
    std::vector<Code> codes;
    for (char c = 'A'; c <= 'Z'; ++c)
        codes.push_back({std::string("Key") + c, static_cast<KeyUsage>(0x04 + (c - 'A'))});
    const char* digits[] = {"Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
                            "Digit6", "Digit7", "Digit8", "Digit9", "Digit0"};
    for (int i = 0; i < 10; ++i) codes.push_back({digits[i], static_cast<KeyUsage>(0x1E + i)});
    // From usage 28h on, in order; "-" is 32h, the ISO keyboard's # key, which the US one lacks.
    std::istringstream rest(
        "Enter Escape Backspace Tab Space Minus Equal BracketLeft BracketRight Backslash - Semicolon Quote "
        "Backquote Comma Period Slash CapsLock F1 F2 F3 F4 F5 F6 F7 F8 F9 F10 F11 F12 PrintScreen ScrollLock "
        "Pause Insert Home PageUp Delete End PageDown ArrowRight ArrowLeft ArrowDown ArrowUp NumLock "
        "NumpadDivide NumpadMultiply NumpadSubtract NumpadAdd NumpadEnter Numpad1 Numpad2 Numpad3 Numpad4 "
        "Numpad5 Numpad6 Numpad7 Numpad8 Numpad9 Numpad0 NumpadDecimal IntlBackslash ContextMenu");
    KeyUsage next = 0x28;
    for (std::string code; rest >> code; ++next)
        if (code != "-") codes.push_back({code, next});
    const char* modifiers[] = {"ControlLeft",  "ShiftLeft",  "AltLeft",  "MetaLeft",
                               "ControlRight", "ShiftRight", "AltRight", "MetaRight"};
    for (int i = 0; i < 8; ++i) codes.push_back({modifiers[i], static_cast<KeyUsage>(0xE0 + i)});
    EXPECT_EQ(codes.size(), 101u + 3u + 1u);

    for (const Code& c : codes) {
        SCOPED_TRACE(c.code);
        const auto key = vpc::keyUsageFromCode(c.code);
        ASSERT_TRUE(key);
        EXPECT_EQ(*key, c.usage);
        EXPECT_EQ(vpc::codeOfKeyUsage(*key), c.code);
        // The window's SDL scancode of the same number is the same key.
        EXPECT_EQ(keyUsageOf(static_cast<SDL_Scancode>(c.usage)), c.usage);
    }
    EXPECT_EQ(vpc::pcKeyNames().size(), codes.size());
    for (const char* notAPcKey : {"", "keya", "KEYA", "Key", "Fn", "MediaPlayPause", "AudioVolumeUp", "NumpadEqual"})
        EXPECT_FALSE(vpc::keyUsageFromCode(notAPcKey)) << notAPcKey;
    EXPECT_EQ(keyUsageOf(SDL_SCANCODE_MODE), vpc::usage::rightAlt);   // AltGr
    EXPECT_EQ(keyUsageOf(SDL_SCANCODE_AUDIONEXT), vpc::usage::none);
}

// The capture's --key names and the window's keys are one table: each name
// gives the keystroke the window buffers for SDL's key of that name.
TEST(KeyboardInterrupt, EveryCaptureKeyNameIsTheWindowsKeyOfThatName) {
    struct Name {
        std::string capture;
        std::string sdl;   // SDL's name of the key
        bool shift = false;
    };
    std::vector<Name> names;
    // Every printable character: the letters, and the US layout's pairs on the other keys.
    for (char c = 'a'; c <= 'z'; ++c) {
        const std::string cap(1, static_cast<char>(c - 'a' + 'A'));
        names.push_back({std::string(1, c), cap});
        names.push_back({cap, cap, true});
    }
    const std::string plainKeys = "`1234567890-=[]\\;',./", shiftedKeys = "~!@#$%^&*()_+{}|:\"<>?";
    for (size_t i = 0; i < plainKeys.size(); ++i) {
        names.push_back({std::string(1, plainKeys[i]), std::string(1, plainKeys[i])});
        names.push_back({std::string(1, shiftedKeys[i]), std::string(1, plainKeys[i]), true});
    }
    names.push_back({" ", "Space"});
    // The key-cap names --help lists, where SDL calls them otherwise.
    constexpr std::string_view keyCapNames[] = {
        "Esc",  "Escape", "Enter", "Return", "Space", "Tab",    "Backspace", "F1",     "F2",     "F3",
        "F4",   "F5",     "F6",    "F7",     "F8",    "F9",     "F10",       "F11",    "F12",    "Up",
        "Down", "Left",   "Right", "Home",   "End",   "PageUp", "PageDown",  "Insert", "Delete",
    };
    const std::pair<std::string_view, const char*> sdlNames[] = {{"Esc", "Escape"}, {"Enter", "Return"}};
    for (std::string_view cap : keyCapNames) {
        std::string sdl(cap);
        for (auto [ours, theirs] : sdlNames)
            if (cap == ours) sdl = theirs;
        names.push_back({std::string(cap), sdl});
    }
    // Some of the browser's codes and shifted forms.
    names.push_back({"ArrowUp", "Up"});
    names.push_back({"Numpad8", "Keypad 8"});
    names.push_back({"NumpadEnter", "Keypad Enter"});
    names.push_back({"Shift+F1", "F1", true});
    names.push_back({"Shift+Numpad8", "Keypad 8", true});
    EXPECT_EQ(names.size(), 95u + std::size(keyCapNames) + 5u);

    for (const Name& n : names) {
        SCOPED_TRACE("'" + n.capture + "'");
        const SDL_Scancode scancode = SDL_GetScancodeFromName(n.sdl.c_str());
        ASSERT_NE(scancode, SDL_SCANCODE_UNKNOWN) << n.sdl;
        KeyboardInterrupt keyboard;
        if (n.shift) keyboard.press(K("ShiftLeft"));
        const KeyPress window = keyboard.press(keyUsageOf(scancode));
        ASSERT_EQ(static_cast<int>(window.effect), static_cast<int>(KeyEffect::keystroke));
        EXPECT_EQ(hex(capture::parseKey(n.capture).keystroke), hex(window.keystroke));
    }
    // The characters the capture takes are exactly the printable ones.
    int characters = 0;
    for (int c = 0; c < 256; ++c) try {
            if (capture::parseKey(std::string(1, static_cast<char>(c))).keystroke) ++characters;
        } catch (const formats::Refusal&) {}
    EXPECT_EQ(characters, 95);
}
