// The Windows window's one key table: every key of the PC keyboard reachable
// from the scan code Windows gives it, each scan code once, and the codes
// Windows gives differently from the keyboard itself.
#include "app/windows/scan_codes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using torpak::windows::keyUsageOfScanCode;
using torpak::windows::scanCodeTable;
namespace usage = vpc::usage;

TEST(ScanCodes, EveryPcKeyHasOne) {
    std::set<vpc::KeyUsage> reachable;
    for (const auto& row : scanCodeTable()) reachable.insert(row.usage);
    for (const vpc::KeyName& key : vpc::pcKeyNames())
        EXPECT_TRUE(reachable.count(key.key)) << key.code << " has no scan code";
}

TEST(ScanCodes, EachListedOnce) {
    std::set<uint16_t> seen;
    for (const auto& row : scanCodeTable()) {
        EXPECT_TRUE(seen.insert(row.scan).second) << "scan code " << std::hex << row.scan << " twice";
        EXPECT_NE(row.usage, usage::none);
    }
}

TEST(ScanCodes, AsWindowsGivesThem) {
    struct Case {
        unsigned scan;
        bool extended;
        vpc::KeyUsage key;
    };
    const Case cases[] = {
        {0x1E, false, usage::a},
        {0x02, false, usage::digit1},
        {0x1C, false, usage::enter},
        {0x1C, true, usage::keypadEnter},
        {0x1D, false, usage::leftCtrl},
        {0x1D, true, usage::rightCtrl},
        {0x38, true, usage::rightAlt},
        {0x48, false, usage::keypad8},
        {0x48, true, usage::up},
        {0x35, true, usage::keypadDivide},
        {0x57, false, usage::f11},
        {0x58, false, usage::f12},
        {0x56, false, usage::intlBackslash},
        {0x5B, true, usage::leftMeta},
        // Windows' own codes: Pause as 45h and Num Lock as E0 45h, the reverse of the
        // keyboard's; Ctrl+Pause (Break) as E0 46h; PrintScreen E0 37h, with Alt 54h (SysRq).
        {0x45, false, usage::pause},
        {0x45, true, usage::numLock},
        {0x46, true, usage::pause},
        {0x46, false, usage::scrollLock},
        {0x37, true, usage::printScreen},
        {0x54, false, usage::printScreen},
        {0x37, false, 0x55},   // keypad *
        {0x00, false, usage::none},
        {0x7E, false, usage::none},
        {0x1E, true, usage::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keyUsageOfScanCode(c.scan, c.extended), c.key)
            << std::hex << c.scan << (c.extended ? " extended" : "");
}

}   // namespace
