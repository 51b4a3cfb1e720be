// The VGA adapter of the virtual PC: mode sets, the DAC, and the beam that
// scans the frame window out through the DAC line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "pc/geometry.h"
#include "pc/palette.h"
#include "platform/host/virtual_pc.h"

using namespace vpc;

namespace {

struct Recording : Monitor {
    // Stores a copy, so a test can examine the refresh long after this call has returned.
    void present(const Refresh& r) override { refreshes.push_back(r); }
    void modeSet(uint8_t mode) override { modes.push_back(mode); }
    std::vector<Refresh> refreshes;
    std::vector<uint8_t> modes;
};

// Moves the clock to `line` lines (and a fraction) into the refresh after `start`.
void advanceTo(VirtualPc& pc, Picoseconds start, double line) {
    const Picoseconds target = start + static_cast<Picoseconds>(line * static_cast<double>(lineTimePs));
    // The helper can only move the clock forward. A failure here returns from the helper alone;
    // the calling test carries on.
    ASSERT_GE(target, pc.now());
    pc.advance(target - pc.now());
}

}   // namespace

TEST(Adapter, Mode13hClearsTheWindowAndLoadsTheBiosPalette) {
    VirtualPc pc;
    // Filled with a non-zero value first, so that the zeros found below must come from the mode
    // set.
    std::fill(pc.frameWindow().begin(), pc.frameWindow().end(), 0x55);
    pc.setDacRegister(7, 1, 2, 3);
    pc.setVideoMode(0x13);
    // Covers the whole 64 KB window, including the 1536 bytes behind the 320 x 200 = 64000 visible
    // ones.
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(pc.frameWindow()[i], 0) << i;
    // Spot checks against the BIOS table: EGA colours, greys, hue rings, black tail.
    struct Entry {
        int index;
        uint8_t r, g, b;
    };
    const Entry entries[] = {{0, 0, 0, 0},      {1, 0, 0, 42},   {6, 42, 21, 0},  {15, 63, 63, 63},  {17, 5, 5, 5},
                             {31, 63, 63, 63},  {36, 63, 0, 63}, {45, 47, 63, 0}, {100, 45, 63, 63}, {200, 8, 8, 16},
                             {247, 11, 12, 16}, {248, 0, 0, 0},  {255, 0, 0, 0}};
    for (const Entry& e : entries) {
        EXPECT_EQ(pc.dac()[e.index * 3], e.r) << e.index;
        EXPECT_EQ(pc.dac()[e.index * 3 + 1], e.g) << e.index;
        EXPECT_EQ(pc.dac()[e.index * 3 + 2], e.b) << e.index;
    }
    for (uint8_t level : pc.dac()) ASSERT_LE(level, 63);
}

TEST(Adapter, DacKeepsSixBitsAndShowsThemAsEight) {
    VirtualPc pc;
    pc.setDacRegister(200, 0x7F, 0x40, 0xFF);
    EXPECT_EQ(pc.dac()[600], 0x3F);
    EXPECT_EQ(pc.dac()[601], 0x00);
    EXPECT_EQ(pc.dac()[602], 0x3F);
    // All 64 levels: black to full white, rising, within one step of the exact scale.
    EXPECT_EQ(pc::dacLevelTo8Bit(0), 0);
    EXPECT_EQ(pc::dacLevelTo8Bit(63), 255);
    for (int v = 0; v < 64; ++v) {
        if (v > 0) {
            EXPECT_GT(pc::dacLevelTo8Bit(v), pc::dacLevelTo8Bit(v - 1));
        }
        EXPECT_LE(std::abs(pc::dacLevelTo8Bit(v) - v * 255.0 / 63.0), 1.0) << v;
    }
}

TEST(Adapter, RefreshesComeAtMode13hTiming) {
    VirtualPc pc;
    Recording monitor;
    pc.setMonitor(&monitor);
    pc.setVideoMode(0x13);
    pc.advance(milliseconds(200));
    // 200 ms hold about 14 periods of 14.268 ms; asking for 12 leaves room for where the first one
    // starts.
    ASSERT_GE(monitor.refreshes.size(), 12u);
    // Compared exactly, in whole picoseconds, so even a tiny drift from one refresh to the next
    // fails.
    for (size_t i = 1; i < monitor.refreshes.size(); ++i)
        EXPECT_EQ(monitor.refreshes[i].startPs - monitor.refreshes[i - 1].startPs, refreshTimePs);
    EXPECT_NEAR(1e12 / static_cast<double>(refreshTimePs), 70.086, 0.001);
    // Picoseconds / 1e6 gives microseconds. A refresh lasts about 449 such lines, of which 400 are
    // shown.
    EXPECT_NEAR(static_cast<double>(lineTimePs) / 1e6, 31.778, 0.001);
    EXPECT_EQ(monitor.modes, std::vector<uint8_t>{0x13});
}

