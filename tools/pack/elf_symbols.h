// Data symbols of a linked 64-bit little-endian ELF executable, found through
// its .symtab and mapped to the bytes in the file that hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/pack/bytes.h"

namespace pack {

struct ElfDataSymbol {
    std::string name;
    uint64_t address = 0;    // st_value
    size_t size = 0;         // the checked size, without any sanitizer redzone
    size_t fileOffset = 0;   // where its initial value lies in the file
    std::string section;     // e.g. ".data"
};

// Where the ELF image ends: the last byte of any header, table or section
// with contents. Anything behind it was appended. Throws PackError
// ("<fileName>: ...") when the file is not such an ELF or is cut short.
size_t elfImageEnd(ByteView file, const std::string& fileName);

// The one defined data object called `name` whose initial value is stored in
// the file, checked to be `expectedSize` bytes (in a program built with
// AddressSanitizer, at least that: its redzone may count in). Throws PackError naming
// `fileName`, the symbol and what is wrong.
ElfDataSymbol findDataSymbol(ByteView file, const std::string& fileName, const std::string& name, size_t expectedSize);

}   // namespace pack
