// The DOS executable: an MZ header, the flat load image that ld laid out
// for the real-mode build, and the picture directly behind them. Written
// from the 32-bit ELF of that link (its sections, laid flat from address
// 0, are the load image, and its symbols say where the two constants lie
// in it), and read back from the header's fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bytes.h"

namespace formats {

// What every DOS (and Windows) executable starts with.
inline constexpr std::string_view mzSignature = "MZ";
// 28 bytes of fields, padded to the two paragraphs a header is counted in.
inline constexpr size_t mzHeaderBytes = 32;
inline constexpr size_t mzFieldBytes = 28;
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
// Refusal ("<fileName>: ...") when the file is no such ELF, its entry
// point is not address 0, a section has no bytes in the file, or image and
// stack do not fit one segment.
DosLoadImage readDosLoadImage(ByteView elf, const std::string& fileName);

// The header for a load image of `imageBytes`: no relocations, CS:IP at the
// image's first byte, SS:SP at the top of a 1000-byte stack behind the image
// (SS = CS, as the program keeps one segment), and an allocation of exactly
// the image and that stack. Throws Refusal when the stack does not fit.
// `headerBytes`, a whole number of paragraphs of at least 32, grows the
// header with zeros, as a DOS program in front of a Windows one needs it
// (64 bytes, its relocation table pointer then behind them, at 40h).
Bytes mzHeader(size_t imageBytes, size_t headerBytes = mzHeaderBytes);

// What a DOS loader reads from an MZ header: how much of the file is the
// program (header and load image); anything behind it is not loaded.
struct MzLayout {
    size_t headerBytes = 0;
    size_t executableBytes = 0;   // header + load image
};

// Throws Refusal ("<fileName>: ...") when `file` has no MZ header or the
// header gives a program that the file does not hold.
MzLayout readMzLayout(ByteView file, const std::string& fileName);

}   // namespace formats
