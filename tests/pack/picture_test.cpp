// The committed picture: what the program's colour plan and the bar's sweep
// ask of it.
#include <gtest/gtest.h>

#include "formats/pcx.h"
#include "maker/screen.h"
#include "pc/palette.h"
#include "tests/pack/support.h"

namespace {

TEST(Picture, UsesOnlyRampColoursOnIndex255InTheRightRows) {
    const formats::Bytes file = packtest::readBytes(TORPAK_PICTURE);
    formats::PicturePixels pixels{};
    formats::checkPicture(file, TORPAK_PICTURE, &pixels);
    int artInBand = 0, artBelow = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t p = pixels[y * 320 + x];
            const bool art = p >= 16 && p <= 31;
            ASSERT_TRUE(art || p == 255) << "index " << int(p) << " at " << x << "," << y;
            if (!art) continue;
            ASSERT_TRUE((y >= 18 && y <= 64) || y > 65) << "artwork outside its rows at " << x << "," << y;
            (y <= 64 ? artInBand : artBelow)++;
        }
    EXPECT_GT(artInBand, 1000);
    EXPECT_GT(artBelow, 1000);
    // Every ramp index appears, so the cycling travels across the artwork.
    for (int index = 16; index <= 31; ++index)
        EXPECT_NE(std::find(pixels.begin(), pixels.end(), index), pixels.end()) << index;
}

TEST(Picture, TrailerHoldsTheStartUpColours) {
    const formats::Bytes file = packtest::readBytes(TORPAK_PICTURE);
    const formats::Palette8 palette = maker::startupPalette();
    ASSERT_TRUE(std::equal(palette.begin(), palette.end(), file.end() - 768));
    EXPECT_EQ(palette[16 * 3], pc::dacLevelTo8Bit(0x0F));                                // the ramp's first grey
    EXPECT_EQ(palette[255 * 3], 0);                                                      // the background is black
    EXPECT_TRUE(std::equal(palette.begin(), palette.begin() + 48, file.begin() + 16));   // EGA colours in the header
}

}   // namespace
