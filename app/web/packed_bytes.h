// The build constants a packed torpak file carries, read from its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/launch.h"

namespace torpak::web {

// True with the constants when `bytes` are a packed torpak file (DOS or
// Linux); otherwise false with a one-line `error` naming `name`.
bool readPackedConstants(const std::string& name, const std::vector<uint8_t>& bytes, BuildConstants& constants,
                         std::string& error);

}   // namespace torpak::web
