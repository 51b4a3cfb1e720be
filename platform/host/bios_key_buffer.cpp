/*
 * Keeps BIOS keystrokes in a fixed ring, where reading means checking, which filters and rewrites,
 * then stepping the head past the word found.
 */
#include "platform/host/bios_key_buffer.h"

namespace vpc {

bool BiosKeyboard::push(uint16_t keystroke) {
    const int next = (tail_ + 1) % ringWords;
    // One slot stays free, since a sixteenth keystroke would make tail equal head, which means
    // empty.
    if (next == head_) return false;
    ring_[tail_] = keystroke;
    tail_ = next;
    return true;
}

bool BiosKeyboard::check(uint16_t& keystroke) {
    while (head_ != tail_) {
        uint16_t k = ring_[head_];
        // Keypad Enter and / are buffered under scan E0h; reported as Enter and /.
        if ((k >> 8) == 0xE0) k = static_cast<uint16_t>(((k & 0xFF) == '/' ? 0x3500 : 0x1C00) | (k & 0xFF));
        // Scan E0h is itself above 85h, so unless E00Dh had become 1C0Dh first, keypad Enter would
        // be dropped here.
        if (lacksOn84KeyKeyboard(k)) {
            head_ = (head_ + 1) % ringWords;
            continue;
        }
        keystroke = (k & 0xFF) == 0xE0 && (k >> 8) != 0 ? static_cast<uint16_t>(k & 0xFF00) : k;
        return true;
    }
    return false;
}

bool BiosKeyboard::read(uint16_t& keystroke) {
    if (!check(keystroke)) return false;
    head_ = (head_ + 1) % ringWords;
    return true;
}

std::vector<uint16_t> BiosKeyboard::contents() const {
    std::vector<uint16_t> keys;
    for (int i = head_; i != tail_; i = (i + 1) % ringWords) keys.push_back(ring_[i]);
    return keys;
}

}   // namespace vpc
