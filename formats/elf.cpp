#include "formats/elf.h"

#include <algorithm>

namespace formats {

namespace {

// From the System V ABI: the sizes and the header fields' offsets, by class.
struct Shape {
    size_t headerBytes, sectionHeaderBytes, symbolBytes, addressBytes;
    size_t entryAt, programHeaderOffsetAt, sectionHeaderOffsetAt;
    size_t programHeaderBytesAt, programHeadersAt, sectionHeaderBytesAt, sectionsAt, namesIndexAt;
};
// Filled by position, so the order must match Shape's fields. The classes part after the entry
// address at 0x18: it takes 4 or 8 bytes, which puts the program header offset at 0x1C or 0x20.
constexpr Shape shape32{52, 40, 16, 4, 0x18, 0x1C, 0x20, 0x2A, 0x2C, 0x2E, 0x30, 0x32};
constexpr Shape shape64{64, 64, 24, 8, 0x18, 0x20, 0x28, 0x36, 0x38, 0x3A, 0x3C, 0x3E};

constexpr uint8_t elfClass32 = 1, elfClass64 = 2, elfDataLittle = 1;
constexpr uint16_t sectionUndefined = 0, sectionReserveLow = 0xFF00, sectionIndexEscape = 0xFFFF;
constexpr uint8_t symbolObject = 1;

const Shape& shapeOf(bool is64) {
    return is64 ? shape64 : shape32;
}

}   // namespace

ElfFile::ElfFile(ByteView file, std::string fileName, ElfClass required) : file_(file), fileName_(std::move(fileName)) {
    if (!startsWith(file, elfSignature))
        fail({"not an ELF file (no 7Fh 'ELF' signature), needs the linked ",
              required == ElfClass::bits32 ? "DOS load image" : "program"});
    const uint8_t elfClass = file.size() > 4 ? file[4] : 0;
    const bool classWanted = required == ElfClass::bits64   ? elfClass == elfClass64
                             : required == ElfClass::bits32 ? elfClass == elfClass32
                                                            : elfClass == elfClass32 || elfClass == elfClass64;
    if (!classWanted)
        fail({"ELF class is ", elfClass, ", needs ",
              required == ElfClass::bits64   ? "2 (64-bit)"
              : required == ElfClass::bits32 ? "1 (32-bit)"
                                             : "1 (32-bit) or 2 (64-bit)"});
    is64_ = elfClass == elfClass64;
    const Shape& s = shapeOf(is64_);
    if (file.size() < s.headerBytes) fail({"ELF header is cut short, needs ", s.headerBytes, " bytes"});
    if (file[5] != elfDataLittle) fail({"ELF data encoding is ", file[5], ", needs 1 (little-endian)"});
    type_ = static_cast<uint16_t>(field(0x10, 2));
    machine_ = static_cast<uint16_t>(field(0x12, 2));
    entry_ = field(s.entryAt, s.addressBytes);
    programHeaderOffset_ = field(s.programHeaderOffsetAt, s.addressBytes);
    programHeaders_ = field(s.programHeadersAt, 2);
    programHeaderBytes_ = field(s.programHeaderBytesAt, 2);
    sectionHeaderOffset_ = field(s.sectionHeaderOffsetAt, s.addressBytes);
    sectionHeaderBytes_ = s.sectionHeaderBytes;
    const uint64_t entryBytes = field(s.sectionHeaderBytesAt, 2);
    uint64_t count = field(s.sectionsAt, 2);
    uint64_t namesIndex = field(s.namesIndexAt, 2);
    if (sectionHeaderOffset_ == 0) fail({"ELF file has no section headers, needs its sections and symbols"});
    if (entryBytes != s.sectionHeaderBytes)
        fail({"ELF section header size is ", entryBytes, ", needs ", s.sectionHeaderBytes});
    if (!fitsIn(file.size(), sectionHeaderOffset_, s.sectionHeaderBytes))
        fail({"ELF section headers lie beyond the end of the file"});
    // Large counts escape into the first section header.
    const ElfSection first = readSection(0);
    if (count == 0) count = first.size;
    if (namesIndex == sectionIndexEscape) namesIndex = first.link;
    if (count > (file.size() - sectionHeaderOffset_) / s.sectionHeaderBytes)
        fail({"ELF section headers (", count, ") run past the end of the file"});
    sections_ = std::vector<ElfSection>(static_cast<size_t>(count));
    for (size_t i = 0; i < sections_.size(); ++i) sections_[i] = readSection(i);
    for (const ElfSection& section : sections_)
        if (section.type != elfSectionNobits && !fitsIn(file.size(), section.offset, section.size))
            fail({"ELF section contents lie beyond the end of the file"});
    namesIndex_ = namesIndex < sections_.size() ? static_cast<size_t>(namesIndex) : 0;
}

void ElfFile::fail(std::initializer_list<MessagePart> what) const {
    refuse(fileName_, what);
}

// Both classes keep these fields in the same order, so one width gives the offsets: link is at
// 0x18 for w = 4 and at 0x28 for w = 8. The caller has made sure that the header lies inside the
// file.
ElfSection ElfFile::readSection(uint64_t index) const {
    const size_t at = static_cast<size_t>(sectionHeaderOffset_ + index * sectionHeaderBytes_);
    const size_t w = is64_ ? 8 : 4;   // the width of flags, addresses, offsets and sizes
    ElfSection s;
    s.name = static_cast<uint32_t>(field(at + 0x00, 4));
    s.type = static_cast<uint32_t>(field(at + 0x04, 4));
    s.flags = field(at + 0x08, w);
    s.address = field(at + 0x08 + w, w);
    s.offset = field(at + 0x08 + 2 * w, w);
    s.size = field(at + 0x08 + 3 * w, w);
    s.link = static_cast<uint32_t>(field(at + 0x08 + 4 * w, 4));
    // Steps over the 4-byte info field and the w-byte alignment behind link: 0x24 for 32-bit, 0x38
    // for 64-bit.
    s.entrySize = field(at + 0x10 + 5 * w, w);
    return s;
}

std::string_view ElfFile::stringAt(size_t table, uint64_t at) const {
    if (table >= sections_.size() || sections_[table].type == elfSectionNobits) return {};
    return zeroEndedAt(contents(sections_[table]), at);
}

std::string_view ElfFile::sectionName(const ElfSection& s) const {
    const std::string_view name = stringAt(namesIndex_, s.name);
    return name.empty() ? "a section" : name;
}

// Takes the furthest end of all the parts: with program headers ending at 176, contents at 900 and
// five 64-byte section headers from 1000, the result is 1320.
size_t ElfFile::imageEnd() const {
    uint64_t end = shapeOf(is64_).headerBytes;
    if (programHeaders_ != 0) {
        // Both factors come from 16-bit fields, so the product cannot overflow.
        const uint64_t bytes = programHeaders_ * programHeaderBytes_;
        if (!fitsIn(file_.size(), programHeaderOffset_, bytes))
            fail({"ELF program headers lie beyond the end of the file"});
        end = std::max(end, programHeaderOffset_ + bytes);
    }
    end = std::max<uint64_t>(end, sectionHeaderOffset_ + sections_.size() * sectionHeaderBytes_);
    // These sums cannot wrap, since readHeaders found each such section inside the file.
    for (const ElfSection& s : sections_)
        if (s.type != elfSectionNobits) end = std::max(end, s.offset + s.size);
    return static_cast<size_t>(end);
}

ElfDataSymbol ElfFile::dataSymbol(std::string_view name, size_t expectedSize) const {
    const size_t symbolBytes = shapeOf(is64_).symbolBytes;
    const ElfSection* symtab = nullptr;
    for (const ElfSection& s : sections_) {
        if (s.type == elfSectionSymtab) {
            symtab = &s;
            break;
        }
    }
    if (!symtab) fail({"has no symbol table (.symtab; stripped?), needs ", name});
    if (symtab->entrySize != symbolBytes)
        fail({"symbol table entry size is ", symtab->entrySize, ", needs ", symbolBytes});

    // Every definition is checked; the first is the one returned, if it is the only one.
    const ByteView table = contents(*symtab);
    size_t definitions = 0;
    uint64_t address = 0;
    size_t size = 0;
    const ElfSection* section = nullptr;
    bool addressSanitizer = false;
    for (size_t at = 0; at + symbolBytes <= table.size(); at += symbolBytes) {
        const std::string_view symbolName = stringAt(symtab->link, readLittleEndian(table, at, 4));
        if (symbolName == "__asan_init") addressSanitizer = true;
        if (symbolName != name) continue;
        // Elf32_Sym: name, value, size, info, other, shndx; Elf64_Sym: name, info, other, shndx, value, size.
        const size_t infoAt = is64_ ? 4 : 12, indexAt = is64_ ? 6 : 14, valueAt = is64_ ? 8 : 4;
        const size_t sizeAt = is64_ ? 16 : 8, width = is64_ ? 8 : 4;
        const uint16_t sectionIndex = static_cast<uint16_t>(readLittleEndian(table, at + indexAt, 2));
        if (sectionIndex == sectionUndefined) continue;   // a reference, not the definition
        const uint64_t value = readLittleEndian(table, at + valueAt, width);
        const uint64_t bytes = readLittleEndian(table, at + sizeAt, width);
        if ((table[at + infoAt] & 0x0F) != symbolObject) fail({"symbol ", name, " is not a data object, needs one"});
        if (sectionIndex >= sectionReserveLow || sectionIndex >= sections_.size())
            fail({"symbol ", name, " has no section (index ", sectionIndex, "), needs one with file contents"});
        const ElfSection& home = sections_[sectionIndex];
        if (home.type == elfSectionNobits)
            fail({"symbol ", name, " lies in ", sectionName(home),
                  ", which has no bytes in the file, needs an initialised one"});
        if (!(home.flags & elfFlagAlloc))
            fail({"symbol ", name, " lies in ", sectionName(home), ", which is not loaded, needs it in .data"});
        if (value < home.address || !fitsIn(home.size, value - home.address, bytes))
            fail({"symbol ", name, " lies outside its section ", sectionName(home)});
        if (++definitions == 1) {
            address = value;
            size = static_cast<size_t>(bytes);
            section = &home;
        }
    }
    if (definitions == 0) fail({"symbol ", name, " not found, needs it defined in .symtab"});
    if (definitions > 1) fail({"symbol ", name, " is defined ", definitions, " times, needs exactly one"});
    // Clang's AddressSanitizer counts the redzone behind a global into its size.
    const bool padded = addressSanitizer && size > expectedSize;
    if (size != expectedSize && !padded) fail({"symbol ", name, " is ", size, " bytes, needs ", expectedSize});
    return {address, expectedSize, static_cast<size_t>(section->offset + (address - section->address)),
            sectionName(*section)};
}

}   // namespace formats
