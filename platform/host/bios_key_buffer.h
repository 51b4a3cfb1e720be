// The BIOS keyboard buffer at 40:1Eh: a ring of 16 words holding at most 15
// keystrokes, head == tail when empty. A keystroke is scan code << 8 | ASCII.
#pragma once

#include <cstdint>
#include <vector>

namespace vpc {

class BiosKeyboard {
public:
    static constexpr int ringWords = 16;

    // What the keyboard interrupt does with a key that makes a keystroke.
    // False when the buffer is full (the BIOS beeps and drops the key).
    bool push(uint16_t keystroke);

    // INT 16h AH=01h: the next keystroke, left in the buffer. Extended
    // keystrokes that an 84-key keyboard lacks (F11, F12 and their shifted
    // forms, the F0h fill-ins) are taken out and ignored; grey-key E0h
    // characters read as 00h, keypad Enter and / (scan E0h) as Enter and /.
    bool check(uint16_t& keystroke);

    // INT 16h AH=00h: takes the next keystroke out (same filtering).
    bool read(uint16_t& keystroke);

    int waiting() const { return (tail_ - head_ + ringWords) % ringWords; }
    std::vector<uint16_t> contents() const;

    // F11, F12 and the other combinations only the 101-key keyboard makes:
    // scan 85h and up, or the F0h fill-ins it gives lower scan codes.
    static bool lacksOn84KeyKeyboard(uint16_t keystroke) {
        return (keystroke >> 8) >= 0x85 || ((keystroke & 0xFF) == 0xF0 && (keystroke >> 8) != 0);
    }

private:
    uint16_t ring_[ringWords] = {};
    int head_ = 0;
    int tail_ = 0;
};

}   // namespace vpc
