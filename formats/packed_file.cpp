/*
 * Joins a program and a PCX picture into one file, and recovers from such a file the two numbers
 * that locate the pixels and bound their decoding. readPackInput checks the picture first, as the
 * packers rely on its layout. pack then takes the ELF or the MZ route; both append the picture and
 * let patchBoth write the numbers into the program's bytes, collecting rows for printLayout on the
 * way. Reading back goes by the first bytes: ELF through its symbols, MZ by recomputing and
 * searching.
 */
#include "formats/packed_file.h"

#include <cstring>

#include "formats/elf.h"
#include "formats/error.h"
#include "formats/files.h"
#include "formats/mz.h"

namespace formats {

PackInput readPackInput(const std::string& executablePath, const std::string& picturePath) {
    PackInput in;
    in.executablePath = executablePath;
    in.picturePath = picturePath;
    in.executable = readWholeFile(executablePath, maxExecutableBytes);
    in.picture = readWholeFile(picturePath, maxPcxInputBytes);
    in.pictureLayout = checkPicture(in.picture);
    // The packers use the layout's offsets and lengths without checking them again, so a failed
    // picture must stop here.
    if (!in.pictureLayout.ok) refuse({picturePath, ": ", in.pictureLayout.problem});
    return in;
}

void appendPicture(PackedFile& out, const PackInput& in) {
    const size_t start = out.bytes.size();
    const PcxLayout& p = in.pictureLayout;
    out.bytes.insert(out.bytes.end(), in.picture.begin(), in.picture.end());
    out.parts.push_back({"PCX header", start, pcxHeaderBytes});
    out.parts.push_back({"compressed data", start + p.compressedOffset, p.compressedBytes});
    out.parts.push_back({"palette trailer", start + p.trailerOffset, pcxTrailerBytes});
}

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

// Both constants of a picture placed at `pictureStart`: the program seeks to
// the pixels and stops after the last compressed byte.
void patchBoth(PackedFile& out, const PackInput& in, size_t pictureStart, size_t offsetAt, size_t budgetAt) {
    const int64_t offset = static_cast<int64_t>(pictureStart + pcxHeaderBytes);
    // With the picture at 20000 and 30000 compressed bytes the pair is 20128 and 29999. The signed
    // two-byte budget ends at 32767, so patchConstant refuses more than 32768 compressed bytes.
    const int64_t budget = static_cast<int64_t>(in.pictureLayout.compressedBytes) - 1;
    patchConstant(out, "pictureOffset", offsetAt, 4, false, offset);
    patchConstant(out, "decodeBudget", budgetAt, 2, true, budget);
    out.buildConstants = {static_cast<uint32_t>(offset), static_cast<int16_t>(budget)};
}

}   // namespace

