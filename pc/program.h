// The program's own file: the name it opens itself by, and the two build
// constants the packer writes into it. Freestanding (constants only), so
// that the DOS build compiles it with the system's own sources.
#pragma once

#include <stdint.h>

// The name as a literal, for the program's record and the messages that
// name the file.
#define TORPAK_PROGRAM_FILE_NAME "torpak!.exe"

namespace pc {

// The name the program opens its own file by, in its own directory.
inline constexpr const char* programFileName = TORPAK_PROGRAM_FILE_NAME;

// The two build constants a packed executable carries: where the pixels
// start in the file, and the compressed bytes to decode less one.
struct BuildConstants {
    uint32_t pictureOffset = 0;
    int16_t decodeBudget = 0;
    bool operator==(const BuildConstants&) const = default;
};

}   // namespace pc
