// The Linux output: the linked ELF program with its two constants patched,
// followed directly by the picture.
#pragma once

#include "tools/pack/layout.h"

namespace pack {

// Throws PackError when the executable is not a linked program that holds
// the two constants, or already has something appended.
PackedFile packElf(const PackInput& in);

}   // namespace pack
