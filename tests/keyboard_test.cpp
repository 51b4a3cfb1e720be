/*
 * Tests the BIOS keystroke buffer by itself, with no machine around it. Keystrokes go in through
 * push and leave in order through read, up to the buffer's limit. A check only looks at the first
 * one, but on the way it discards or rewrites codes an 84-key program would not know.
 */
#include <gtest/gtest.h>

#include "platform/host/bios_key_buffer.h"

using vpc::BiosKeyboard;

TEST(BiosKeyboard, HoldsFifteenKeystrokesAndDropsTheRest) {
    BiosKeyboard kb;
    for (uint16_t i = 0; i < 15; ++i) EXPECT_TRUE(kb.push(0x1E61 + i));
    EXPECT_FALSE(kb.push(0x3062));
    EXPECT_EQ(kb.waiting(), 15);
    uint16_t k = 0;
    for (uint16_t i = 0; i < 15; ++i) {
        ASSERT_TRUE(kb.read(k));
        EXPECT_EQ(k, 0x1E61 + i);
    }
    EXPECT_FALSE(kb.check(k));
    // The ring goes on past its end.
    for (int round = 0; round < 40; ++round) {
        // Forty rounds of one keystroke each go past the end of the fifteen-keystroke buffer more
        // than once.
        ASSERT_TRUE(kb.push(0x2064));
        ASSERT_TRUE(kb.read(k));
    }
    EXPECT_EQ(kb.waiting(), 0);
}

TEST(BiosKeyboard, CheckLeavesTheKeystrokeButDropsWhatAn84KeyBoardLacks) {
    struct Case {
        std::vector<uint16_t> pushed;
        bool waiting;
        uint16_t reported;
        int left;
    };
    // Only codes ahead of the first usable keystroke are dropped: an F11 behind Escape stays, so 2
    // are left, while two unknown codes before Escape leave 1.
    const Case cases[] = {
        {{}, false, 0, 0},
        {{0x1E61}, true, 0x1E61, 1},
        {{0x8500}, false, 0, 0},                       // F11
        {{0x8600, 0x8700, 0x011B}, true, 0x011B, 1},   // F12, Shift+F11, then Escape
        {{0x48E0}, true, 0x4800, 1},                   // grey cursor up reads as the keypad's
        {{0x011B, 0x8500}, true, 0x011B, 2},
        {{0xE00D}, true, 0x1C0D, 1},           // keypad Enter reads as Enter
        {{0xE02F}, true, 0x352F, 1},           // keypad / reads as /
        {{0x01F0, 0x1E61}, true, 0x1E61, 1},   // Alt+Escape's fill-in is dropped
    };
    for (const Case& c : cases) {
        BiosKeyboard kb;
        for (uint16_t k : c.pushed) kb.push(k);
        uint16_t k = 0;
        EXPECT_EQ(kb.check(k), c.waiting);
        if (c.waiting) {
            EXPECT_EQ(k, c.reported);
        }
        EXPECT_EQ(kb.waiting(), c.left);
        EXPECT_EQ(kb.check(k), c.waiting) << "a second check sees the same";
    }
}
