/*
 * Adapts the GIF and WebP encoders to the capture's AnimationWriter. Both factories build the same
 * writer and differ only in the encoder function they hand it. Frames pass through add to the
 * encoder, which was given the output file's stream; finish ends the animation and then commits
 * the file.
 */
#include "tools/capture/animation.h"

#include "tools/capture/error.h"
#include "tools/capture/output_file.h"
#include "formats/error.h"
#include "formats/gif.h"
#include "formats/webp.h"

namespace capture {

namespace {

using Encoder = std::unique_ptr<formats::AnimationEncoder>;
using MakeEncoder = Encoder (*)(std::FILE*, const std::string&, int, int);

// Calls `f`, giving a format's failure as the capture's.
template <typename F>
auto asCaptureError(F&& f) {
    try {
        return f();
    } catch (const formats::FormatError& e) {
        throw CaptureError(e.what());
    }
}

class EncodingWriter : public AnimationWriter {
public:
    // file_ is declared before encoder_, so its stream exists when the encoder is made and
    // outlives it on destruction.
    EncodingWriter(const std::filesystem::path& path, int width, int height, MakeEncoder make)
        : file_(path), encoder_(asCaptureError([&] { return make(file_.stream(), path.string(), width, height); })) {}

    void add(const formats::Image& image, vpc::Picoseconds atPs) override {
        asCaptureError([&] { encoder_->add(image, atPs); });
    }
    void finish(vpc::Picoseconds endPs) override {
        asCaptureError([&] { encoder_->finish(endPs); });
        // Reached only if the encoder finished without throwing, so a failed animation is never
        // committed.
        file_.commit();
    }
    uint64_t framesWritten() const override { return encoder_->framesWritten(); }
    std::string caveat() const override { return encoder_->caveat(); }

private:
    OutputFile file_;
    Encoder encoder_;
};

}   // namespace

std::unique_ptr<AnimationWriter> makeGifWriter(const std::filesystem::path& path, int width, int height) {
    return std::make_unique<EncodingWriter>(path, width, height, formats::makeGifEncoder);
}

std::unique_ptr<AnimationWriter> makeWebpWriter(const std::filesystem::path& path, int width, int height) {
    return std::make_unique<EncodingWriter>(path, width, height, formats::makeWebpEncoder);
}

}   // namespace capture
