// How large a picture file may be, told from its first bytes: the size its
// header declares, wherever the format puts it (an AVIF's or a HEIC's in the
// primary item's ispe property).
#include <algorithm>
#include <optional>
#include <vector>

#include "formats/bytes.h"
#include "formats/error.h"
#include "maker/image.h"
#include "maker/readers.h"

namespace maker {

namespace {

uint32_t little24(ByteView f, size_t at) {
    return little16(f, at) | uint32_t{f[at + 2]} << 16;
}

// A JPEG's frame size: its markers walked to the frame header, if the head holds it.
std::optional<PictureSize> jpegFrame(ByteView f) {
    size_t at = 0;
    while (at < f.size() && f[at] == 0xFF) ++at;   // fill before the start marker
    for (++at; at + 4 <= f.size();) {
        if (f[at] != 0xFF) return std::nullopt;
        const uint8_t marker = f[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (isFrameMarker(marker)) {
            if (at + 9 > f.size()) return std::nullopt;
            return PictureSize{big16(f, at + 7), big16(f, at + 5)};
        }
        if (marker == 0xDA || marker == 0xD9) return std::nullopt;
        at += 2 + big16(f, at + 2);
    }
    return std::nullopt;
}

// An ISO media box at `at`, inside `within`: its type, and where its
// content begins and ends.
struct Box {
    uint32_t type = 0;
    size_t content = 0, end = 0;
};

bool boxAt(ByteView f, size_t at, size_t within, Box& box) {
    if (within > f.size() || at + 8 > within) return false;
    uint64_t size = big32(f, at);
    box.type = big32(f, at + 4);
    box.content = at + 8;
    if (size == 1) {   // a 64-bit size follows
        if (at + 16 > within) return false;
        size = uint64_t{big32(f, at + 8)} << 32 | big32(f, at + 12);
        box.content = at + 16;
    } else if (size == 0) {   // to the end
        size = within - at;
    }
    if (size < box.content - at || size > within - at) return false;
    box.end = at + static_cast<size_t>(size);
    return true;
}

}   // namespace

std::optional<PictureSize> heifDeclaredSize(ByteView f) {
    Box meta;
    bool found = false;
    for (size_t at = 0; !found && boxAt(f, at, f.size(), meta); at = meta.end) found = meta.type == fourCc("meta");
    if (!found) return std::nullopt;
    uint32_t primary = 0;
    bool primaryKnown = false;
    struct Ispe {
        size_t index;   // in the property container, from 1
        PictureSize size;
    };
    std::vector<Ispe> ispe;
    size_t ipmaAt = 0, ipmaEnd = 0;
    Box box;
    for (size_t at = meta.content + 4; boxAt(f, at, meta.end, box); at = box.end) {   // past version and flags
        if (box.type == fourCc("pitm") && box.end - box.content >= 6) {
            primary = f[box.content] == 0 ? big16(f, box.content + 4) : big32(f, box.content + 4);
            primaryKnown = f[box.content] == 0 || box.end - box.content >= 8;
        } else if (box.type == fourCc("iprp")) {
            Box inner;
            for (size_t i = box.content; boxAt(f, i, box.end, inner); i = inner.end) {
                if (inner.type == fourCc("ipco")) {
                    Box property;
                    size_t index = 1;
                    for (size_t p = inner.content; boxAt(f, p, inner.end, property); p = property.end, ++index)
                        if (property.type == fourCc("ispe") && property.end - property.content >= 12)
                            ispe.push_back({index, {big32(f, property.content + 4), big32(f, property.content + 8)}});
                } else if (inner.type == fourCc("ipma")) {
                    ipmaAt = inner.content;
                    ipmaEnd = inner.end;
                }
            }
        }
    }
    if (ispe.empty()) return std::nullopt;
    // A picture over the limits anywhere in the file (a tile, a thumbnail)
    // stops its decoding: that one is told.
    for (const Ispe& p : ispe)
        if (!sizeAllowed(p.size.width, p.size.height)) return p.size;
    // The primary item's ispe, through the item-to-property associations.
    if (primaryKnown && ipmaEnd >= ipmaAt + 8) {
        const unsigned version = f[ipmaAt], flags = f[ipmaAt + 3];
        const size_t entries = big32(f, ipmaAt + 4);
        size_t at = ipmaAt + 8;
        for (size_t e = 0; e < entries && at < ipmaEnd; ++e) {
            const size_t idBytes = version < 1 ? 2 : 4;
            if (at + idBytes + 1 > ipmaEnd) break;
            const uint32_t item = idBytes == 2 ? big16(f, at) : big32(f, at);
            const unsigned count = f[at + idBytes];
            at += idBytes + 1;
            const size_t each = flags & 1 ? 2 : 1;
            if (at + count * each > ipmaEnd) break;
            for (unsigned k = 0; k < count && item == primary; ++k) {
                const size_t index = each == 2 ? big16(f, at + k * 2) & 0x7FFF : f[at + k] & 0x7F;
                const auto it = std::find_if(ispe.begin(), ispe.end(), [&](const Ispe& p) { return p.index == index; });
                if (it != ispe.end()) return it->size;
            }
            at += count * each;
        }
    }
    // Without the associations, the largest picture the file holds.
    PictureSize largest;
    for (const Ispe& p : ispe)
        if (p.size.width * p.size.height >= largest.width * largest.height) largest = p.size;
    return largest;
}

namespace {

// The size the header declares; none when the head does not tell it.
std::optional<PictureSize> declaredSize(ByteView f, PictureFormat format) {
    switch (format) {
        case PictureFormat::png:
            if (f.size() < 24) return std::nullopt;
            return pngDeclaredSize(f);
        case PictureFormat::jpeg:
            return jpegFrame(f);
        case PictureFormat::gif:   // the screen; a GIF without one is told by its frame
            if (f.size() < 10 || little16(f, 6) == 0 || little16(f, 8) == 0) return std::nullopt;
            return PictureSize{little16(f, 6), little16(f, 8)};
        case PictureFormat::bmp: {
            if (f.size() < 26) return std::nullopt;
            const auto [width, height] = bmpDeclaredSize(f);
            return PictureSize{width, height < 0 ? -height : height};
        }
        case PictureFormat::pcx:
            if (f.size() < 12) return std::nullopt;
            return PictureSize{int64_t{little16(f, 8)} - little16(f, 4) + 1,
                               int64_t{little16(f, 10)} - little16(f, 6) + 1};
        case PictureFormat::webp:
            if (f.size() >= 30 && formats::startsWith(f, "VP8X", 12))
                return PictureSize{int64_t{little24(f, 24)} + 1, int64_t{little24(f, 27)} + 1};
            if (f.size() >= 25 && formats::startsWith(f, "VP8L", 12) && f[20] == 0x2F) {
                const uint32_t bits = little32(f, 21);
                return PictureSize{(bits & 0x3FFF) + 1, (bits >> 14 & 0x3FFF) + 1};
            }
            if (f.size() >= 30 && formats::startsWith(f, "VP8 ", 12))
                return PictureSize{little16(f, 26) & 0x3FFF, little16(f, 28) & 0x3FFF};
            return std::nullopt;
        case PictureFormat::avif:
        case PictureFormat::heic:
            return heifDeclaredSize(f);
        default:
            return std::nullopt;
    }
}

}   // namespace

void checkPictureFile(ByteView head, uint64_t fileBytes) {
    const PictureKind kind = identifyPicture(head);
    if (kind.format == PictureFormat::other) formats::refuse({kind.what});
    const std::optional<PictureSize> size = declaredSize(head, kind.format);
    if (!size) return;   // the decoder tells
    const auto [width, height] = *size;
    checkSize(width, height);
    const size_t most = std::min(mostFileBytes(width, height), maxPictureFileBytes);
    if (fileBytes > most) {
        formats::refuse({Thousands(static_cast<int64_t>(fileBytes)), " bytes for a picture of ", Thousands(width),
                         " × ", Thousands(height), " pixels, far more than it can need (at most ",
                         Thousands(static_cast<int64_t>(most >> 20)), " MB is read for it)"});
    }
}

}   // namespace maker
