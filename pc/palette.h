// The VGA's colours: the 256-colour palette the BIOS loads with mode 13h, and
// how a 6-bit DAC level shows as 8 bits on a monitor. 0..15 are the EGA
// colours, 16..31 a grey scale, 32..247 hue rings at three intensities and
// three saturations, 248..255 black.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// 6-bit red, green, blue of each of the 256 DAC entries.
using DacLevels = std::array<uint8_t, 256 * 3>;

// The table the BIOS copies into the DAC.
const DacLevels& vgaDefaultPalette();

// A 6-bit DAC level as the 8 bits a monitor shows: the level's top bits
// repeated below it, so 0 stays 0 and 63 becomes 255.
constexpr uint8_t dacLevelTo8Bit(uint8_t level) {
    return static_cast<uint8_t>((level << 2) | (level >> 4));
}

}   // namespace pc
