#include "tests/pack/pictures.h"

#include "tools/picture/pcx_writer.h"

namespace packtest {

pack::Bytes pcxHeader() {
    pack::PicturePixels blank{};
    const pack::Bytes whole = picture::encodePcx(blank, picture::Palette8{});
    return pack::Bytes(whole.begin(), whole.begin() + pack::pcxHeaderBytes);
}

pack::Bytes plainLines(int lines, uint8_t index) {
    const std::vector<uint8_t> line(pack::pictureWidth, index);
    pack::Bytes out;
    for (int i = 0; i < lines; ++i) picture::encodeLine(line.data(), pack::pictureWidth, out);
    return out;
}

pack::Bytes pcxFile(const pack::Bytes& stream) {
    pack::Bytes file = pcxHeader();
    file.insert(file.end(), stream.begin(), stream.end());
    file.push_back(pack::pcxTrailerMarker);
    file.resize(file.size() + 768, 0x55);
    return file;
}

}   // namespace packtest