TEST(Adapter, DacWriteMidRefreshShowsBelowTheBeamOnly) {
    VirtualPc pc;
    Recording monitor;
    pc.setMonitor(&monitor);
    pc.setVideoMode(0x13);
    std::fill(pc.frameWindow().begin(), pc.frameWindow().end(), 1);   // blue: 0, 0, 42
    pc.advance(refreshTimePs);                                        // one whole refresh, then into the next
    ASSERT_EQ(monitor.refreshes.size(), 1u);
    const Picoseconds start = pc.now() - (pc.now() - monitor.refreshes[0].startPs) % refreshTimePs;
    advanceTo(pc, start, 200.5);
    pc.setDacRegister(1, 63, 0, 0);
    pc.advance(refreshTimePs);
    ASSERT_GE(monitor.refreshes.size(), 2u);
    const Refresh& r = monitor.refreshes[1];
    EXPECT_EQ(r.rgb(0, 200), 0x0000AAu);
    EXPECT_EQ(r.rgb(319, 201), 0xFF0000u);
    EXPECT_EQ(r.rgb(0, 399), 0xFF0000u);
    std::vector<uint32_t> rgb(pc::screenWidth * pc::scanLines);
    r.toRgb(rgb.data());
    EXPECT_EQ(rgb[200 * 320], 0x0000AAu);
    EXPECT_EQ(rgb[201 * 320], 0xFF0000u);
}

TEST(Adapter, FrameWindowWriteMidRefreshShowsBelowTheBeamOnly) {
    VirtualPc pc;
    Recording monitor;
    pc.setMonitor(&monitor);
    pc.setVideoMode(0x13);
    pc.advance(refreshTimePs);
    const Picoseconds start = monitor.refreshes[0].startPs + refreshTimePs;
    // Row 150 is scanned as lines 300 and 301: write it between the two.
    advanceTo(pc, start, 300.5);
    for (int x = 0; x < 320; ++x) pc.frameWindowWrite(static_cast<uint16_t>(150 * 320 + x), 4);
    pc.advance(2 * refreshTimePs);
    ASSERT_GE(monitor.refreshes.size(), 3u);
    const Refresh& r = monitor.refreshes[1];
    // Index 0 is left from the mode set, which cleared the window.
    EXPECT_EQ(r.index(0, 300), 0);
    EXPECT_EQ(r.index(0, 301), 4);
    EXPECT_EQ(r.rgb(0, 301), 0xAA0000u);
    // The next refresh shows the row whole.
    EXPECT_EQ(monitor.refreshes[2].index(0, 300), 4);
}

TEST(Adapter, TextModeShowsNoRefreshesAndClearsTheScreen) {
    VirtualPc pc;
    Recording monitor;
    pc.setMonitor(&monitor);
    pc.setVideoMode(0x13);
    pc.advance(milliseconds(50));
    // Counted right before the switch, so the refresh then in progress must not be presented
    // afterwards either.
    const size_t shown = monitor.refreshes.size();
    pc.setVideoMode(0x03);
    pc.advance(milliseconds(100));
    EXPECT_EQ(monitor.refreshes.size(), shown);
    EXPECT_EQ(pc.cursor(), std::make_pair(0, 0));
    // Each cell holds the attribute in its high byte and the character in its low byte: 0x07 is
    // light grey on black, 0x20 a space.
    for (uint16_t cell : pc.textScreen()) ASSERT_EQ(cell, 0x0720);
}

// Scheduled keys go through the keyboard interrupt at their time, in the
// order scheduled when due together: Shift held makes the A; a word no key
// makes goes into the buffer as it is.
TEST(Adapter, ScheduledKeysArriveWhenTheClockPassesThem) {
    VirtualPc pc;
    pc.scheduleKey(microseconds(300), usage::escape, true);
    pc.scheduleKey(microseconds(100), usage::leftShift, true);
    pc.scheduleKey(microseconds(100), usage::a, true);
    pc.scheduleKey(microseconds(100), usage::a, false);
    pc.scheduleKey(microseconds(100), usage::leftShift, false);
    pc.scheduleKeystroke(microseconds(400), 0x0001);
    pc.advance(microseconds(99));
    EXPECT_EQ(pc.keyboard().waiting(), 0);
    pc.advance(microseconds(1));
    EXPECT_EQ(pc.keyboard().contents(), std::vector<uint16_t>{0x1E41});
    EXPECT_FALSE(pc.shiftState().shift);
    pc.advance(microseconds(500));
    EXPECT_EQ(pc.keyboard().contents(), (std::vector<uint16_t>{0x1E41, 0x011B, 0x0001}));
}
