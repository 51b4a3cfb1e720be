// The PC keyboard the window plays: what the BIOS keyboard interrupt (INT 9)
// of an AT with a 101-key keyboard and a US layout makes of each key, as the
// keystroke (scan code << 8 | character) it leaves in the buffer at 40:1Eh.
#pragma once

#include <SDL2/SDL_scancode.h>

#include <cstdint>

namespace torpak::window {

// The shift flags at 40:17h that the interrupt looks at.
struct ShiftState {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool capsLock = false;
    bool numLock = false;
};

enum class KeyEffect : uint8_t {
    none,               // only shift flags change, or the BIOS has nothing for this combination
    keystroke,          // a keystroke goes into the buffer
    pause,              // Pause: the PC holds inside the interrupt until the next key
    breakKey,           // Ctrl+Break, Ctrl+C: DOS ends the program
    printScreen,        // PrintScreen: INT 5, nothing buffered
    toggleFullscreen,   // Alt+Enter: the window's own, never the PC's
};

struct KeyPress {
    KeyEffect effect = KeyEffect::none;
    uint16_t keystroke = 0;   // with KeyEffect::keystroke
};

// One press of `key` with the flags as they are: the interrupt's table lookup.
KeyPress translateKey(SDL_Scancode key, const ShiftState& flags);

// Shift, Ctrl, Alt, the three locks and the system keys: pressed alone they
// only change flags (or nothing), so they neither buffer a key nor end a Pause.
bool isShiftKey(SDL_Scancode key);

// The other keys of the 101-key keyboard: any of them ends a Pause (and is
// swallowed). Keys a PC keyboard lacks (media keys and the like) do nothing.
bool endsPause(SDL_Scancode key);

// The interrupt with its one piece of memory: Alt held while keypad digits
// are typed composes a character code, buffered when Alt is released.
class PcKeyboard {
public:
    KeyPress press(SDL_Scancode key, const ShiftState& flags);
    KeyPress release(SDL_Scancode key);

private:
    uint8_t altInput_ = 0;     // the code typed so far, modulo 256
    bool altTyping_ = false;   // a keypad digit came since Alt went down
};

}   // namespace torpak::window
