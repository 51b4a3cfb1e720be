// The DOS output (--dos): an MZ header, the flat load image that ld laid out
// for the real-mode build, and the picture directly behind them. The input is
// the 32-bit ELF of that link: its sections, laid flat from address 0, are the
// load image, and its symbols say where the two constants lie in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/pack/bytes.h"
#include "tools/pack/layout.h"

namespace pack {

// 28 bytes of fields, padded to the two paragraphs a header is counted in.
inline constexpr size_t mzHeaderBytes = 32;
inline constexpr size_t mzParagraphBytes = 16;
// The stack lies in memory behind the load image, in the same segment.
inline constexpr size_t mzStackBytes = 1000;
inline constexpr size_t mzSegmentBytes = 65536;

// The load image and where its two constants lie in it.
struct DosLoadImage {
    Bytes image;
    size_t pictureOffsetAt = 0;
    size_t decodeBudgetAt = 0;
};

// Lays out the allocated sections of a linked 32-bit i386 ELF from address 0
// and finds pictureOffset (4 bytes) and decodeBudget (2 bytes). Throws
// PackError ("<fileName>: ...") when the file is no such ELF, its entry point
// is not address 0, a section has no bytes in the file, or image and stack
// do not fit one segment.
DosLoadImage readDosLoadImage(ByteView elf, const std::string& fileName);

// The header for a load image of `imageBytes`: no relocations, CS:IP at the
// image's first byte, SS:SP at the top of a 1000-byte stack behind the image
// (SS = CS, as the program keeps one segment), and an allocation of exactly
// the image and that stack.
Bytes mzHeader(size_t imageBytes);

// Header, load image with its constants patched, picture. Throws PackError.
PackedFile packMz(const PackInput& in);

}   // namespace pack
