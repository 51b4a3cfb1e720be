/*
 * Turns a linked 32-bit ELF into a DOS MZ program with a picture behind it. The ELF reader checks
 * the headers and all section bounds once, up front, so that later steps can take section contents
 * without checking again. The allocated sections are then laid flat from address 0, which makes a
 * symbol's address equal to its offset in the image. packMz puts header, image and picture
 * together in that order and patches two constants last, since their values depend on the final
 * sizes. Image and stack must share one 64 KiB segment, and whatever breaks a rule ends in a
 * PackError.
 */
#include "tools/pack/mz.h"

#include <algorithm>
#include <vector>

#include "tools/pack/error.h"
#include "tools/pack/pcx_check.h"

namespace pack {

namespace {

// ELF32 constants, from the System V ABI and its i386 supplement.
constexpr size_t elfHeaderBytes = 52;
constexpr size_t sectionHeaderBytes = 40;
constexpr size_t symbolBytes = 16;
constexpr uint8_t elfClass32 = 1, elfDataLittle = 1;
constexpr uint16_t elfExecutable = 2, machine386 = 3;
constexpr uint32_t sectionSymtab = 2, sectionNobits = 8;
constexpr uint32_t flagAlloc = 2;
// Section indices from FF00h up are special values in ELF, not positions in the section table, so
// they must not be used to index it.
constexpr uint16_t sectionUndefined = 0, sectionReserveLow = 0xFF00;
constexpr uint8_t symbolObject = 1;

struct Section {
    uint32_t name = 0, type = 0, flags = 0, address = 0, offset = 0, size = 0, link = 0, entrySize = 0;
};

// Keeps a view of the file and a reference to its name, not copies, so both must outlive the
// object.
class Elf32 {
public:
    // The checks run in order of need: four bytes for the signature, then all 52 header bytes, and
    // only then the fields, the last of which ends at 32h + 2 = 52.
    Elf32(ByteView file, const std::string& fileName) : file_(file), fileName_(fileName) {
        if (file.size() < 4 || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F')
            fail("not an ELF file (no 7Fh 'ELF' signature), needs the linked DOS load image");
        if (file.size() < elfHeaderBytes) fail("ELF header is cut short, needs 52 bytes");
        if (file[4] != elfClass32) fail("ELF class is " + std::to_string(file[4]) + ", needs 1 (32-bit)");
        if (file[5] != elfDataLittle)
            fail("ELF data encoding is " + std::to_string(file[5]) + ", needs 1 (little-endian)");
        if (field(0x10, 2) != elfExecutable)
            fail("ELF type is " + std::to_string(field(0x10, 2)) + ", needs 2 (linked)");
        if (field(0x12, 2) != machine386) fail("ELF machine is " + std::to_string(field(0x12, 2)) + ", needs 3 (i386)");
        entry_ = static_cast<uint32_t>(field(0x18, 4));
        // Held in 64 bits so that offset and table size cannot wrap when they are combined; 65535
        // headers of 40 bytes come to 2621400.
        const uint64_t headerOffset = field(0x20, 4);
        const uint64_t entryBytes = field(0x2E, 2);
        const uint64_t count = field(0x30, 2);
        const uint64_t namesIndex = field(0x32, 2);
        if (headerOffset == 0 || count == 0) fail("ELF file has no section headers, needs its sections and symbols");
        if (entryBytes != sectionHeaderBytes)
            fail("ELF section header size is " + std::to_string(entryBytes) + ", needs 40");
        // Must come before the loop, whose field reads rely on the whole table lying in the file.
        if (!fitsIn(file.size(), headerOffset, count * sectionHeaderBytes))
            fail("ELF section headers run past the end of the file");
        for (uint64_t i = 0; i < count; ++i) {
            const size_t at = static_cast<size_t>(headerOffset + i * sectionHeaderBytes);
            Section s;
            s.name = static_cast<uint32_t>(field(at + 0x00, 4));
            s.type = static_cast<uint32_t>(field(at + 0x04, 4));
            s.flags = static_cast<uint32_t>(field(at + 0x08, 4));
            s.address = static_cast<uint32_t>(field(at + 0x0C, 4));
            s.offset = static_cast<uint32_t>(field(at + 0x10, 4));
            s.size = static_cast<uint32_t>(field(at + 0x14, 4));
            s.link = static_cast<uint32_t>(field(at + 0x18, 4));
            s.entrySize = static_cast<uint32_t>(field(at + 0x24, 4));
            // contents() relies on this check. Sections without file bytes are exempt, as their
            // offset and size describe memory only, so contents() must not be called for them.
            if (s.type != sectionNobits && !fitsIn(file.size(), s.offset, s.size))
                fail("ELF section contents lie beyond the end of the file");
            sections_.push_back(s);
        }
        // Section names serve only error messages here, so a bad index falls back to 0 instead of
        // rejecting the file.
        namesIndex_ = namesIndex < sections_.size() ? static_cast<size_t>(namesIndex) : 0;
    }

    [[noreturn]] void fail(const std::string& what) const { throw PackError(fileName_ + ": " + what); }
    uint64_t field(size_t at, size_t width) const { return readLittleEndian(file_, at, width); }
    uint32_t entry() const { return entry_; }
    const std::vector<Section>& sections() const { return sections_; }
    ByteView contents(const Section& s) const { return file_.subspan(s.offset, s.size); }

    // The zero-terminated name at `at` in string table `table`; empty when unusable.
    std::string stringAt(size_t table, uint64_t at) const {
        // Each unusable case gives an empty string, including a name with no closing zero, so a
        // damaged entry simply matches no symbol that is looked for.
        if (table >= sections_.size() || sections_[table].type == sectionNobits) return {};
        const ByteView text = contents(sections_[table]);
        if (at >= text.size()) return {};
        const auto zero = std::find(text.begin() + static_cast<ptrdiff_t>(at), text.end(), 0);
        if (zero == text.end()) return {};
        return std::string(text.begin() + static_cast<ptrdiff_t>(at), zero);
    }
    std::string sectionName(const Section& s) const {
        const std::string name = stringAt(namesIndex_, s.name);
        return name.empty() ? "a section" : name;
    }

private:
    ByteView file_;
    const std::string& fileName_;
    uint32_t entry_ = 0;
    size_t namesIndex_ = 0;
    std::vector<Section> sections_;
};

// The image offset of the one defined data object `name` of `size` bytes.
size_t findSymbol(const Elf32& elf, const std::string& name, size_t size, size_t imageBytes) {
    const auto& sections = elf.sections();
    // Takes the first symbol table; its link field is the index of the string table that holds its
    // names.
    const auto symtab =
        std::find_if(sections.begin(), sections.end(), [](const Section& s) { return s.type == sectionSymtab; });
    if (symtab == sections.end()) elf.fail("has no symbol table (.symtab; stripped?), needs " + name);
    if (symtab->entrySize != symbolBytes)
        elf.fail("symbol table entry size is " + std::to_string(symtab->entrySize) + ", needs 16");
    const ByteView table = elf.contents(*symtab);
    std::vector<size_t> found;
    // The condition asks for a whole entry, so a cut-off one at the end is ignored.
    for (size_t at = 0; at + symbolBytes <= table.size(); at += symbolBytes) {
        if (elf.stringAt(symtab->link, readLittleEndian(table, at, 4)) != name) continue;
        const uint16_t sectionIndex = static_cast<uint16_t>(readLittleEndian(table, at + 14, 2));
        if (sectionIndex == sectionUndefined) continue;   // a reference, not the definition
        const uint64_t value = readLittleEndian(table, at + 4, 4);
        const uint64_t bytes = readLittleEndian(table, at + 8, 4);
        // The low four bits hold the symbol type and the high four its binding: 11h is a global
        // data object, as 11h & 0Fh = 1.
        if ((table[at + 12] & 0x0F) != symbolObject) elf.fail("symbol " + name + " is not a data object, needs one");
        // The range tests come first because the last operand indexes the section table.
        if (sectionIndex >= sectionReserveLow || sectionIndex >= sections.size() ||
            !(sections[sectionIndex].flags & flagAlloc))
            elf.fail("symbol " + name + " is not in the load image, needs it in .data");
        // The size has to match the width patched later, or the patch would leave part of the
        // constant unset or run into its neighbour.
        if (bytes != size)
            elf.fail("symbol " + name + " is " + std::to_string(bytes) + " bytes, needs " + std::to_string(size));
        if (!fitsIn(imageBytes, value, bytes)) elf.fail("symbol " + name + " lies outside the load image");
        // Matches are collected rather than returned at once, so that a second definition is
        // reported instead of the wrong one being patched.
        found.push_back(static_cast<size_t>(value));
    }
    if (found.empty()) elf.fail("symbol " + name + " not found, needs it defined in .symtab");
    if (found.size() > 1)
        elf.fail("symbol " + name + " is defined " + std::to_string(found.size()) + " times, needs exactly one");
    return found[0];
}

void put16(Bytes& header, size_t at, size_t value) {
    patchLittleEndian(header, at, 2, value, "MZ header field");
}

size_t paragraphsFor(size_t bytes) {
    // Rounds up: 16 bytes make 1 paragraph, 17 make 2.
    return (bytes + mzParagraphBytes - 1) / mzParagraphBytes;
}

// The top of the stack, where SP starts: word-aligned, below 64 KiB so that SP holds it.
size_t stackTop(size_t imageBytes) {
    // An odd image size is first rounded up to even: 4321 bytes give 4322 + 1000 = 5322.
    return (imageBytes + 1) / 2 * 2 + mzStackBytes;
}

}   // namespace

DosLoadImage readDosLoadImage(ByteView elf, const std::string& fileName) {
    const Elf32 file(elf, fileName);
    if (file.entry() != 0)
        file.fail("entry point is at " + std::to_string(file.entry()) + ", needs 0 (the load image's first byte)");
    std::vector<Section> loaded;
    for (const Section& s : file.sections()) {
        // Skipping empty sections lets an empty .bss pass, which the next check would otherwise
        // reject.
        if (!(s.flags & flagAlloc) || s.size == 0) continue;
        if (s.type == sectionNobits)
            file.fail(file.sectionName(s) +
                      " has no bytes in the file, needs all data in the image (no code clears it)");
        loaded.push_back(s);
    }
    // The image is built by appending, so the sections must come in address order; the overlap
    // test below looks only at the end reached so far.
    std::sort(loaded.begin(), loaded.end(), [](const Section& a, const Section& b) { return a.address < b.address; });
    if (loaded.empty() || loaded.front().address != 0)
        file.fail("load image does not start at address 0, needs the entry code there");

    DosLoadImage out;
    for (const Section& s : loaded) {
        // Widened before adding, since address plus size may exceed 32 bits.
        const uint64_t end = uint64_t{s.address} + s.size;
        if (s.address < out.image.size())
            file.fail(file.sectionName(s) + " overlaps the section before it at address " + std::to_string(s.address));
        // Checked before the image grows, so a section at a very high address fails here and does
        // not cause a huge allocation. The largest end that passes is 64534, which puts the stack
        // top at 65534.
        if (stackTop(static_cast<size_t>(end)) >= mzSegmentBytes)
            file.fail("load image of " + std::to_string(end) + " bytes and its " + std::to_string(mzStackBytes) +
                      "-byte stack do not fit one 64 KiB segment");
        out.image.resize(s.address, 0);   // gaps between sections load as zeros
        const ByteView bytes = file.contents(s);
        out.image.insert(out.image.end(), bytes.begin(), bytes.end());
    }
    // Looked up once the image is complete, because its final size bounds where the symbols may
    // lie.
    out.pictureOffsetAt = findSymbol(file, "pictureOffset", 4, out.image.size());
    out.decodeBudgetAt = findSymbol(file, "decodeBudget", 2, out.image.size());
    return out;
}

Bytes mzHeader(size_t imageBytes) {
    // Counts header and image but not the picture: the loader reads only this much, and the
    // picture stays in the file for the program to read.
    const size_t fileBytes = mzHeaderBytes + imageBytes;
    if (stackTop(imageBytes) >= mzSegmentBytes)
        throw PackError("load image of " + std::to_string(imageBytes) + " bytes leaves no room for the stack");
    Bytes header(mzHeaderBytes, 0);
    header[0] = 'M';
    header[1] = 'Z';
    // With a 1000-byte image the file part is 1032 bytes: 1032 % 512 = 8 here, and (1032 + 511) /
    // 512 = 3 pages below.
    put16(header, 0x02, fileBytes % 512);           // bytes in the last 512-byte page (0: all)
    put16(header, 0x04, (fileBytes + 511) / 512);   // pages, the last one partly used
    put16(header, 0x06, 0);                         // relocations: none, the image is one segment
    put16(header, 0x08, mzHeaderBytes / mzParagraphBytes);
    // Paragraphs needed beyond the image itself. For 1000 bytes the stack top is 2000, so 125 - 63
    // = 62.
    const size_t extra = paragraphsFor(stackTop(imageBytes)) - paragraphsFor(imageBytes);
    put16(header, 0x0A, extra);                  // minimum allocation: the stack
    put16(header, 0x0C, extra);                  // and no more
    put16(header, 0x0E, 0);                      // SS = the load segment, as CS
    // A push lowers SP before it stores, so the first word lands just below this address.
    put16(header, 0x10, stackTop(imageBytes));   // SP
    put16(header, 0x12, 0);                      // checksum, unused
    put16(header, 0x14, 0);                      // IP: the first byte of the image
    put16(header, 0x16, 0);                      // CS = the load segment
    put16(header, 0x18, 0x1C);                   // relocation table behind the fields
    put16(header, 0x1A, 0);                      // overlay: the main program
    return header;
}

PackedFile packMz(const PackInput& in) {
    const DosLoadImage load = readDosLoadImage(in.executable, in.executablePath);
    PackedFile out;
    out.bytes = mzHeader(load.image.size());
    out.parts.push_back({"MZ header", 0, mzHeaderBytes});
    out.parts.push_back({"load image", mzHeaderBytes, load.image.size()});
    out.bytes.insert(out.bytes.end(), load.image.begin(), load.image.end());
    // Taken before the picture is appended, so it is also the picture's offset in the file: a
    // 1000-byte image gives 1032, and its pixels start at 1032 + 128 = 1160.
    const size_t executableBytes = out.bytes.size();
    appendPicture(out, in);
    // As for the Linux program: seek to the pixels, stop after the last compressed byte.
    patchConstant(out, "pictureOffset", mzHeaderBytes + load.pictureOffsetAt, 4, false,
                  static_cast<int64_t>(executableBytes + pcxHeaderBytes));
    // One less than the compressed length is stored, so 20000 becomes 19999. The cast comes before
    // the subtraction to keep the arithmetic signed, as the constant itself is.
    patchConstant(out, "decodeBudget", mzHeaderBytes + load.decodeBudgetAt, 2, true,
                  static_cast<int64_t>(in.pictureLayout.compressedBytes) - 1);
    return out;
}

}   // namespace pack
