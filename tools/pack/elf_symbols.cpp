/*
 * Parses the headers of a 64-bit little-endian ELF file to find where its image ends and where a
 * named data object's initial value is stored. Constructing an ElfFile checks the header and the
 * section table against the file size, so later lookups can index the bytes without repeating
 * those checks. The symbol search then walks the symbol table, takes names from the string table
 * linked to it, and turns a virtual address into a file offset through the section that holds the
 * symbol.
 */
#include "tools/pack/elf_symbols.h"

#include <algorithm>
#include <vector>

#include "tools/pack/error.h"

namespace pack {

namespace {

// ELF64 constants, from the System V ABI.
constexpr size_t elfHeaderBytes = 64;
constexpr size_t sectionHeaderBytes = 64;
constexpr size_t symbolBytes = 24;
constexpr uint8_t elfClass64 = 2, elfDataLittle = 1;
constexpr uint32_t sectionNobits = 8, sectionSymtab = 2;
// In a symbol, section indexes from 0xFF00 up are special values, not positions in the table; in
// the file header, 0xFFFF says that the real names index is stored elsewhere.
constexpr uint16_t sectionUndefined = 0, sectionReserveLow = 0xFF00, sectionIndexEscape = 0xFFFF;
constexpr uint8_t symbolObject = 1;

struct Section {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t address = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
    uint64_t entrySize = 0;
};

// The parsed headers; every table range checked against the file.
class ElfFile {
public:
    // The order of the checks matters: the 64-byte test comes before any header field is read, and
    // class and byte order are settled before offsets that depend on them are used.
    ElfFile(ByteView file, const std::string& fileName) : file_(file), fileName_(fileName) {
        if (file.size() < 4 || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F')
            fail("not an ELF file (no 7Fh 'ELF' signature), needs the linked program");
        if (file.size() < elfHeaderBytes) fail("ELF header is cut short, needs 64 bytes");
        if (file[4] != elfClass64) fail("ELF class is " + std::to_string(file[4]) + ", needs 2 (64-bit)");
        if (file[5] != elfDataLittle)
            fail("ELF data encoding is " + std::to_string(file[5]) + ", needs 1 (little-endian)");
        programHeaderOffset_ = field(0x20, 8);
        programHeaders_ = field(0x38, 2);
        programHeaderBytes_ = field(0x36, 2);
        const uint64_t sectionHeaderOffset = field(0x28, 8);
        const uint64_t entryBytes = field(0x3A, 2);
        uint64_t count = field(0x3C, 2);
        uint64_t namesIndex = field(0x3E, 2);
        if (sectionHeaderOffset == 0) fail("ELF file has no section headers, needs its symbol table");
        if (entryBytes != sectionHeaderBytes)
            fail("ELF section header size is " + std::to_string(entryBytes) + ", needs 64");
        if (!fitsIn(file.size(), sectionHeaderOffset, sectionHeaderBytes))
            fail("ELF section headers lie beyond the end of the file");
        sectionHeaderOffset_ = sectionHeaderOffset;
        // Large counts escape into the first section header.
        const Section first = readSection(0);
        // A header count of 0 means the real count is in the size field of section 0, which is why
        // that entry is read before the count is known.
        if (count == 0) count = first.size;
        if (namesIndex == sectionIndexEscape) namesIndex = first.link;
        // Dividing the remaining space avoids an overflow that multiplying a huge count could
        // cause. With 1000 bytes left after the table's start, at most 15 headers of 64 bytes fit.
        if (count > (file.size() - sectionHeaderOffset) / sectionHeaderBytes)
            fail("ELF section headers (" + std::to_string(count) + ") run past the end of the file");
        sections_.reserve(count);
        for (uint64_t i = 0; i < count; ++i) sections_.push_back(readSection(i));
        // Sections without file contents are exempt, as their size describes memory only. For the
        // others, offset plus size can be used freely from here on.
        for (const Section& s : sections_)
            if (s.type != sectionNobits && !fitsIn(file.size(), s.offset, s.size))
                fail("ELF section contents lie beyond the end of the file");
        // An unusable names index is not fatal, because section names only label results and
        // messages.
        namesIndex_ = namesIndex < sections_.size() ? namesIndex : 0;
    }

    [[noreturn]] void fail(const std::string& what) const { throw PackError(fileName_ + ": " + what); }

    uint64_t field(size_t at, size_t width) const { return readLittleEndian(file_, at, width); }

    const std::vector<Section>& sections() const { return sections_; }

    size_t imageEnd() const {
        // Takes the furthest end among all the pieces, as their order in the file is not fixed. If
        // contents end at 8990 and ten section headers start at 9000, the image ends at 9000 + 640
        // = 9640.
        uint64_t end = elfHeaderBytes;
        if (programHeaders_ != 0) {
            // Both factors come from 2-byte fields, so the 64-bit product cannot overflow.
            const uint64_t bytes = programHeaders_ * programHeaderBytes_;
            if (!fitsIn(file_.size(), programHeaderOffset_, bytes))
                fail("ELF program headers lie beyond the end of the file");
            end = std::max(end, programHeaderOffset_ + bytes);
        }
        end = std::max<uint64_t>(end, sectionHeaderOffset_ + sections_.size() * sectionHeaderBytes);
        for (const Section& s : sections_)
            if (s.type != sectionNobits) end = std::max(end, s.offset + s.size);
        return static_cast<size_t>(end);
    }

    // The zero-terminated name at `at` in string table `table`; empty when
    // the table or the offset is unusable.
    std::string stringAt(size_t table, uint64_t at) const {
        if (table >= sections_.size() || sections_[table].type == sectionNobits) return {};
        const Section& s = sections_[table];
        if (at >= s.size) return {};
        const auto* begin = file_.data() + s.offset + at;
        const auto* end = file_.data() + s.offset + s.size;
        // The search stops at the end of the table, so a name without its terminating zero gives
        // an empty string instead of running into other data.
        const auto* zero = std::find(begin, end, 0);
        if (zero == end) return {};
        return std::string(begin, zero);
    }

    std::string sectionName(size_t index) const { return stringAt(namesIndex_, sections_[index].name); }

private:
    Section readSection(uint64_t index) const {
        // Does no range check of its own on the table; the constructor makes sure the entry lies
        // inside the file before it calls this.
        const size_t at = sectionHeaderOffset_ + index * sectionHeaderBytes;
        Section s;
        s.name = static_cast<uint32_t>(field(at + 0x00, 4));
        s.type = static_cast<uint32_t>(field(at + 0x04, 4));
        s.address = field(at + 0x10, 8);
        s.offset = field(at + 0x18, 8);
        s.size = field(at + 0x20, 8);
        s.link = static_cast<uint32_t>(field(at + 0x28, 4));
        s.entrySize = field(at + 0x38, 8);
        return s;
    }

    ByteView file_;
    // A reference, so the caller's string must outlive this object.
    const std::string& fileName_;
    uint64_t programHeaderOffset_ = 0, programHeaders_ = 0, programHeaderBytes_ = 0;
    uint64_t sectionHeaderOffset_ = 0;
    size_t namesIndex_ = 0;
    std::vector<Section> sections_;
};

}   // namespace

size_t elfImageEnd(ByteView file, const std::string& fileName) {
    return ElfFile(file, fileName).imageEnd();
}

ElfDataSymbol findDataSymbol(ByteView file, const std::string& fileName, const std::string& name, size_t expectedSize) {
    const ElfFile elf(file, fileName);
    const auto& sections = elf.sections();
    const auto symtab =
        std::find_if(sections.begin(), sections.end(), [](const Section& s) { return s.type == sectionSymtab; });
    if (symtab == sections.end()) elf.fail("has no symbol table (.symtab; stripped?), needs " + name);
    if (symtab->entrySize != symbolBytes)
        elf.fail("symbol table entry size is " + std::to_string(symtab->entrySize) + ", needs 24");

    std::vector<ElfDataSymbol> found;
    bool addressSanitizer = false;
    // Steps through whole 24-byte entries and ignores a partial one at the end: a table of 50
    // bytes yields entries at 0 and 24.
    for (uint64_t at = symtab->offset; at + symbolBytes <= symtab->offset + symtab->size; at += symbolBytes) {
        const std::string symbolName = elf.stringAt(symtab->link, elf.field(at, 4));
        // Tested before the name filter, since this symbol may stand before or after the wanted
        // one; the size is therefore judged only after the loop.
        if (symbolName == "__asan_init") addressSanitizer = true;
        if (symbolName != name) continue;
        const uint16_t sectionIndex = static_cast<uint16_t>(elf.field(at + 6, 2));
        if (sectionIndex == sectionUndefined) continue;   // a reference, not the definition
        // The low four bits hold the type and the high four the binding: 0x11 is a global data
        // object.
        const unsigned type = elf.field(at + 4, 1) & 0x0F;
        ElfDataSymbol symbol;
        symbol.name = name;
        symbol.address = elf.field(at + 8, 8);
        symbol.size = static_cast<size_t>(elf.field(at + 16, 8));
        if (type != symbolObject) elf.fail("symbol " + name + " is not a data object, needs one");
        // Must precede the lookup below, which indexes the section list directly.
        if (sectionIndex >= sectionReserveLow || sectionIndex >= sections.size())
            elf.fail("symbol " + name + " has no section (index " + std::to_string(sectionIndex) +
                     "), needs one with file contents");
        const Section& home = sections[sectionIndex];
        symbol.section = elf.sectionName(sectionIndex);
        if (home.type == sectionNobits)
            elf.fail("symbol " + name + " lies in " + symbol.section +
                     ", which has no bytes in the file, needs an initialised one");
        // The first comparison keeps the unsigned subtraction from wrapping for an address below
        // the section.
        if (symbol.address < home.address || !fitsIn(home.size, symbol.address - home.address, symbol.size))
            elf.fail("symbol " + name + " lies outside its section " + symbol.section);
        // An object at address 0x4010, in a section loaded at 0x4000 and stored at offset 0x3000,
        // has its value at file offset 0x3010.
        symbol.fileOffset = static_cast<size_t>(home.offset + (symbol.address - home.address));
        found.push_back(symbol);
    }
    if (found.empty()) elf.fail("symbol " + name + " not found, needs it defined in .symtab");
    // Two source files can each have a static object of the same name; picking one could patch the
    // wrong bytes.
    if (found.size() > 1)
        elf.fail("symbol " + name + " is defined " + std::to_string(found.size()) + " times, needs exactly one");
    // Clang's AddressSanitizer counts the redzone behind a global into its size.
    const bool padded = addressSanitizer && found[0].size > expectedSize;
    // With 4 bytes expected, a size of 32 passes only in a sanitizer build, while a size of 2
    // fails in either.
    if (found[0].size != expectedSize && !padded)
        elf.fail("symbol " + name + " is " + std::to_string(found[0].size) + " bytes, needs " +
                 std::to_string(expectedSize));
    found[0].size = expectedSize;
    return found[0];
}

}   // namespace pack
