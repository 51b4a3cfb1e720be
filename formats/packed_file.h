// The delivered file: the program (Linux ELF, DOS MZ, or the Windows PE
// with the DOS program as its DOS stub) with a checked picture directly
// behind it and the build constants patched in, as the packer makes it; and
// those constants read back from any packed file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/bytes.h"
#include "formats/mz.h"
#include "formats/pcx.h"
#include "pc/program.h"

namespace formats {

// Which kind of program the packer writes: windows is one file for Windows
// and DOS, the Windows program behind the DOS one.
enum class PackFormat { linuxElf, dosMz, windows };

// What the packer was given: the executable, for windows the DOS link as
// well, and the checked picture.
struct PackInput {
    std::string executablePath;
    Bytes executable;
    std::string picturePath;
    Bytes picture;
    PcxLayout pictureLayout;
    std::string dosLinkPath;   // windows: the DOS link's ELF, whose program is the DOS stub
    Bytes dosLink;
};

// Reads the files, each with its limit, and checks the picture. Throws
// Refusal naming the file. `dosLinkPath` is read when it is not empty.
PackInput readPackInput(const std::string& executablePath, const std::string& picturePath,
                        const std::string& dosLinkPath = {});

// The table's names are literals: the table only points at them.
struct LayoutPart {
    const char* name = "";
    size_t offset = 0;
    size_t length = 0;
};

struct LayoutConstant {
    const char* name = "";
    int64_t value = 0;
    size_t fileOffset = 0;   // where it was patched
    size_t width = 0;        // in bytes
};

struct PackedFile {
    Bytes bytes;
    std::vector<LayoutPart> parts;
    std::vector<LayoutConstant> constants;
    pc::BuildConstants buildConstants;
};

// The packed file. Throws Refusal naming the executable when it is not a
// linked program of that format holding the two constants, or already has
// something appended (a 32-bit ELF given for the Linux format gets the hint
// that it is the DOS link).
PackedFile pack(const PackInput& in, PackFormat format);
PackedFile packElf(const PackInput& in);
PackedFile packMz(const PackInput& in);
// The DOS program behind a load image laid out already from the DOS link
// (readDosLoadImage): what packMz makes of that link.
PackedFile packDos(const DosLoadImage& load, const PackInput& in);
// One file for Windows and DOS: the DOS program of `load` (packDos's, its
// MZ header grown to peStubHeaderBytes, e_lfanew set), the Windows program
// in.executable (a PE holding pictureOffset and decodeBudget in its COFF
// symbol table) moved behind it, then the picture. Both programs' constants
// point at the same pixels. Throws Refusal naming the Windows program
// when it is no PE the reader can place, or has something appended.
PackedFile packWindows(const DosLoadImage& load, const PackInput& in);
// packWindows of in.dosLink, laid out as readDosLoadImage lays it out.
PackedFile packWindows(const PackInput& in);

// The table of parts and constants, for the build log:
// "<tool>: wrote <outputPath>" and the table.
void printLayout(std::FILE* stream, const char* tool, const std::string& outputPath, const PackedFile& file);

// What kind of file `file` is by its first bytes: windows is an MZ file
// whose e_lfanew points at a PE signature.
enum class PackedKind { elf, mz, windows, other };
PackedKind packedKindOf(ByteView file);

// The constants a packed file carries: an ELF program holds them in its
// pictureOffset and decodeBudget symbols; for a DOS executable they follow
// from the MZ header and the picture behind it, as the packer works them
// out, and must then stand in its load image; a file for Windows and DOS
// holds them in its PE's symbols and in its DOS program's load image, both
// pointing at the picture behind the PE image. Throws Refusal naming
// `fileName` for any other file or one that yields no constants.
pc::BuildConstants readBuildConstants(ByteView file, const std::string& fileName);

}   // namespace formats
