// What a file is, from its first bytes: one of the pictures the maker reads,
// or a name for what it is instead.
#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "formats/bytes.h"
#include "formats/error.h"
#include "formats/text.h"
#include "maker/image.h"
#include "maker/readers.h"

namespace maker {

namespace {

using namespace std::literals;
using formats::startsWith;

// None of the maker's pictures: what it is instead, told in `parts`.
PictureKind other(std::initializer_list<formats::MessagePart> parts) {
    return {PictureFormat::other, formats::message(parts)};
}

PictureKind unread(const char* kind) {
    return other({kind, ", which torpak-make does not read"});
}

// Text as an editor would show it: UTF-8 without control characters but
// tab, line feed, carriage return and form feed, judged by the letters that
// begin in its first 4096 bytes.
bool isText(ByteView f) {
    const std::string_view text(reinterpret_cast<const char*>(f.data()), f.size());
    for (size_t at = 0; at < std::min<size_t>(f.size(), 4096);) {
        const formats::Utf8Letter letter = formats::utf8Letter(text, at);
        const char32_t c = letter.code;
        if (letter.length == 0 || (formats::isControl(c) && c != '\t' && c != '\n' && c != '\r' && c != '\f'))
            return false;
        at += letter.length;
    }
    return true;
}

// An SVG drawing: text whose first element, after an XML declaration,
// comments or a doctype, is <svg.
bool isSvg(ByteView f) {
    const size_t n = std::min<size_t>(f.size(), 4096);
    size_t svg = 0;
    while (svg + 4 <= n && !startsWith(f, "<svg", svg)) ++svg;
    if (svg + 4 > n) return false;
    // White space or a byte order mark before it, then '<'.
    const auto blank = [](uint8_t c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xEF || c == 0xBB || c == 0xBF;
    };
    size_t at = 0;
    while (at < svg && blank(f[at])) ++at;
    return at == svg || f[at] == '<';
}

// The four bytes at `at` as text: a file's type or brand.
std::string_view fourCharacters(ByteView f, size_t at) {
    return std::string_view(reinterpret_cast<const char*>(f.data()) + at, 4);
}

// An ISO media file (HEIF, AVIF, MP4 ...) by its file-type box: the major
// brand and the compatible ones.
PictureKind isoMedia(ByteView f) {
    const size_t boxSize = std::min<size_t>(f.size(), big32(f, 0));
    auto hasBrand = [&](std::string_view brand) {
        if (startsWith(f, brand, 8)) return true;
        for (size_t at = 16; at + 4 <= boxSize; at += 4)
            if (startsWith(f, brand, at)) return true;
        return false;
    };
    if (hasBrand("avif") || hasBrand("avis")) return {PictureFormat::avif, {}};
    for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
        if (hasBrand(brand)) return {PictureFormat::heic, {}};
    if (hasBrand("jxl ")) return unread("a JPEG XL picture");
    if (hasBrand("crx ")) return unread("a Canon raw photo");
    return other({"not a picture: an ISO media file of brand '", fourCharacters(f, 8), "' (a video or sound)"});
}

// A TGA (Truevision) picture, which has no magic number of its own: a
// header whose colour map, kind, size and depth are all ones TGA has.
bool isTga(ByteView f) {
    if (f.size() < 18) return false;
    const unsigned mapType = f[1], kind = f[2], depth = f[16];
    const bool mapped = kind == 1 || kind == 9, rgb = kind == 2 || kind == 10, grey = kind == 3 || kind == 11;
    if (!mapped && !rgb && !grey) return false;
    if (mapped ? mapType != 1 : mapType > 1) return false;
    if (mapType == 0 && (f[3] | f[4] | f[5] | f[6] | f[7])) return false;
    if (mapType == 1 && f[7] != 15 && f[7] != 16 && f[7] != 24 && f[7] != 32) return false;
    if ((f[12] | f[13]) == 0 || (f[14] | f[15]) == 0 || (f[17] & 0xC0)) return false;
    return mapped || grey ? depth == 8 || (grey && depth == 16)
                          : depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

std::string firstBytes(ByteView f) {
    std::string out = "not a picture: it begins";
    for (size_t i = 0; i < std::min<size_t>(f.size(), 8); ++i) out += ' ' + formats::hexByte(f[i]);
    return out;
}

}   // namespace

std::string_view formatName(PictureFormat format) {
    static constexpr std::string_view names[] = {"PNG", "JPEG", "GIF", "BMP", "PCX", "WebP", "AVIF", "HEIC", ""};
    return names[static_cast<size_t>(format)];
}

PictureKind identifyPicture(ByteView f) {
    if (f.empty()) return other({"not a picture: an empty file"});
    if (startsWith(f, "\x89PNG\r\n\x1A\n")) {
        // Its header chunk stands first (when the file is too short to
        // hold it, the PNG is a truncated one).
        if (f.size() >= 33 && !startsWith(f, "\0\0\0\x0DIHDR"sv, 8))
            return other({"not a picture: a PNG without its header chunk"});
        return {PictureFormat::png, {}};
    }
    if (f[0] == 0xFF) {   // a JPEG's start marker, after any fill bytes
        const auto start = std::find_if(f.begin(), f.end(), [](uint8_t b) { return b != 0xFF; });
        if (start != f.end() && *start == 0xD8 && start - f.begin() < 64) return {PictureFormat::jpeg, {}};
    }
    if (startsWith(f, "GIF87a") || startsWith(f, "GIF89a")) return {PictureFormat::gif, {}};
    if (startsWith(f, "BM") && f.size() >= 18) return {PictureFormat::bmp, {}};
    if (f.size() >= 4 && f[0] == 0x0A && f[1] <= 5 && f[2] == 1) return {PictureFormat::pcx, {}};
    if (startsWith(f, "RIFF") && startsWith(f, "WEBP", 8)) return {PictureFormat::webp, {}};
    if (f.size() >= 12 && startsWith(f, "ftyp", 4)) return isoMedia(f);

    struct Named {
        std::string_view magic;
        size_t at;
        const char* what;
        bool picture;   // a picture of a kind not read, or not a picture at all
    };
    static constexpr Named named[] = {
        {"II*\0\x10\0\0\0CR"sv, 0, "a Canon raw photo", true},
        {"IIRO"sv, 0, "an Olympus raw photo", true},
        {"IIU\0"sv, 0, "a Panasonic raw photo", true},
        {"II*\0"sv, 0, "a TIFF picture", true},
        {"MM\0*"sv, 0, "a TIFF picture", true},
        {"II+\0"sv, 0, "a BigTIFF picture", true},
        {"MM\0+"sv, 0, "a BigTIFF picture", true},
        {"\xFF\x0A"sv, 0, "a JPEG XL picture", true},
        {"\0\0\0\x0CJXL "sv, 0, "a JPEG XL picture", true},
        {"\0\0\0\x0CjP  "sv, 0, "a JPEG 2000 picture", true},
        {"\xFF\x4F\xFF\x51"sv, 0, "a JPEG 2000 picture", true},
        {"8BPS"sv, 0, "a Photoshop document", true},
        {"gimp xcf"sv, 0, "a GIMP picture", true},
        {"qoif"sv, 0, "a QOI picture", true},
        {"v/1\x01"sv, 0, "an OpenEXR picture", true},
        {"#?RADIANCE"sv, 0, "a Radiance HDR picture", true},
        {"#?RGBE"sv, 0, "a Radiance HDR picture", true},
        {"DDS "sv, 0, "a DirectDraw surface", true},
        {"farbfeld"sv, 0, "a farbfeld picture", true},
        {"FUJIFILMCCD-RAW"sv, 0, "a Fujifilm raw photo", true},
        {"BA"sv, 0, "an OS/2 bitmap array", true},
        {"\x8AMNG\r\n\x1A\n"sv, 0, "an MNG animation", true},
        {"\x8BJNG\r\n\x1A\n"sv, 0, "a JNG picture", true},
        {"\x59\xA6\x6A\x95"sv, 0, "a Sun raster picture", true},
        {"\x01\xDA"sv, 0, "an SGI picture", true},
        {"icns"sv, 0, "a macOS icon", true},
        {"\xABKTX"sv, 0, "a KTX texture", true},
        {"BPG\xFB"sv, 0, "a BPG picture", true},
        {"FLIF"sv, 0, "a FLIF picture", true},
        {"SDPX"sv, 0, "a DPX picture", true},
        {"XPDS"sv, 0, "a DPX picture", true},
        {"\x80\x2A\x5F\xD7"sv, 0, "a Cineon picture", true},
        {"SIMPLE  ="sv, 0, "a FITS picture", true},
        {"PF\n"sv, 0, "a PFM picture", true},
        {"Pf\n"sv, 0, "a PFM picture", true},
        {"/* XPM */"sv, 0, "an XPM picture", true},
        {"\xD7\xCD\xC6\x9A"sv, 0, "a Windows metafile", true},
        {"AT&TFORM"sv, 0, "a DjVu document", false},
        {"\xC5\xD0\xD3\xC6"sv, 0, "a PostScript document", false},
        {"%PDF"sv, 0, "a PDF document", false},
        {"%!PS"sv, 0, "a PostScript document", false},
        {"\177ELF"sv, 0, "an ELF program", false},
        {"PK\x03\x04"sv, 0, "a ZIP archive", false},
        {"\x1F\x8B"sv, 0, "a gzip file", false},
        {"BZh"sv, 0, "a bzip2 file", false},
        {"\3757zXZ\0"sv, 0, "an xz file", false},
        {"7z\xBC\xAF\x27\x1C"sv, 0, "a 7-Zip archive", false},
        {"\x28\xB5\x2F\xFD"sv, 0, "a Zstandard file", false},
        {"ustar"sv, 257, "a tar archive", false},
        {"OggS"sv, 0, "an Ogg file (a sound or video)", false},
        {"fLaC"sv, 0, "a FLAC sound", false},
        {"ID3"sv, 0, "an MP3 sound", false},
        {"\x1A\x45\xDF\xA3"sv, 0, "a Matroska or WebM video", false},
        {"SQLite format 3"sv, 0, "an SQLite database", false},
    };
    for (const Named& n : named) {
        if (!startsWith(f, n.magic, n.at)) continue;
        return n.picture ? unread(n.what) : other({"not a picture: ", n.what});
    }
    if (startsWith(f, "RIFF") && f.size() >= 12)
        return other({"not a picture: a RIFF file of type '", fourCharacters(f, 8), "'"});
    if (startsWith(f, "MZ")) return other({"not a picture: a DOS or Windows executable"});
    // An icon or cursor directory holds at least one picture; a TGA's
    // header may begin with the same four bytes and a count of none.
    if ((startsWith(f, "\0\0\x01\0"sv) || startsWith(f, "\0\0\x02\0"sv)) && f.size() >= 6 && (f[4] | f[5]))
        return unread(f[2] == 1 ? "a Windows icon" : "a Windows cursor");
    if (isTga(f)) return unread("a TGA picture");
    // Netpbm: P1..P7, then white space.
    if (f.size() >= 3 && f[0] == 'P' && f[1] >= '1' && f[1] <= '7' &&
        (f[2] == ' ' || f[2] == '\n' || f[2] == '\r' || f[2] == '\t'))
        return unread("a Netpbm picture");
    if (isText(f)) return isSvg(f) ? unread("an SVG drawing") : other({"not a picture: a text file"});
    return {PictureFormat::other, firstBytes(f)};
}

}   // namespace maker
