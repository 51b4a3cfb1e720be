/*
 * Writes captured frames to an animated GIF or WebP file. Both factories return the same writer
 * and differ in the encoder function they hand it. Frames pass through the encoder into the stream
 * of an AtomicFile, and after each step the stream's growth is charged to the size limit in
 * Outputs, which must outlive the writer. finish comes last, as it commits the file.
 */
#include "tools/capture/animation.h"

#include <cstdio>

#include "formats/gif.h"
#include "formats/webp.h"
#include "tools/capture/output_file.h"

namespace capture {

namespace {

using Encoder = std::unique_ptr<formats::AnimationEncoder>;
using MakeEncoder = Encoder (*)(std::FILE*, const std::string&, int, int);

class EncodingWriter : public AnimationWriter {
public:
    EncodingWriter(const std::filesystem::path& path, int width, int height, MakeEncoder make, Outputs& outputs)
        : file_(path.string(), outputs.write),
          encoder_(make(file_.stream(), path.string(), width, height)),
          limit_(outputs.limit) {}

    void add(const formats::Image& image, vpc::Picoseconds atPs) override {
        encoder_->add(image, atPs);
        count();
    }
    void finish(vpc::Picoseconds endPs) override {
        encoder_->finish(endPs);
        // The encoder's closing bytes are charged before the commit.
        count();
        file_.commit();
    }
    uint64_t framesWritten() const override { return encoder_->framesWritten(); }
    std::string caveat() const override { return encoder_->caveat(); }

private:
    // The bytes the encoder has written so far, buffered ones included, against the limit.
    void count() {
        const long at = std::ftell(file_.stream());
        // ftell gives -1 on failure. A position not past the last one charges nothing; going from
        // 1000 to 1500 charges 500.
        if (at < 0 || static_cast<uint64_t>(at) <= counted_) return;
        limit_.charge(file_.target(), static_cast<uint64_t>(at) - counted_);
        counted_ = static_cast<uint64_t>(at);
    }

    // Must stay declared before encoder_, which is built on its stream and destroyed first.
    formats::AtomicFile file_;
    Encoder encoder_;
    SizeLimit& limit_;
    uint64_t counted_ = 0;
};

}   // namespace

std::unique_ptr<AnimationWriter> makeGifWriter(const std::filesystem::path& path, int width, int height,
                                               Outputs& outputs) {
    return std::make_unique<EncodingWriter>(path, width, height, formats::makeGifEncoder, outputs);
}

std::unique_ptr<AnimationWriter> makeWebpWriter(const std::filesystem::path& path, int width, int height,
                                                Outputs& outputs) {
    return std::make_unique<EncodingWriter>(path, width, height, formats::makeWebpEncoder, outputs);
}

}   // namespace capture
