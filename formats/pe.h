// Linked Windows executables (PE32+ as mingw-w64 writes them, and PE32):
// the DOS header's pointer to the PE headers, the COFF header, the optional
// header's layout fields and data directories, the section table, and the
// COFF symbol table with its string table, every table checked against the
// file before it is read. And the same program moved behind another DOS
// program, every file offset in it corrected.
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

// e_lfanew: where the DOS header keeps the PE headers' file offset. A DOS
// program in front of a PE file needs a header of at least this many bytes.
inline constexpr size_t peHeaderPointerAt = 0x3C;
inline constexpr size_t peStubHeaderBytes = 64;
// What the PE headers start with.
inline constexpr std::string_view peSignature{"PE\0\0", 4};
// The PE headers start on an 8-byte boundary.
inline constexpr size_t peHeaderAlignment = 8;

struct PeSection {
    std::string_view name;   // ".data", or the long name the string table holds: in the file's bytes
    uint32_t virtualSize = 0, virtualAddress = 0;
    uint32_t rawSize = 0, rawOffset = 0;   // its bytes in the file; none when either is 0
    uint32_t relocationsOffset = 0, lineNumbersOffset = 0;
    bool hasBytes() const { return rawSize != 0 && rawOffset != 0; }
};

struct PeDataSymbol {
    size_t fileOffset = 0;      // where its initial value lies in the file
    std::string_view section;   // in the file's bytes
};

// What movedBehind made: the DOS program, the PE headers at `headersAt`,
// the rest of the PE `shift` bytes further on than in the program given.
struct MovedPe {
    Bytes bytes;
    size_t headersAt = 0;
    size_t headersEnd = 0;   // the section table's end
    size_t sizeOfHeaders = 0;
    size_t shift = 0;
    size_t checksumAt = 0;   // the optional header's CheckSum; 0 when the program carries none
};

class PeFile {
public:
    // Throws Refusal ("<fileName>: ...") when `file` is no PE executable
    // whose parts this reader can place: headers, sections, symbol and string
    // tables and the debug directory inside the file and apart, aligned as
    // the optional header says, no certificate table and no data directory
    // inside the headers. `file` must outlive the object.
    PeFile(ByteView file, std::string fileName);

    bool is64() const { return is64_; }
    uint16_t machine() const { return machine_; }
    size_t headersAt() const { return headersAt_; }     // e_lfanew
    size_t headersEnd() const { return headersEnd_; }   // the section table's end
    uint32_t fileAlignment() const { return fileAlignment_; }
    uint32_t sizeOfHeaders() const { return sizeOfHeaders_; }
    const std::vector<PeSection>& sections() const { return sections_; }
    // The COFF symbol table and the string table behind it: offset and length (0, 0 when none).
    std::pair<size_t, size_t> symbolTables() const { return {symbolsAt_, symbolTablesBytes_}; }

    // Where the PE image ends: the headers, every section's bytes, the
    // symbol and string tables. Anything behind it was appended.
    size_t imageEnd() const { return imageEnd_; }

    // The one definition of `name` in the COFF symbol table, `width` bytes
    // inside its section's bytes in the file.
    PeDataSymbol dataSymbol(std::string_view name, size_t width) const;

    // The program behind `stub`, a DOS program with a header of at least
    // peStubHeaderBytes: the stub with e_lfanew set, zeros up to the PE
    // headers on their boundary, the headers, zeros up to SizeOfHeaders (a
    // multiple of FileAlignment, grown as the stub needs), then the rest of
    // the image moved by a multiple of FileAlignment, with every section's
    // PointerToRawData (and relocation and line-number pointers),
    // SizeOfHeaders, PointerToSymbolTable and the debug directory's
    // PointerToRawData corrected. Throws Refusal when the stub is no
    // such DOS program or the grown headers would reach the first section.
    MovedPe movedBehind(ByteView stub, const std::string& stubName) const;

    // Throws Refusal: "<fileName>: " and the pieces joined.
    [[noreturn]] void fail(std::initializer_list<MessagePart> what) const;

private:
    // The rest of the constructor's reading, once the headers are placed.
    void readSections();
    void readDirectories();
    uint64_t field(uint64_t at, size_t width) const { return readLittleEndian(file_, static_cast<size_t>(at), width); }
    // The zero-ended name at `at` in the string table; empty when there is none.
    std::string_view longName(uint64_t at) const;
    // The name of up to 8 bytes at `at`, zeros after it when shorter.
    std::string_view shortName(size_t at) const;

    ByteView file_;
    std::string fileName_;
    bool is64_ = false;
    uint16_t machine_ = 0;
    size_t headersAt_ = 0, headersEnd_ = 0, optionalAt_ = 0, optionalBytes_ = 0;
    uint32_t fileAlignment_ = 0, sectionAlignment_ = 0, sizeOfHeaders_ = 0, checksum_ = 0;
    size_t symbolsAt_ = 0, symbols_ = 0, stringsAt_ = 0, stringsBytes_ = 0, symbolTablesBytes_ = 0;
    std::vector<PeSection> sections_;
    std::vector<size_t> debugPointersAt_;   // each debug entry's PointerToRawData field
    size_t imageEnd_ = 0;
};

// The PE checksum of `file` (the 16-bit one's-complement sum of its words,
// without the 4 bytes at `checksumAt`, plus its length) written at `checksumAt`.
void writePeChecksum(Bytes& file, size_t checksumAt);

}   // namespace formats
