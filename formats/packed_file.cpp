#include "formats/packed_file.h"

#include "formats/elf.h"
#include "formats/error.h"
#include "formats/files.h"
#include "formats/mz.h"
#include "formats/pe.h"

namespace formats {

PackInput readPackInput(const std::string& executablePath, const std::string& picturePath,
                        const std::string& dosLinkPath) {
    PackInput in;
    in.executablePath = executablePath;
    in.picturePath = picturePath;
    in.dosLinkPath = dosLinkPath;
    in.executable = readWholeFile(executablePath, maxExecutableBytes);
    if (!dosLinkPath.empty()) in.dosLink = readWholeFile(dosLinkPath, maxExecutableBytes);
    in.picture = readWholeFile(picturePath, maxPcxInputBytes);
    in.pictureLayout = checkPicture(in.picture, picturePath);
    return in;
}

// Appends the picture, unchanged, and its three parts to the table.
void appendPicture(PackedFile& out, const PackInput& in) {
    const size_t start = out.bytes.size();
    const PcxLayout& p = in.pictureLayout;
    out.bytes.insert(out.bytes.end(), in.picture.begin(), in.picture.end());
    out.parts.push_back({"PCX header", start, pcxHeaderBytes});
    out.parts.push_back({"compressed data", start + p.compressedOffset, p.compressedBytes});
    out.parts.push_back({"palette trailer", start + p.trailerOffset, pcxTrailerBytes});
}

// Writes `value` little-endian at `fileOffset` as a `width`-byte (1..4)
// signed or unsigned integer and records it under `name` (a literal). Throws
// Refusal when it does not fit.
void patchConstant(PackedFile& out, const char* name, size_t fileOffset, size_t width, bool isSigned, int64_t value) {
    if (width < 1 || width > 4) refuse({name, ": constants are 1 to 4 bytes wide"});
    // Two bytes give a span of 65536: signed -32768..32767, unsigned 0..65535. The 64-bit type has
    // room for the 2^32 of a four-byte constant.
    const int64_t span = int64_t{1} << (width * 8);
    const int64_t low = isSigned ? -span / 2 : 0;
    const int64_t high = isSigned ? span / 2 - 1 : span - 1;
    if (value < low || value > high) refuse({name, " would be ", value, ", outside ", low, "..", high});
    // Masking keeps the low bytes of the two's complement form, so -1 in two bytes goes in as
    // FFFFh. The range check above ensures no significant bit is lost.
    patchLittleEndian(out.bytes, fileOffset, width, static_cast<uint64_t>(value) & static_cast<uint64_t>(span - 1),
                      name);
    out.constants.push_back({name, value, fileOffset, width});
}

namespace {

// Where a program's two constants lie in its file.
struct ConstantsAt {
    size_t offset = 0, budget = 0;
};

// Where the constants lie in an ELF or PE program: at their symbols.
template <class Program>
ConstantsAt constantsAt(const Program& program) {
    return {program.dataSymbol("pictureOffset", 4).fileOffset, program.dataSymbol("decodeBudget", 2).fileOffset};
}

// Both constants of a picture placed at `pictureStart`: the program seeks to
// the pixels and stops after the last compressed byte. `names`: what the
// table calls them.
struct ConstantNames {
    const char* offset = "pictureOffset";
    const char* budget = "decodeBudget";
};

void patchBoth(PackedFile& out, const PackInput& in, size_t pictureStart, size_t offsetAt, size_t budgetAt,
               ConstantNames names = {}) {
    const int64_t offset = static_cast<int64_t>(pictureStart + pcxHeaderBytes);
    const int64_t budget = static_cast<int64_t>(in.pictureLayout.compressedBytes) - 1;
    patchConstant(out, names.offset, offsetAt, 4, false, offset);
    patchConstant(out, names.budget, budgetAt, 2, true, budget);
    out.buildConstants = {static_cast<uint32_t>(offset), static_cast<int16_t>(budget)};
}

// Refuses an executable with anything behind its image (of `kind`: ELF, PE).
void checkBare(const PackInput& in, size_t imageEnd, const char* kind) {
    if (imageEnd != in.executable.size())
        refuse({in.executablePath, ": ", in.executable.size() - imageEnd, " bytes follow the ", kind,
                " image (already packed?), needs the bare program"});
}

}   // namespace

PackedFile packElf(const PackInput& in) {
    if (in.executable.size() > 4 && packedKindOf(in.executable) == PackedKind::elf && in.executable[4] == 1)
        refuse({in.executablePath,
                ": ELF class is 1, needs 2 (64-bit); a 32-bit ELF is the DOS link: pack it with --dos"});
    const ElfFile elf(in.executable, in.executablePath, ElfClass::bits64);
    checkBare(in, elf.imageEnd(), "ELF");
    const ConstantsAt at = constantsAt(elf);

    PackedFile out;
    out.bytes = in.executable;
    out.parts.push_back({"executable (ELF)", 0, in.executable.size()});
    appendPicture(out, in);
    patchBoth(out, in, in.executable.size(), at.offset, at.budget);
    return out;
}

PackedFile packMz(const PackInput& in) {
    return packDos(readDosLoadImage(in.executable, in.executablePath), in);
}

PackedFile packDos(const DosLoadImage& load, const PackInput& in) {
    PackedFile out;
    // The header is made from the load image's length alone, without the picture; fromMz relies on
    // the length it gives to find where the picture starts.
    out.bytes = mzHeader(load.image.size());
    out.parts.push_back({"MZ header", 0, mzHeaderBytes});
    out.parts.push_back({"load image", mzHeaderBytes, load.image.size()});
    out.bytes.insert(out.bytes.end(), load.image.begin(), load.image.end());
    const size_t executableBytes = out.bytes.size();
    appendPicture(out, in);
    // Positions in the load image count from its own start, so the header's length is added to
    // make them file offsets.
    patchBoth(out, in, executableBytes, mzHeaderBytes + load.pictureOffsetAt, mzHeaderBytes + load.decodeBudgetAt);
    return out;
}

PackedFile packWindows(const DosLoadImage& load, const PackInput& in) {
    if (packedKindOf(in.executable) == PackedKind::elf)
        refuse({in.executablePath, ": an ELF file, needs the Windows program (PE); the DOS link is the other input"});
    const PeFile pe(in.executable, in.executablePath);
    checkBare(in, pe.imageEnd(), "PE");
    const ConstantsAt peAt = constantsAt(pe);

    // The DOS program as packDos makes it, its header grown to hold e_lfanew.
    Bytes dos = mzHeader(load.image.size(), peStubHeaderBytes);
    dos.insert(dos.end(), load.image.begin(), load.image.end());
    PackedFile out;
    MovedPe moved = pe.movedBehind(dos, in.dosLinkPath);
    out.bytes = std::move(moved.bytes);
    out.parts.push_back({"MZ header", 0, peStubHeaderBytes});
    out.parts.push_back({"load image", peStubHeaderBytes, load.image.size()});
    out.parts.push_back({"PE headers", moved.headersAt, moved.headersEnd - moved.headersAt});
    const auto [symbolsAt, symbolsBytes] = pe.symbolTables();
    const size_t sectionsEnd = symbolsAt + symbolsBytes == pe.imageEnd() ? symbolsAt : pe.imageEnd();
    out.parts.push_back({"PE sections", moved.sizeOfHeaders, sectionsEnd - pe.sizeOfHeaders()});
    out.parts.push_back({"COFF symbols", symbolsAt + moved.shift, symbolsBytes});
    const size_t pictureStart = out.bytes.size();
    appendPicture(out, in);
    patchBoth(out, in, pictureStart, peStubHeaderBytes + load.pictureOffsetAt, peStubHeaderBytes + load.decodeBudgetAt,
              {"DOS pictureOffset", "DOS decodeBudget"});
    patchBoth(out, in, pictureStart, peAt.offset + moved.shift, peAt.budget + moved.shift,
              {"PE pictureOffset", "PE decodeBudget"});
    if (moved.checksumAt != 0) writePeChecksum(out.bytes, moved.checksumAt);
    return out;
}

PackedFile packWindows(const PackInput& in) {
    return packWindows(readDosLoadImage(in.dosLink, in.dosLinkPath), in);
}

PackedFile pack(const PackInput& in, PackFormat format) {
    switch (format) {
        case PackFormat::dosMz:
            return packMz(in);
        case PackFormat::windows:
            return packWindows(in);
        case PackFormat::linuxElf:
            break;
    }
    return packElf(in);
}

void printLayout(std::FILE* stream, const char* tool, const std::string& outputPath, const PackedFile& file) {
    std::fprintf(stream, "%s: wrote %s\n", tool, outputPath.c_str());
    std::fprintf(stream, "  %-20s %10s %10s\n", "part", "offset", "length");
    for (const LayoutPart& part : file.parts)
        std::fprintf(stream, "  %-20s %10zu %10zu\n", part.name, part.offset, part.length);
    std::fprintf(stream, "  %-20s %10d %10zu\n", "whole file", 0, file.bytes.size());
    for (const LayoutConstant& c : file.constants)
        std::fprintf(stream, "  %-17s = %-8lld (%zu bytes at file offset %zu)\n", c.name,
                     static_cast<long long>(c.value), c.width, c.fileOffset);
}

PackedKind packedKindOf(ByteView file) {
    if (startsWith(file, elfSignature)) return PackedKind::elf;
    if (!startsWith(file, mzSignature)) return PackedKind::other;
    // A header of 64 bytes or more whose e_lfanew points at "PE\0\0".
    if (file.size() >= peStubHeaderBytes && readLittleEndian(file, 8, 2) * mzParagraphBytes >= peStubHeaderBytes) {
        const uint64_t at = readLittleEndian(file, peHeaderPointerAt, 4);
        if (startsWith(file, peSignature, static_cast<size_t>(at))) return PackedKind::windows;
    }
    return PackedKind::mz;
}

namespace {

pc::BuildConstants fromElf(ByteView file, const std::string& name) {
    const ElfFile elf(file, name);
    return {static_cast<uint32_t>(readLittleEndian(file, elf.dataSymbol("pictureOffset", 4).fileOffset, 4)),
            static_cast<int16_t>(readLittleEndian(file, elf.dataSymbol("decodeBudget", 2).fileOffset, 2))};
}

// The constants of the picture at `pictureStart`, which must be a whole
// PCX file up to the end; `behind` names what it follows.
pc::BuildConstants pictureAt(ByteView file, size_t pictureStart, const std::string& name, const char* behind) {
    const PcxLayout picture =
        checkPicture(file.subspan(pictureStart), message({name, ": the picture behind the ", behind}));
    return {static_cast<uint32_t>(pictureStart + pcxHeaderBytes), static_cast<int16_t>(picture.compressedBytes - 1)};
}

// Checks that the DOS program's load image holds both figures, little-endian, somewhere.
void checkDosImageHolds(ByteView file, const MzLayout& mz, const pc::BuildConstants& constants,
                        const std::string& name) {
    auto holds = [&](uint64_t value, size_t width) {
        for (size_t at = mz.headerBytes; at + width <= mz.executableBytes; ++at)
            if (readLittleEndian(file, at, width) == value) return true;
        return false;
    };
    if (!holds(constants.pictureOffset, 4) || !holds(static_cast<uint16_t>(constants.decodeBudget), 2))
        refuse(name, {"a DOS executable whose load image does not hold the picture's offset ", constants.pictureOffset,
                      " and budget ", constants.decodeBudget, " (not made by the packer?)"});
}

// A DOS executable keeps no symbols: the figures are worked out as the
// packer works them out, from the executable's length in its MZ header and
// the picture behind it, and must then stand in its load image.
pc::BuildConstants fromMz(ByteView file, const std::string& name) {
    const MzLayout mz = readMzLayout(file, name);
    const pc::BuildConstants constants = pictureAt(file, mz.executableBytes, name, "DOS executable");
    checkDosImageHolds(file, mz, constants, name);
    return constants;
}

// The file for Windows and DOS: the picture lies behind the PE image, the
// PE's symbols hold its figures, and so does the DOS program's load image.
pc::BuildConstants fromWindows(ByteView file, const std::string& name) {
    const PeFile pe(file, name);
    const size_t offsetAt = pe.dataSymbol("pictureOffset", 4).fileOffset;
    const size_t budgetAt = pe.dataSymbol("decodeBudget", 2).fileOffset;
    const pc::BuildConstants constants = pictureAt(file, pe.imageEnd(), name, "Windows program");
    const pc::BuildConstants held{static_cast<uint32_t>(readLittleEndian(file, offsetAt, 4)),
                                  static_cast<int16_t>(readLittleEndian(file, budgetAt, 2))};
    if (held != constants)
        refuse(name, {"the Windows program holds the offset ", held.pictureOffset, " and budget ", held.decodeBudget,
                      ", its picture needs ", constants.pictureOffset, " and ", constants.decodeBudget,
                      " (not made by the packer?)"});
    checkDosImageHolds(file, readMzLayout(file, name), constants, name);
    return constants;
}

}   // namespace

pc::BuildConstants readBuildConstants(ByteView file, const std::string& fileName) {
    switch (packedKindOf(file)) {
        case PackedKind::elf:
            return fromElf(file, fileName);
        case PackedKind::mz:
            return fromMz(file, fileName);
        case PackedKind::windows:
            return fromWindows(file, fileName);
        case PackedKind::other:
            break;
    }
    refuse(fileName, {"neither an ELF program nor a DOS executable, needs a packed " TORPAK_PROGRAM_FILE_NAME});
}

}   // namespace formats
