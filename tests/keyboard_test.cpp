#include <gtest/gtest.h>
#include "platform/host/keyboard.h"
TEST(BiosKeyboard, Empty) { vpc::BiosKeyboard k; uint16_t x; EXPECT_FALSE(k.check(x)); }
