// The capture's output files, written through formats::AtomicFile: a file
// appears under its name only once it is complete, never over the
// capture's input or anything that is not a regular file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "formats/animation.h"
#include "formats/files.h"
#include "screen/screen_image.h"

namespace capture {

// "500M", "2G", "1500k", "123456" (bytes; k, M, G and T count in thousands):
// 1 byte to 1000 terabytes. Throws usageError for --max-size.
uint64_t parseSize(const std::string& text);
// "1 GB", "1,500,000 bytes": a size as messages show it.
std::string formatSize(uint64_t bytes);

// What the outputs of one capture may hold together (--max-size): their
// bytes are counted as they are written, and past the limit the capture
// stops, its files not written.
class SizeLimit {
public:
    explicit SizeLimit(uint64_t maxBytes = UINT64_MAX) : maxBytes_(maxBytes) {}
    // Counts `bytes` more, going to `target`; refuses the output (status 1)
    // naming it and the limit once the outputs would hold more.
    void charge(const std::filesystem::path& target, uint64_t bytes);
    // With `done` (0..1) of the output's stretch behind, `doneSeconds` of the
    // PC's time: refuses as charge() does, early, once the rate so far would
    // end at more than twice the limit. Only after half a minute of it: the
    // first seconds draw the picture, at a rate of their own.
    void foresee(double done, double doneSeconds);

private:
    [[noreturn]] void refuse(const std::string& what) const;
    uint64_t maxBytes_;
    uint64_t total_ = 0;
    std::filesystem::path lastTarget_;
};

// What every output of one capture is written with: mode 0666 less the
// umask, never over INPUT (write.inputs), and the limit they share.
struct Outputs {
    formats::WriteOptions write{.mode = 0666};
    SizeLimit limit;
};

// The image as a PNG (formats::encodePng: indexed when it has at most 256
// colours, else RGB; exact either way), written whole or not at all; its
// bytes count against the limit before anything is written.
void writePng(const std::filesystem::path& path, const formats::Image& image, Outputs& outputs);

// An animation, GIF or lossless WebP by the name's extension (formats/gif.h:
// delays in hundredths of a second, 256 colours a frame; formats/webp.h:
// delays in milliseconds, every colour exact), encoded as the frames come,
// its bytes counted against the limit as they are written, and under its
// name only once it is finished.
class AnimationFile {
public:
    AnimationFile(const std::filesystem::path& path, int width, int height, Outputs& outputs);
    // formats::AnimationEncoder::add: `image` is on the screen from `atPs` on.
    void add(const formats::Image& image, formats::Picoseconds atPs);
    // The last frame lasts until endPs; then the file appears under its name.
    void finish(formats::Picoseconds endPs);
    const formats::AnimationEncoder& encoder() const { return *encoder_; }

private:
    // The bytes the encoder has written so far, buffered ones included, against the limit.
    void count();

    formats::AtomicFile file_;
    std::unique_ptr<formats::AnimationEncoder> encoder_;
    SizeLimit& limit_;
    uint64_t counted_ = 0;
};

}   // namespace capture