PackedFile packElf(const PackInput& in) {
    // Byte 4 of an ELF file is its class; the size test guards that index, as packedKindOf vouches
    // for only four bytes. Testing before ElfFile demands 64 bits lets the refusal point to --dos.
    if (in.executable.size() > 4 && packedKindOf(in.executable) == PackedKind::elf && in.executable[4] == 1)
        refuse({in.executablePath,
                ": ELF class is 1, needs 2 (64-bit); a 32-bit ELF is the DOS link: pack it with --dos"});
    const ElfFile elf(in.executable, in.executablePath, ElfClass::bits64);
    const size_t end = elf.imageEnd();
    if (end != in.executable.size())
        refuse({in.executablePath, ": ", in.executable.size() - end,
                " bytes follow the ELF image (already packed?), needs the bare program"});
    // The sizes asked for match the widths patchBoth writes. Offsets found in the input also hold
    // in the output, because the executable is copied to its very start.
    const ElfDataSymbol offsetSymbol = elf.dataSymbol("pictureOffset", 4);
    const ElfDataSymbol budgetSymbol = elf.dataSymbol("decodeBudget", 2);

    PackedFile out;
    out.bytes = in.executable;
    out.parts.push_back({"executable (ELF)", 0, in.executable.size()});
    appendPicture(out, in);
    patchBoth(out, in, in.executable.size(), offsetSymbol.fileOffset, budgetSymbol.fileOffset);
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

PackedFile pack(const PackInput& in, PackFormat format) {
    return format == PackFormat::dosMz ? packMz(in) : packElf(in);
}

void printLayout(std::FILE* stream, const char* tool, const std::string& outputPath, const PackedFile& file) {
    std::fprintf(stream, "%s: wrote %s\n", tool, outputPath.c_str());
    std::fprintf(stream, "  %-20s %10s %10s\n", "part", "offset", "length");
    for (const LayoutPart& part : file.parts)
        std::fprintf(stream, "  %-20s %10zu %10zu\n", part.name, part.offset, part.length);
    std::fprintf(stream, "  %-20s %10d %10zu\n", "whole file", 0, file.bytes.size());
    for (const LayoutConstant& c : file.constants)
        std::fprintf(stream, "  %-14s = %-8lld (%zu bytes at file offset %zu)\n", c.name,
                     static_cast<long long>(c.value), c.width, c.fileOffset);
}

PackedKind packedKindOf(ByteView file) {
    // The literal is split because a hex escape takes in every hex digit after it, and E is one.
    // Files too short for a signature, empty ones included, end up as `other`.
    if (file.size() >= 4 && std::memcmp(file.data(),
                                        "\x7F"
                                        "ELF",
                                        4) == 0)
        return PackedKind::elf;
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') return PackedKind::mz;
    return PackedKind::other;
}

namespace {

std::optional<BuildConstants> fromElf(ByteView file, const std::string& name, std::string& problem) {
    // Either ELF class is accepted here, unlike in packElf, which takes 64-bit only.
    const std::optional<ElfFile> elf = ElfFile::read(file, name, ElfClass::any, problem);
    if (!elf) return std::nullopt;
    const std::optional<ElfDataSymbol> offset = elf->dataSymbol("pictureOffset", 4, problem);
    if (!offset) return std::nullopt;
    const std::optional<ElfDataSymbol> budget = elf->dataSymbol("decodeBudget", 2, problem);
    if (!budget) return std::nullopt;
    return BuildConstants{static_cast<uint32_t>(readLittleEndian(file, offset->fileOffset, 4)),
                          static_cast<int16_t>(readLittleEndian(file, budget->fileOffset, 2))};
}

// A DOS executable keeps no symbols: the figures are worked out as the
// packer works them out, from the executable's length in its MZ header and
// the picture behind it, and must then stand in its load image.
std::optional<BuildConstants> fromMz(ByteView file, const std::string& name, std::string& problem) {
    const std::optional<MzLayout> mz = readMzLayout(file, name, problem);
    if (!mz) return std::nullopt;
    const PcxLayout picture = checkPicture(file.subspan(mz->executableBytes));
    if (!picture.ok) {
        problem = message({name, ": the picture behind the DOS executable: ", picture.problem});
        return std::nullopt;
    }
    // Must stay in step with patchBoth: a 9000-byte executable and 20000 compressed bytes give
    // 9128 and 19999. The subtraction cannot wrap, as a picture that passed the check has a
    // non-empty stream.
    const BuildConstants constants{static_cast<uint32_t>(mz->executableBytes + pcxHeaderBytes),
                                   static_cast<int16_t>(picture.compressedBytes - 1)};
    // Both figures, little-endian, somewhere in the load image.
    auto holds = [&](uint64_t value, size_t width) {
        // Tries each byte position, assuming no alignment. The bounds keep the search out of the
        // MZ header and the picture, where a match would prove nothing about the program.
        for (size_t at = mz->headerBytes; at + width <= mz->executableBytes; ++at)
            if (readLittleEndian(file, at, width) == value) return true;
        return false;
    };
    // Going through uint16_t keeps a negative budget from being sign-extended to 64 bits, which a
    // two-byte read could never equal.
    if (!holds(constants.pictureOffset, 4) || !holds(static_cast<uint16_t>(constants.decodeBudget), 2)) {
        problem =
            message({name, ": a DOS executable whose load image does not hold the picture's offset ",
                     constants.pictureOffset, " and budget ", constants.decodeBudget, " (not made by the packer?)"});
        return std::nullopt;
    }
    return constants;
}

}   // namespace

BuildConstants readBuildConstants(ByteView file, const std::string& fileName) {
    std::string problem;
    const std::optional<BuildConstants> constants = readBuildConstants(file, fileName, problem);
    if (!constants) refuse({problem});
    return *constants;
}

std::optional<BuildConstants> readBuildConstants(ByteView file, const std::string& fileName, std::string& problem) {
    switch (packedKindOf(file)) {
        case PackedKind::elf:
            return fromElf(file, fileName, problem);
        case PackedKind::mz:
            return fromMz(file, fileName, problem);
        case PackedKind::other:
            break;
    }
    problem = message({fileName, ": neither an ELF program nor a DOS executable, needs a packed torpak!.exe"});
    return std::nullopt;
}

BuildConstants readBuildConstants(const std::string& path) {
    // The limit covers program and picture together here. The bytes are a temporary that lasts
    // until the call returns, which is enough as the result holds plain numbers.
    return readBuildConstants(readWholeFile(path, maxExecutableBytes), path);
}

}   // namespace formats
