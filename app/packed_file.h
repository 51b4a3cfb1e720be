// Packed executables other than this process's own, for the tools and tests
// that run them on the virtual PC in-process.
#pragma once

#include <filesystem>
#include <string>

#include "app/launch.h"

namespace torpak {

// The constants that the packer wrote into `file`, a packed Linux
// executable, read from its symbol table. False with a one-line `error`
// naming the file when it is not one.
bool readBuildConstants(const std::filesystem::path& file, BuildConstants& constants, std::string& error);

}   // namespace torpak
