/*
 * Assembles PCX files around a given stream, taking the header and the line code from the
 * program's own encoder.
 */
#include "tests/pack/pictures.h"

namespace packtest {

formats::Bytes pcxHeader() {
    formats::PicturePixels blank{};
    const formats::Bytes whole = formats::encodePcx(blank, formats::Palette8{});
    return formats::Bytes(whole.begin(), whole.begin() + formats::pcxHeaderBytes);
}

formats::Bytes plainLines(int lines, uint8_t index) {
    const std::vector<uint8_t> line(pc::screenWidth, index);
    formats::Bytes out;
    // Each line is encoded apart, so no run crosses a line end: 320 equal pixels make six two-byte
    // runs, 12 bytes.
    for (int i = 0; i < lines; ++i) formats::encodeLine(line.data(), pc::screenWidth, out);
    return out;
}

formats::Bytes pcxFile(const formats::Bytes& stream) {
    formats::Bytes file = pcxHeader();
    // The stream goes in unchecked, so a test can pass one that is too long.
    file.insert(file.end(), stream.begin(), stream.end());
    file.push_back(formats::pcxTrailerMarker);
    file.resize(file.size() + 768, 0x55);
    return file;
}

}   // namespace packtest
