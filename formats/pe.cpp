#include "formats/pe.h"

#include <algorithm>

#include "formats/mz.h"

namespace formats {

namespace {

// From the PE and COFF format: the sizes and the fields' offsets.
constexpr size_t coffHeaderBytes = 20, sectionHeaderBytes = 40, symbolBytes = 18, debugEntryBytes = 28;
constexpr size_t maxSections = 96;   // what the Windows loader takes
constexpr uint16_t magicPe32 = 0x10B, magicPe32Plus = 0x20B;
constexpr uint16_t executableImage = 0x0002;
constexpr size_t sectionAlignmentAt = 32, fileAlignmentAt = 36, sizeOfHeadersAt = 60, checksumAt = 64;
constexpr size_t certificateDirectory = 4, debugDirectory = 6, maxDirectories = 16;
constexpr uint8_t storageExternal = 2, storageStatic = 3;

const char* directoryName(size_t index) {
    static const char* const names[maxDirectories] = {
        "export table",    "import table",  "resource table", "exception table", "certificate table", "relocations",
        "debug directory", "architecture",  "global pointer", "TLS table",       "load config",       "bound imports",
        "import address",  "delay imports", "CLR header",     "reserved entry"};
    return index < maxDirectories ? names[index] : "a directory";
}

constexpr bool isPowerOfTwo(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

constexpr uint64_t alignUp(uint64_t v, uint64_t alignment) {
    return (v + alignment - 1) / alignment * alignment;
}

bool overlaps(uint64_t aAt, uint64_t aBytes, uint64_t bAt, uint64_t bBytes) {
    return aBytes != 0 && bBytes != 0 && aAt < bAt + bBytes && bAt < aAt + aBytes;
}

}   // namespace

void PeFile::fail(std::initializer_list<MessagePart> what) const {
    refuse(fileName_, what);
}

PeFile::PeFile(ByteView file, std::string fileName) : file_(file), fileName_(std::move(fileName)) {
    const uint64_t size = file_.size();
    if (!startsWith(file_, mzSignature)) fail({"not a Windows program (no 'MZ' signature)"});
    if (size < peStubHeaderBytes) fail({"DOS header cut short, needs ", peStubHeaderBytes, " bytes to hold e_lfanew"});
    const uint64_t at = field(peHeaderPointerAt, 4);
    if (at < peStubHeaderBytes) fail({"PE headers at offset ", at, " lie inside the DOS header, needs them behind it"});
    if (at % 4 != 0) fail({"PE headers at offset ", at, " are not on a 4-byte boundary"});
    if (!fitsIn(size, at, 4 + coffHeaderBytes))
        fail({"PE headers at offset ", at, " (e_lfanew) lie beyond the end of the file"});
    if (!startsWith(file_, peSignature, static_cast<size_t>(at)))
        fail({"no PE signature at offset ", at, " (e_lfanew), needs a Windows program"});
    headersAt_ = static_cast<size_t>(at);
    const uint64_t coff = at + 4;
    machine_ = static_cast<uint16_t>(field(coff, 2));
    const uint64_t sections = field(coff + 2, 2);
    const uint64_t symbolsAt = field(coff + 8, 4), symbols = field(coff + 12, 4);
    const uint64_t optionalBytes = field(coff + 16, 2);
    if (!(field(coff + 18, 2) & executableImage))
        fail({"COFF header does not mark an executable image (an object file?), needs a linked program"});
    const uint64_t optional = coff + coffHeaderBytes;
    if (optionalBytes < 2 || !fitsIn(size, optional, optionalBytes))
        fail({"optional header (", optionalBytes, " bytes) is missing or cut short"});
    const uint64_t magic = field(optional, 2);
    if (magic != magicPe32 && magic != magicPe32Plus)
        fail({"optional header magic is ", magic, ", needs 523 (PE32+) or 267 (PE32)"});
    is64_ = magic == magicPe32Plus;
    const uint64_t countAt = is64_ ? 108 : 92, directoriesAt = countAt + 4;
    if (optionalBytes < directoriesAt)
        fail({"optional header is ", optionalBytes, " bytes, needs at least ", directoriesAt});
    optionalAt_ = static_cast<size_t>(optional);
    optionalBytes_ = static_cast<size_t>(optionalBytes);
    sectionAlignment_ = static_cast<uint32_t>(field(optional + sectionAlignmentAt, 4));
    fileAlignment_ = static_cast<uint32_t>(field(optional + fileAlignmentAt, 4));
    sizeOfHeaders_ = static_cast<uint32_t>(field(optional + sizeOfHeadersAt, 4));
    checksum_ = static_cast<uint32_t>(field(optional + checksumAt, 4));
    if (!isPowerOfTwo(fileAlignment_) || fileAlignment_ < 512 || fileAlignment_ > 65536)
        fail({"FileAlignment is ", fileAlignment_, ", needs a power of two from 512 to 65536"});
    if (!isPowerOfTwo(sectionAlignment_) || sectionAlignment_ < fileAlignment_)
        fail({"SectionAlignment is ", sectionAlignment_, ", needs a power of two no smaller than FileAlignment (",
              fileAlignment_, ")"});
    if (sections > maxSections) fail({"has ", sections, " sections, needs at most ", maxSections});
    const uint64_t tableAt = optional + optionalBytes;
    if (!fitsIn(size, tableAt, sections * sectionHeaderBytes))
        fail({"section table (", sections, " sections) runs past the end of the file"});
    headersEnd_ = static_cast<size_t>(tableAt + sections * sectionHeaderBytes);
    if (sizeOfHeaders_ % fileAlignment_ != 0)
        fail({"SizeOfHeaders is ", sizeOfHeaders_, ", not a multiple of FileAlignment (", fileAlignment_, ")"});
    if (sizeOfHeaders_ < headersEnd_)
        fail({"SizeOfHeaders is ", sizeOfHeaders_, ", less than the headers' ", headersEnd_, " bytes"});
    if (sizeOfHeaders_ > size)
        fail({"SizeOfHeaders is ", sizeOfHeaders_, ", past the end of the file (", size, " bytes)"});

    // The symbol and string tables first: long section names are in the latter.
    if (symbolsAt != 0) {
        if (symbolsAt < sizeOfHeaders_) fail({"COFF symbol table at offset ", symbolsAt, " lies inside the headers"});
        if (!fitsIn(size, symbolsAt, symbols * symbolBytes + 4))
            fail({"COFF symbol table (", symbols, " symbols at offset ", symbolsAt, ") runs past the end of the file"});
        const uint64_t stringsAt = symbolsAt + symbols * symbolBytes;
        const uint64_t stringsBytes = field(stringsAt, 4);
        if (stringsBytes < 4 || !fitsIn(size, stringsAt, stringsBytes))
            fail({"COFF string table of ", stringsBytes, " bytes at offset ", stringsAt, " does not fit the file"});
        symbolsAt_ = static_cast<size_t>(symbolsAt);
        symbols_ = static_cast<size_t>(symbols);
        stringsAt_ = static_cast<size_t>(stringsAt);
        stringsBytes_ = static_cast<size_t>(stringsBytes);
        symbolTablesBytes_ = static_cast<size_t>(stringsAt + stringsBytes - symbolsAt);
    }
    readSections();
    readDirectories();
}

std::string_view PeFile::longName(uint64_t at) const {
    if (at < 4) return {};   // the table's first four bytes hold its size
    return zeroEndedAt(file_.subspan(stringsAt_, stringsBytes_), at);
}

std::string_view PeFile::shortName(size_t at) const {
    const std::string_view name(reinterpret_cast<const char*>(file_.data() + at), 8);
    return name.substr(0, name.find('\0'));
}

void PeFile::readSections() {
    const uint64_t size = file_.size();
    const size_t count = (headersEnd_ - optionalAt_ - optionalBytes_) / sectionHeaderBytes;
    sections_.assign(count, PeSection{});
    imageEnd_ = sizeOfHeaders_;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = optionalAt_ + optionalBytes_ + i * sectionHeaderBytes;
        PeSection& s = sections_[i];
        s.name = shortName(at);
        // "/123": the name lies at that offset in the string table.
        if (s.name.size() > 1 && s.name[0] == '/' && s.name.find_first_not_of("0123456789", 1) == s.name.npos) {
            uint64_t offset = 0;
            for (size_t k = 1; k < s.name.size(); ++k) offset = offset * 10 + static_cast<uint64_t>(s.name[k] - '0');
            const std::string_view name = longName(offset);
            if (!name.empty()) s.name = name;
        }
        if (s.name.empty()) s.name = "a section";
        s.virtualSize = static_cast<uint32_t>(field(at + 8, 4));
        s.virtualAddress = static_cast<uint32_t>(field(at + 12, 4));
        s.rawSize = static_cast<uint32_t>(field(at + 16, 4));
        s.rawOffset = static_cast<uint32_t>(field(at + 20, 4));
        s.relocationsOffset = static_cast<uint32_t>(field(at + 24, 4));
        s.lineNumbersOffset = static_cast<uint32_t>(field(at + 28, 4));
        if (s.rawSize != 0 && s.rawOffset == 0)
            fail({"section ", s.name, " has ", s.rawSize, " bytes but no place in the file"});
        for (const uint32_t pointer : {s.rawOffset, s.relocationsOffset, s.lineNumbersOffset})
            if (pointer != 0 && (pointer < sizeOfHeaders_ || pointer >= size))
                fail({"section ", s.name, " points at offset ", pointer, ", outside the file behind its headers"});
        if (!s.hasBytes()) continue;
        if (s.rawOffset % fileAlignment_ != 0)
            fail({"section ", s.name, " starts at offset ", s.rawOffset, ", not on a FileAlignment (", fileAlignment_,
                  ") boundary"});
        if (!fitsIn(size, s.rawOffset, s.rawSize))
            fail({"section ", s.name, " (", s.rawSize, " bytes at offset ", s.rawOffset,
                  ") runs past the end of the file"});
        if (overlaps(s.rawOffset, s.rawSize, symbolsAt_, symbolTablesBytes_))
            fail({"section ", s.name, " overlaps the COFF symbol table in the file"});
        for (size_t j = 0; j < i; ++j)
            if (overlaps(s.rawOffset, s.rawSize, sections_[j].rawOffset, sections_[j].rawSize) &&
                sections_[j].hasBytes())
                fail({"sections ", sections_[j].name, " and ", s.name, " overlap in the file"});
        imageEnd_ = std::max<size_t>(imageEnd_, size_t{s.rawOffset} + s.rawSize);
    }
    if (symbolTablesBytes_ != 0) imageEnd_ = std::max(imageEnd_, symbolsAt_ + symbolTablesBytes_);
}

void PeFile::readDirectories() {
    const uint64_t countAt = is64_ ? 108 : 92, directoriesAt = optionalAt_ + countAt + 4;
    const uint64_t count = field(optionalAt_ + countAt, 4);
    if (count > maxDirectories || countAt + 4 + count * 8 > optionalBytes_)
        fail({"optional header holds ", count, " data directories, more than its ", optionalBytes_, " bytes or the ",
              maxDirectories, " there are"});
    for (size_t i = 0; i < count; ++i) {
        const uint64_t rva = field(directoriesAt + 8 * i, 4), bytes = field(directoriesAt + 8 * i + 4, 4);
        if (i == certificateDirectory) {
            if (rva != 0 || bytes != 0)
                fail({"is signed (a certificate table of ", bytes,
                      " bytes), which moving its parts would invalidate; needs the unsigned program"});
            continue;
        }
        if (bytes == 0) continue;
        if (rva < sizeOfHeaders_)
            fail({"its ", directoryName(i), " lies in the headers (RVA ", rva, "), which move; needs it in a section"});
        if (i != debugDirectory) continue;
        if (bytes % debugEntryBytes != 0)
            fail({"debug directory is ", bytes, " bytes, not a whole number of ", debugEntryBytes, "-byte entries"});
        const PeSection* home = nullptr;
        for (const PeSection& s : sections_)
            if (s.hasBytes() && rva >= s.virtualAddress && fitsIn(s.rawSize, rva - s.virtualAddress, bytes)) home = &s;
        if (!home) fail({"debug directory at RVA ", rva, " lies outside every section's bytes in the file"});
        const uint64_t at = home->rawOffset + (rva - home->virtualAddress);
        for (uint64_t entry = at; entry < at + bytes; entry += debugEntryBytes) {
            const uint64_t dataBytes = field(entry + 16, 4), pointer = field(entry + 24, 4);
            if (pointer == 0) continue;
            if (pointer < sizeOfHeaders_ || !fitsIn(file_.size(), pointer, dataBytes))
                fail({"debug data at offset ", pointer, " (", dataBytes,
                      " bytes) lies outside the file behind its headers"});
            debugPointersAt_.push_back(static_cast<size_t>(entry + 24));
            imageEnd_ = std::max(imageEnd_, static_cast<size_t>(pointer + dataBytes));
        }
    }
}

PeDataSymbol PeFile::dataSymbol(std::string_view name, size_t width) const {
    PeDataSymbol symbol;
    if (symbolTablesBytes_ == 0) fail({"has no COFF symbol table (stripped?), needs ", name});
    size_t definitions = 0;
    for (size_t i = 0; i < symbols_; ++i) {
        const size_t at = symbolsAt_ + i * symbolBytes;
        const size_t aux = file_[at + 17];
        // Eight bytes of name, or four zeros and the name's offset in the string table.
        const std::string_view symbolName = field(at, 4) == 0 ? longName(field(at + 4, 4)) : shortName(at);
        const int16_t section = static_cast<int16_t>(field(at + 12, 2));
        const uint8_t storage = file_[at + 16];
        i += aux;
        if (symbolName != name || section == 0 || (storage != storageExternal && storage != storageStatic)) continue;
        if (section < 0 || static_cast<size_t>(section) > sections_.size())
            fail({"symbol ", name, " has no section (number ", section, "), needs one with bytes in the file"});
        const PeSection& home = sections_[static_cast<size_t>(section) - 1];
        if (!home.hasBytes())
            fail({"symbol ", name, " lies in ", home.name,
                  ", which has no bytes in the file, needs an initialised one"});
        const uint64_t value = field(at + 8, 4);
        const uint64_t limit = home.virtualSize != 0 ? std::min(home.virtualSize, home.rawSize) : home.rawSize;
        if (!fitsIn(limit, value, width))
            fail({"symbol ", name, " (", width, " bytes at ", value, ") lies outside the bytes of ", home.name,
                  " in the file"});
        if (++definitions == 1) {
            symbol.fileOffset = static_cast<size_t>(home.rawOffset + value);
            symbol.section = home.name;
        }
    }
    if (definitions == 0) fail({"symbol ", name, " not found in the COFF symbol table"});
    if (definitions > 1) fail({"symbol ", name, " is defined ", definitions, " times, needs exactly one"});
    return symbol;
}

MovedPe PeFile::movedBehind(ByteView stub, const std::string& stubName) const {
    if (stub.size() < peStubHeaderBytes || !startsWith(stub, mzSignature) ||
        readLittleEndian(stub, 8, 2) * 16 < peStubHeaderBytes)
        refuse({stubName, ": a DOS stub needs an MZ header of at least ", peStubHeaderBytes, " bytes"});
    MovedPe out;
    out.headersAt = static_cast<size_t>(alignUp(stub.size(), peHeaderAlignment));
    out.headersEnd = out.headersAt + (headersEnd_ - headersAt_);
    out.sizeOfHeaders =
        static_cast<size_t>(std::max<uint64_t>(sizeOfHeaders_, alignUp(out.headersEnd, fileAlignment_)));
    out.shift = out.sizeOfHeaders - sizeOfHeaders_;
    uint64_t firstSection = UINT32_MAX;
    for (const PeSection& s : sections_) firstSection = std::min<uint64_t>(firstSection, s.virtualAddress);
    if (alignUp(out.sizeOfHeaders, sectionAlignment_) > firstSection)
        fail({"headers of ", out.sizeOfHeaders, " bytes behind the DOS program reach its first section at RVA ",
              firstSection, ", needs them below it"});

    Bytes& b = out.bytes;
    b.assign(out.sizeOfHeaders + (imageEnd_ - sizeOfHeaders_), 0);
    std::copy(stub.begin(), stub.end(), b.begin());
    std::copy(file_.begin() + static_cast<ptrdiff_t>(headersAt_), file_.begin() + static_cast<ptrdiff_t>(headersEnd_),
              b.begin() + static_cast<ptrdiff_t>(out.headersAt));
    std::copy(file_.begin() + sizeOfHeaders_, file_.begin() + static_cast<ptrdiff_t>(imageEnd_),
              b.begin() + static_cast<ptrdiff_t>(out.sizeOfHeaders));

    // Every file offset, at its field's place in the moved file.
    const size_t moved = out.headersAt - headersAt_;
    auto shifted = [&](size_t fieldAt, const char* what) {
        const uint64_t value = readLittleEndian(b, fieldAt, 4);
        if (value != 0) patchLittleEndian(b, fieldAt, 4, value + out.shift, what);
    };
    patchLittleEndian(b, peHeaderPointerAt, 4, out.headersAt, "e_lfanew");
    patchLittleEndian(b, optionalAt_ + moved + sizeOfHeadersAt, 4, out.sizeOfHeaders, "SizeOfHeaders");
    shifted(headersAt_ + moved + 12, "PointerToSymbolTable");
    for (size_t i = 0; i < sections_.size(); ++i) {
        const size_t at = optionalAt_ + optionalBytes_ + moved + i * sectionHeaderBytes;
        shifted(at + 20, "PointerToRawData");
        shifted(at + 24, "PointerToRelocations");
        shifted(at + 28, "PointerToLinenumbers");
    }
    for (const size_t at : debugPointersAt_) shifted(at + out.shift, "debug PointerToRawData");
    out.checksumAt = checksum_ != 0 ? optionalAt_ + moved + checksumAt : 0;
    return out;
}

void writePeChecksum(Bytes& file, size_t at) {
    uint64_t sum = 0;
    for (size_t i = 0; i < file.size(); i += 2) {
        if (i + 1 < file.size() && i + 2 > at && i < at + 4) continue;   // the checksum's own two words
        sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    patchLittleEndian(file, at, 4, (sum & 0xFFFF) + file.size(), "CheckSum");
}

}   // namespace formats
