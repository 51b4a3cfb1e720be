// The window's keyboard: what each key leaves in the BIOS buffer and whether
// the program's check (INT 16h AH=01h) then sees a key, i.e. whether it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <SDL2/SDL_keyboard.h>

#include "app/window/pc_keyboard.h"
#include "platform/host/keyboard.h"

namespace {

using torpak::window::KeyEffect;
using torpak::window::KeyPress;
using torpak::window::PcKeyboard;
using torpak::window::ShiftState;
using torpak::window::translateKey;

// The fields are set by position: Shift, Ctrl, Alt, Caps Lock, Num Lock. A change to the order in
// ShiftState would silently change what these constants mean, and the tables below with them. The
// empty braces leave every flag false, so this is a key pressed alone with both locks off.
constexpr ShiftState plain{};
constexpr ShiftState shift{true, false, false, false, false};
constexpr ShiftState ctrl{false, true, false, false, false};
constexpr ShiftState alt{false, false, true, false, false};
constexpr ShiftState caps{false, false, false, true, false};
constexpr ShiftState capsShift{true, false, false, true, false};
constexpr ShiftState num{false, false, false, false, true};
constexpr ShiftState numShift{true, false, false, false, true};

// A negative value lies outside the 16-bit range of keystrokes, so it can't be mistaken for one.
// That is why the columns that may hold it are int: stored in a uint16_t it would become FFFFh.
constexpr int none = -1;   // the standard check sees no key

// One press and what must follow from it. Where the effect isn't a keystroke, nothing is pushed,
// so the buffered column is 0 and isn't compared, and checkSees is none because the buffer stays
// empty.
struct Case {
    const char* what;
    SDL_Scancode key;
    ShiftState flags;
    KeyEffect effect;
    uint16_t buffered;   // with KeyEffect::keystroke
    int checkSees;       // what INT 16h AH=01h reports afterwards, or none
};

constexpr KeyEffect stroke = KeyEffect::keystroke;

// A keystroke holds the scan code in its high byte and the character in its low byte: 1E61h is
// scan code 1Eh with 61h, 'a'. The last two columns differ in three ways. The check may see no key
// (F11: 8500h, none), turn a low byte of E0h into 00h (Up: 48E0h becomes 4800h), or replace a high
// byte of E0h with the scan code of the matching main key (keypad /: E02Fh becomes 352Fh).
const Case cases[] = {
    // letters: Caps Lock and Shift cancel, Ctrl gives control codes, Alt the scan code alone
    {"a", SDL_SCANCODE_A, plain, stroke, 0x1E61, 0x1E61},
    {"Shift+a", SDL_SCANCODE_A, shift, stroke, 0x1E41, 0x1E41},
    {"CapsLock a", SDL_SCANCODE_A, caps, stroke, 0x1E41, 0x1E41},
    {"CapsLock Shift+a", SDL_SCANCODE_A, capsShift, stroke, 0x1E61, 0x1E61},
    {"Ctrl+a", SDL_SCANCODE_A, ctrl, stroke, 0x1E01, 0x1E01},
    {"Alt+a", SDL_SCANCODE_A, alt, stroke, 0x1E00, 0x1E00},
    {"q", SDL_SCANCODE_Q, plain, stroke, 0x1071, 0x1071},
    {"m", SDL_SCANCODE_M, plain, stroke, 0x326D, 0x326D},
    {"z", SDL_SCANCODE_Z, plain, stroke, 0x2C7A, 0x2C7A},
    {"Ctrl+C is DOS's break", SDL_SCANCODE_C, ctrl, KeyEffect::breakKey, 0, none},
    {"Alt+c", SDL_SCANCODE_C, alt, stroke, 0x2E00, 0x2E00},
    // digits and punctuation, US layout; Caps Lock leaves them alone
    {"1", SDL_SCANCODE_1, plain, stroke, 0x0231, 0x0231},
    {"CapsLock 1", SDL_SCANCODE_1, caps, stroke, 0x0231, 0x0231},
    {"Shift+1", SDL_SCANCODE_1, shift, stroke, 0x0221, 0x0221},
    {"Ctrl+1 has no code", SDL_SCANCODE_1, ctrl, KeyEffect::none, 0, none},
    {"Alt+1", SDL_SCANCODE_1, alt, stroke, 0x7800, 0x7800},
    {"Ctrl+2 is NUL", SDL_SCANCODE_2, ctrl, stroke, 0x0300, 0x0300},
    {"Shift+2", SDL_SCANCODE_2, shift, stroke, 0x0340, 0x0340},
    {"Ctrl+6", SDL_SCANCODE_6, ctrl, stroke, 0x071E, 0x071E},
    {"Alt+0", SDL_SCANCODE_0, alt, stroke, 0x8100, 0x8100},
    {"Shift+-", SDL_SCANCODE_MINUS, shift, stroke, 0x0C5F, 0x0C5F},
    {"Alt+=", SDL_SCANCODE_EQUALS, alt, stroke, 0x8300, 0x8300},
    {"[", SDL_SCANCODE_LEFTBRACKET, plain, stroke, 0x1A5B, 0x1A5B},
    {"Shift+]", SDL_SCANCODE_RIGHTBRACKET, shift, stroke, 0x1B7D, 0x1B7D},
    {";", SDL_SCANCODE_SEMICOLON, plain, stroke, 0x273B, 0x273B},
    {"Shift+'", SDL_SCANCODE_APOSTROPHE, shift, stroke, 0x2822, 0x2822},
    {"`", SDL_SCANCODE_GRAVE, plain, stroke, 0x2960, 0x2960},
    {"Ctrl+\\", SDL_SCANCODE_BACKSLASH, ctrl, stroke, 0x2B1C, 0x2B1C},
    {"Shift+,", SDL_SCANCODE_COMMA, shift, stroke, 0x333C, 0x333C},
    {".", SDL_SCANCODE_PERIOD, plain, stroke, 0x342E, 0x342E},
    {"Shift+/", SDL_SCANCODE_SLASH, shift, stroke, 0x353F, 0x353F},
    {"the 102nd key", SDL_SCANCODE_NONUSBACKSLASH, plain, stroke, 0x565C, 0x565C},
    // Alt with punctuation only exists on the 101-key keyboard: an F0h fill-in the check skips
    {"Alt+;", SDL_SCANCODE_SEMICOLON, alt, stroke, 0x27F0, none},
    {"Alt+[", SDL_SCANCODE_LEFTBRACKET, alt, stroke, 0x1AF0, none},
    {"Alt+Esc", SDL_SCANCODE_ESCAPE, alt, stroke, 0x01F0, none},
    {"Alt+Backspace", SDL_SCANCODE_BACKSPACE, alt, stroke, 0x0EF0, none},
    // control keys
    {"Space", SDL_SCANCODE_SPACE, plain, stroke, 0x3920, 0x3920},
    {"Alt+Space", SDL_SCANCODE_SPACE, alt, stroke, 0x3920, 0x3920},
    {"Enter", SDL_SCANCODE_RETURN, plain, stroke, 0x1C0D, 0x1C0D},
    {"Ctrl+Enter", SDL_SCANCODE_RETURN, ctrl, stroke, 0x1C0A, 0x1C0A},
    {"Alt+Enter is the window's", SDL_SCANCODE_RETURN, alt, KeyEffect::toggleFullscreen, 0, none},
    {"Alt+keypad Enter too", SDL_SCANCODE_KP_ENTER, alt, KeyEffect::toggleFullscreen, 0, none},
    {"Escape", SDL_SCANCODE_ESCAPE, plain, stroke, 0x011B, 0x011B},
    {"Backspace", SDL_SCANCODE_BACKSPACE, plain, stroke, 0x0E08, 0x0E08},
    {"Ctrl+Backspace", SDL_SCANCODE_BACKSPACE, ctrl, stroke, 0x0E7F, 0x0E7F},
    {"Tab", SDL_SCANCODE_TAB, plain, stroke, 0x0F09, 0x0F09},
    {"Shift+Tab", SDL_SCANCODE_TAB, shift, stroke, 0x0F00, 0x0F00},
    {"Ctrl+Tab", SDL_SCANCODE_TAB, ctrl, stroke, 0x9400, none},
    // function keys; F11 and F12 reach the buffer but the check throws them away
    {"F1", SDL_SCANCODE_F1, plain, stroke, 0x3B00, 0x3B00},
    {"Shift+F1", SDL_SCANCODE_F1, shift, stroke, 0x5400, 0x5400},
    {"Ctrl+F5", SDL_SCANCODE_F5, ctrl, stroke, 0x6200, 0x6200},
    {"Alt+F10", SDL_SCANCODE_F10, alt, stroke, 0x7100, 0x7100},
    {"F10", SDL_SCANCODE_F10, plain, stroke, 0x4400, 0x4400},
    {"F11", SDL_SCANCODE_F11, plain, stroke, 0x8500, none},
    {"F12", SDL_SCANCODE_F12, plain, stroke, 0x8600, none},
    {"Shift+F12", SDL_SCANCODE_F12, shift, stroke, 0x8800, none},
    {"Alt+F11", SDL_SCANCODE_F11, alt, stroke, 0x8B00, none},
    // the grey block: E0h in the buffer, 00h to the standard check
    {"Up", SDL_SCANCODE_UP, plain, stroke, 0x48E0, 0x4800},
    {"Shift+Left", SDL_SCANCODE_LEFT, shift, stroke, 0x4BE0, 0x4B00},
    {"Insert", SDL_SCANCODE_INSERT, plain, stroke, 0x52E0, 0x5200},
    {"Delete", SDL_SCANCODE_DELETE, plain, stroke, 0x53E0, 0x5300},
    {"Home", SDL_SCANCODE_HOME, plain, stroke, 0x47E0, 0x4700},
    {"End", SDL_SCANCODE_END, plain, stroke, 0x4FE0, 0x4F00},
    {"PageUp", SDL_SCANCODE_PAGEUP, plain, stroke, 0x49E0, 0x4900},
    {"PageDown", SDL_SCANCODE_PAGEDOWN, plain, stroke, 0x51E0, 0x5100},
    {"Ctrl+Home", SDL_SCANCODE_HOME, ctrl, stroke, 0x77E0, 0x7700},
    {"Ctrl+PageUp", SDL_SCANCODE_PAGEUP, ctrl, stroke, 0x84E0, 0x8400},
    {"Ctrl+Up", SDL_SCANCODE_UP, ctrl, stroke, 0x8DE0, none},
    {"Alt+Delete", SDL_SCANCODE_DELETE, alt, stroke, 0xA300, none},
    // the keypad: Num Lock and Shift pick digits or cursor codes
    {"keypad 8", SDL_SCANCODE_KP_8, plain, stroke, 0x4800, 0x4800},
    {"NumLock keypad 8", SDL_SCANCODE_KP_8, num, stroke, 0x4838, 0x4838},
    {"Shift+keypad 8", SDL_SCANCODE_KP_8, shift, stroke, 0x4838, 0x4838},
    {"NumLock Shift+keypad 8", SDL_SCANCODE_KP_8, numShift, stroke, 0x4800, 0x4800},
    {"keypad 5", SDL_SCANCODE_KP_5, plain, stroke, 0x4C00, 0x4C00},
    {"NumLock keypad 0", SDL_SCANCODE_KP_0, num, stroke, 0x5230, 0x5230},
    {"keypad .", SDL_SCANCODE_KP_PERIOD, plain, stroke, 0x5300, 0x5300},
    {"NumLock keypad .", SDL_SCANCODE_KP_PERIOD, num, stroke, 0x532E, 0x532E},
    {"Ctrl+keypad 7", SDL_SCANCODE_KP_7, ctrl, stroke, 0x7700, 0x7700},
    {"Ctrl+keypad 5", SDL_SCANCODE_KP_5, ctrl, stroke, 0x8F00, none},
    {"keypad *", SDL_SCANCODE_KP_MULTIPLY, plain, stroke, 0x372A, 0x372A},
    {"keypad -", SDL_SCANCODE_KP_MINUS, plain, stroke, 0x4A2D, 0x4A2D},
    {"keypad +", SDL_SCANCODE_KP_PLUS, num, stroke, 0x4E2B, 0x4E2B},
    {"Alt+keypad +", SDL_SCANCODE_KP_PLUS, alt, stroke, 0x4EF0, none},
    {"keypad /", SDL_SCANCODE_KP_DIVIDE, plain, stroke, 0xE02F, 0x352F},
    {"keypad Enter", SDL_SCANCODE_KP_ENTER, plain, stroke, 0xE00D, 0x1C0D},
    {"Ctrl+keypad Enter", SDL_SCANCODE_KP_ENTER, ctrl, stroke, 0xE00A, 0x1C0A},
    // keys that buffer nothing
    {"Pause", SDL_SCANCODE_PAUSE, plain, KeyEffect::pause, 0, none},
    {"Ctrl+Pause is Break", SDL_SCANCODE_PAUSE, ctrl, KeyEffect::breakKey, 0, none},
    {"PrintScreen", SDL_SCANCODE_PRINTSCREEN, plain, KeyEffect::printScreen, 0, none},
    {"Shift+PrintScreen", SDL_SCANCODE_PRINTSCREEN, shift, KeyEffect::printScreen, 0, none},
    {"Alt+PrintScreen is SysRq", SDL_SCANCODE_PRINTSCREEN, alt, KeyEffect::none, 0, none},
    {"Ctrl+PrintScreen", SDL_SCANCODE_PRINTSCREEN, ctrl, stroke, 0x7200, 0x7200},
    {"left Shift", SDL_SCANCODE_LSHIFT, plain, KeyEffect::none, 0, none},
    {"right Shift", SDL_SCANCODE_RSHIFT, shift, KeyEffect::none, 0, none},
    {"left Ctrl", SDL_SCANCODE_LCTRL, ctrl, KeyEffect::none, 0, none},
    {"right Ctrl", SDL_SCANCODE_RCTRL, ctrl, KeyEffect::none, 0, none},
    {"left Alt", SDL_SCANCODE_LALT, alt, KeyEffect::none, 0, none},
    {"right Alt", SDL_SCANCODE_RALT, alt, KeyEffect::none, 0, none},
    {"Caps Lock", SDL_SCANCODE_CAPSLOCK, plain, KeyEffect::none, 0, none},
    {"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, plain, KeyEffect::none, 0, none},
    {"Scroll Lock", SDL_SCANCODE_SCROLLLOCK, plain, KeyEffect::none, 0, none},
    {"left Windows key", SDL_SCANCODE_LGUI, plain, KeyEffect::none, 0, none},
    {"right Windows key", SDL_SCANCODE_RGUI, plain, KeyEffect::none, 0, none},
    {"Menu key", SDL_SCANCODE_APPLICATION, plain, KeyEffect::none, 0, none},
    {"a media key", SDL_SCANCODE_AUDIONEXT, plain, KeyEffect::none, 0, none},
};

// Comparing these strings makes a failed expectation print keystrokes as they are written in the
// table, not in decimal. The mask keeps at most four digits, so the text and its terminator fit in
// the array. It also means none would come out as FFFF, so test for none before relying on the
// text.
std::string hex(int v) {
    char s[8];
    std::snprintf(s, sizeof s, "%04X", v & 0xFFFF);
    return s;
}

// Takes each row through the whole path: translate the key, push the result if there is one, then
// run the check on the buffer. The ASSERT lines leave the whole test, not just the row, so rows
// after such a failure aren't run.
TEST(PcKeyboard, EachKeyBuffersWhatThePcDoesAndTheCheckSeesIt) {
    for (const Case& c : cases) {
        // Names the row in failure messages, since every row fails on the same source lines.
        SCOPED_TRACE(c.what);
        const KeyPress p = translateKey(c.key, c.flags);
        // This must hold before going on, because the effect decides whether the keystroke is used
        // at all. The casts make a failure show two plain numbers.
        ASSERT_EQ(static_cast<int>(p.effect), static_cast<int>(c.effect));
        // A new buffer for each row, so that a key left by the row before can't be what the check
        // finds.
        vpc::BiosKeyboard buffer;
        if (p.effect == KeyEffect::keystroke) {
            EXPECT_EQ(hex(p.keystroke), hex(c.buffered));
            ASSERT_TRUE(buffer.push(p.keystroke));
        }
        // The check also runs when nothing was pushed. For Pause or a lone Shift it then looks at
        // an empty buffer and must report no key.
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
TEST(PcKeyboard, EveryBufferedKeyEndsTheProgramButF11AndF12) {
    // The loop below only tests keys that translate to a keystroke, so a key that stopped
    // translating would simply be skipped. The total at the end catches that.
    int endingKeys = 0;
    // Goes through the entire scancode range, not a list of known keys, so an unexpected scancode
    // that buffers something is tested and counted too.
    for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
        const auto key = static_cast<SDL_Scancode>(k);
        for (const ShiftState& flags : {plain, shift}) {
            const KeyPress p = translateKey(key, flags);
            if (p.effect != KeyEffect::keystroke) continue;
            SCOPED_TRACE(std::string(SDL_GetScancodeName(key)) + (flags.shift ? " with Shift" : ""));
            vpc::BiosKeyboard buffer;
            buffer.push(p.keystroke);
            uint16_t seen = 0;
            const bool f11OrF12 = key == SDL_SCANCODE_F11 || key == SDL_SCANCODE_F12;
            // Works in both directions: F11 and F12 must be passed over, and any other key that
            // buffers something must be seen.
            EXPECT_EQ(buffer.check(seen), !f11OrF12) << hex(p.keystroke);
            // Counts only the press without Shift; otherwise a key such as 'a', which buffers
            // something both ways, would count twice.
            if (!f11OrF12 && !flags.shift) ++endingKeys;
            // A key that buffers something can't be classed as a shift key and must end a pause.
            // F11 and F12 are held to this too, although the check passes them over.
            EXPECT_FALSE(torpak::window::isShiftKey(key));
            EXPECT_TRUE(torpak::window::endsPause(key));
        }
    }
    // 47 typewriter keys and the 102nd, Space, Enter, Escape, Backspace, Tab,
    // F1..F10, 10 grey keys, 16 keypad keys.
    EXPECT_EQ(endingKeys, 48 + 5 + 10 + 10 + 16);
}

TEST(PcKeyboard, ShiftKeysNeitherBufferNorEndAPause) {
    // These keys change or accompany other keys, and on their own must have no effect.
    for (SDL_Scancode k : {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL,
                           SDL_SCANCODE_LALT, SDL_SCANCODE_RALT, SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_NUMLOCKCLEAR,
                           SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_LGUI, SDL_SCANCODE_RGUI, SDL_SCANCODE_APPLICATION}) {
        SCOPED_TRACE(SDL_GetScancodeName(k));
        EXPECT_TRUE(torpak::window::isShiftKey(k));
        EXPECT_FALSE(torpak::window::endsPause(k));
        // The flags vary because a modifier can arrive with its own flag already set, as left Ctrl
        // does in the table above. Another modifier being held must not give the key an effect
        // either.
        for (const ShiftState& flags : {plain, shift, ctrl, alt})
            EXPECT_EQ(static_cast<int>(translateKey(k, flags).effect), static_cast<int>(KeyEffect::none));
    }
    // Ending a pause is a different question from what the check sees: Pause buffers nothing and
    // F11 is passed over by the check, yet both end it. A media key doesn't.
    EXPECT_TRUE(torpak::window::endsPause(SDL_SCANCODE_PAUSE));
    EXPECT_TRUE(torpak::window::endsPause(SDL_SCANCODE_F11));
    EXPECT_FALSE(torpak::window::endsPause(SDL_SCANCODE_AUDIONEXT));
}

// Alt held while keypad digits are typed: the code goes in when Alt comes up.
TEST(PcKeyboard, AltKeypadDigitsComposeACharacterOnAltsRelease) {
    // The key list doesn't own its elements. Their arrays last as long as the typings table that
    // is initialised with them, so a copy of a row must not outlive that table.
    struct Typing {
        const char* what;
        std::initializer_list<SDL_Scancode> whileAltIsDown;
        int keystrokesWhileDown;
        // The character code with a scan code of 00h, so 65 is expected as 0041h. It is an int so
        // that it can also hold none.
        int buffered;   // on Alt's release, or none
    };
    // The digits build a decimal number, kept modulo 256: 2 2 5 gives 225, E1h; 3 2 1 gives 321 -
    // 256 = 65, 41h; 2 5 6 gives 0, which buffers nothing. In the last row X drops the 6, so 9 7
    // gives 97, 61h. Were the 6 kept, 697 modulo 256 would give 185, B9h.
    const Typing typings[] = {
        {"Alt 6 5 is A", {SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_5}, 0, 0x0041},
        {"Alt 2 2 5", {SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_5}, 0, 0x00E1},
        {"modulo 256: Alt 3 2 1 is A", {SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_1}, 0, 0x0041},
        {"a code of 0 buffers nothing", {SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6}, 0, none},
        {"Alt alone buffers nothing", {}, 0, none},
        {"another key gives the code up", {SDL_SCANCODE_KP_6, SDL_SCANCODE_X}, 1, none},
        {"and a new code can follow it",
         {SDL_SCANCODE_KP_6, SDL_SCANCODE_X, SDL_SCANCODE_KP_9, SDL_SCANCODE_KP_7},
         1,
         0x0061},
    };
    for (const Typing& t : typings) {
        SCOPED_TRACE(t.what);
        // The digits gather inside this object from one press to the next, which translateKey,
        // given only a key and flags, has no place for. A new one for each row keeps an unfinished
        // code from leaking into the next.
        PcKeyboard keyboard;
        // The order matters: Alt goes down first and buffers nothing, the other keys follow with
        // the Alt flag set, and only the release delivers the code.
        EXPECT_EQ(static_cast<int>(keyboard.press(SDL_SCANCODE_LALT, alt).effect), static_cast<int>(KeyEffect::none));
        int during = 0;
        for (SDL_Scancode k : t.whileAltIsDown) {
            const KeyPress p = keyboard.press(k, alt);
            // Digits must not count here, as they are held back for the release. X does count,
            // since it buffers its own Alt keystroke at once.
            if (p.effect == KeyEffect::keystroke) ++during;
        }
        EXPECT_EQ(during, t.keystrokesWhileDown);
        const KeyPress up = keyboard.release(SDL_SCANCODE_LALT);
        if (t.buffered == none) {
            EXPECT_EQ(static_cast<int>(up.effect), static_cast<int>(KeyEffect::none));
        } else {
            // The keystroke is only worth comparing once the release is known to have produced
            // one.
            ASSERT_EQ(static_cast<int>(up.effect), static_cast<int>(KeyEffect::keystroke));
            EXPECT_EQ(hex(up.keystroke), hex(t.buffered));
        }
    }
}

}   // namespace
