// Linked little-endian ELF files of either class (32-bit: the DOS link;
// 64-bit: the Linux program): their sections and data symbols, every table
// checked against the file before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/bytes.h"
#include "formats/error.h"

namespace formats {

// What every ELF file starts with.
inline constexpr std::string_view elfSignature =
    "\x7F"
    "ELF";

enum class ElfClass { any, bits32, bits64 };

struct ElfSection {
    uint32_t name = 0;   // in the section-name table
    uint32_t type = 0;
    uint64_t flags = 0;
    uint64_t address = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
    uint64_t entrySize = 0;
};

inline constexpr uint32_t elfSectionSymtab = 2, elfSectionNobits = 8;
inline constexpr uint64_t elfFlagAlloc = 2;

struct ElfDataSymbol {
    uint64_t address = 0;       // st_value
    size_t size = 0;            // the checked size, without any sanitizer redzone
    size_t fileOffset = 0;      // where its initial value lies in the file
    std::string_view section;   // e.g. ".data": in the file's bytes ("a section" when it has no name)
};

class ElfFile {
public:
    // Throws Refusal ("<fileName>: ...") when `file` is no little-endian
    // ELF of the class asked for, or its section headers or contents lie
    // outside it. `file` must outlive the object.
    ElfFile(ByteView file, std::string fileName, ElfClass required = ElfClass::any);

    bool is64() const { return is64_; }
    uint16_t type() const { return type_; }   // 2: linked executable
    uint16_t machine() const { return machine_; }
    uint64_t entry() const { return entry_; }
    const std::vector<ElfSection>& sections() const { return sections_; }
    ByteView contents(const ElfSection& s) const { return file_.subspan(s.offset, s.size); }
    std::string_view sectionName(const ElfSection& s) const;   // "a section" when it has none

    // Where the ELF image ends: the last byte of any header, table or
    // section with contents. Anything behind it was appended.
    size_t imageEnd() const;

    // The one defined data object called `name` whose initial value is
    // stored in the file, in a section that is loaded, checked to be
    // `expectedSize` bytes (in a program built with AddressSanitizer, at
    // least that: its redzone may count in).
    ElfDataSymbol dataSymbol(std::string_view name, size_t expectedSize) const;

    // Throws Refusal: "<fileName>: " and the pieces joined.
    [[noreturn]] void fail(std::initializer_list<MessagePart> what) const;

private:
    uint64_t field(size_t at, size_t width) const { return readLittleEndian(file_, at, width); }
    ElfSection readSection(uint64_t index) const;
    // The zero-ended string at `at` in string table `table`; empty when there is none.
    std::string_view stringAt(size_t table, uint64_t at) const;

    ByteView file_;
    std::string fileName_;
    bool is64_ = false;
    uint16_t type_ = 0, machine_ = 0;
    uint64_t entry_ = 0;
    uint64_t programHeaderOffset_ = 0, programHeaders_ = 0, programHeaderBytes_ = 0;
    uint64_t sectionHeaderOffset_ = 0, sectionHeaderBytes_ = 0;
    size_t namesIndex_ = 0;
    std::vector<ElfSection> sections_;
};

}   // namespace formats
