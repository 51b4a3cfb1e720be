// The 256-colour palette the VGA BIOS loads with mode 13h: 6-bit red, green,
// blue. 0..15 are the EGA colours, 16..31 a grey scale, 32..247 hue rings at
// three intensities and three saturations, 248..255 black.
#pragma once

#include <array>
#include <cstdint>

#include "platform/contract.h"

namespace vpc {

using DacLevels = std::array<uint8_t, 256 * 3>;

// The table the BIOS copies into the DAC.
const DacLevels& vgaDefaultPalette();

// A 6-bit DAC level as the 8 bits a monitor capture shows.
using contract::dacLevelTo8Bit;

}   // namespace vpc
