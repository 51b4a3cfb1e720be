#include "formats/mz.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "formats/elf.h"
#include "formats/error.h"

namespace formats {

namespace {

constexpr uint16_t elfExecutable = 2, machine386 = 3;

// The image offset of the one defined data object `name` of `size` bytes:
// the image is laid flat from address 0, so its address.
size_t findSymbol(const ElfFile& elf, std::string_view name, size_t size, size_t imageBytes) {
    const ElfDataSymbol symbol = elf.dataSymbol(name, size);
    if (!fitsIn(imageBytes, symbol.address, symbol.size)) elf.fail({"symbol ", name, " lies outside the load image"});
    return static_cast<size_t>(symbol.address);
}

bool isLoaded(const ElfSection& s) {
    return (s.flags & elfFlagAlloc) && s.size != 0;
}

void put16(Bytes& header, size_t at, size_t value) {
    patchLittleEndian(header, at, 2, value, "MZ header field");
}

size_t paragraphsFor(size_t bytes) {
    return (bytes + mzParagraphBytes - 1) / mzParagraphBytes;
}

// The top of the stack, where SP starts: word-aligned, below 64 KiB so that SP holds it.
size_t stackTop(size_t imageBytes) {
    return (imageBytes + 1) / 2 * 2 + mzStackBytes;
}

}   // namespace

DosLoadImage readDosLoadImage(ByteView elf, const std::string& fileName) {
    const ElfFile file(elf, fileName, ElfClass::bits32);
    if (file.type() != elfExecutable) file.fail({"ELF type is ", file.type(), ", needs 2 (linked)"});
    if (file.machine() != machine386) file.fail({"ELF machine is ", file.machine(), ", needs 3 (i386)"});
    if (file.entry() != 0) file.fail({"entry point is at ", file.entry(), ", needs 0 (the load image's first byte)"});
    // The loaded sections by address (those at the same address in the file's order).
    std::vector<const ElfSection*> loaded;
    for (const ElfSection& s : file.sections()) {
        if (!isLoaded(s)) continue;
        if (s.type == elfSectionNobits)
            file.fail(
                {file.sectionName(s), " has no bytes in the file, needs all data in the image (no code clears it)"});
        loaded.push_back(&s);
    }
    std::stable_sort(loaded.begin(), loaded.end(),
                     [](const ElfSection* a, const ElfSection* b) { return a->address < b->address; });
    if (loaded.empty() || loaded.front()->address != 0)
        file.fail({"load image does not start at address 0, needs the entry code there"});

    // Gaps between sections load as zeros.
    uint64_t imageBytes = 0;
    for (const ElfSection* s : loaded) {
        const uint64_t end = s->address + s->size;
        if (s->address < imageBytes)
            file.fail({file.sectionName(*s), " overlaps the section before it at address ", s->address});
        if (end >= mzSegmentBytes || stackTop(static_cast<size_t>(end)) >= mzSegmentBytes)
            file.fail(
                {"load image of ", end, " bytes and its ", mzStackBytes, "-byte stack do not fit one 64 KiB segment"});
        imageBytes = end;
    }
    DosLoadImage out;
    out.image.assign(static_cast<size_t>(imageBytes), 0);
    for (const ElfSection* s : loaded) {
        const ByteView bytes = file.contents(*s);
        std::copy(bytes.begin(), bytes.end(), out.image.begin() + static_cast<ptrdiff_t>(s->address));
    }
    out.pictureOffsetAt = findSymbol(file, "pictureOffset", 4, out.image.size());
    out.decodeBudgetAt = findSymbol(file, "decodeBudget", 2, out.image.size());
    return out;
}

Bytes mzHeader(size_t imageBytes, size_t headerBytes) {
    const size_t fileBytes = headerBytes + imageBytes;
    if (stackTop(imageBytes) >= mzSegmentBytes)
        refuse({"load image of ", imageBytes, " bytes leaves no room for the stack"});
    if (headerBytes < mzHeaderBytes || headerBytes % mzParagraphBytes != 0)
        refuse({"an MZ header of ", headerBytes, " bytes, needs whole paragraphs, at least ", mzHeaderBytes});
    Bytes header(headerBytes, 0);
    const size_t relocationsAt = headerBytes < 0x40 ? 0x1C : 0x40;   // none; behind the fields or a grown header
    std::copy(mzSignature.begin(), mzSignature.end(), header.begin());
    put16(header, 0x02, fileBytes % 512);           // bytes in the last 512-byte page (0: all)
    put16(header, 0x04, (fileBytes + 511) / 512);   // pages, the last one partly used
    put16(header, 0x06, 0);                         // relocations: none, the image is one segment
    put16(header, 0x08, headerBytes / mzParagraphBytes);
    const size_t extra = paragraphsFor(stackTop(imageBytes)) - paragraphsFor(imageBytes);
    put16(header, 0x0A, extra);                  // minimum allocation: the stack
    put16(header, 0x0C, extra);                  // and no more
    put16(header, 0x0E, 0);                      // SS = the load segment, as CS
    put16(header, 0x10, stackTop(imageBytes));   // SP
    put16(header, 0x12, 0);                      // checksum, unused
    put16(header, 0x14, 0);                      // IP: the first byte of the image
    put16(header, 0x16, 0);                      // CS = the load segment
    put16(header, 0x18, relocationsAt);          // relocation table behind the fields
    put16(header, 0x1A, 0);                      // overlay: the main program
    return header;
}

MzLayout readMzLayout(ByteView file, const std::string& fileName) {
    if (!startsWith(file, mzSignature)) refuse(fileName, {"not a DOS executable (no 'MZ' signature)"});
    if (file.size() < mzFieldBytes) refuse(fileName, {"MZ header cut short"});
    const size_t lastPageBytes = static_cast<size_t>(readLittleEndian(file, 2, 2));
    const size_t pages = static_cast<size_t>(readLittleEndian(file, 4, 2));
    MzLayout layout;
    layout.headerBytes = static_cast<size_t>(readLittleEndian(file, 8, 2)) * mzParagraphBytes;
    // The last page holds lastPageBytes of the program, all 512 when that is 0.
    layout.executableBytes = pages == 0 ? 0 : (pages - 1) * 512 + (lastPageBytes ? lastPageBytes : 512);
    if (layout.executableBytes < layout.headerBytes || layout.executableBytes > file.size())
        refuse(fileName,
               {"MZ header gives an executable of ", layout.executableBytes, " bytes in a file of ", file.size()});
    return layout;
}

}   // namespace formats
