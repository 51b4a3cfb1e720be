#include "tools/make/preview.h"

#include <memory>

#include "formats/error.h"
#include "formats/gif.h"
#include "formats/png.h"
#include "platform/host/first_key_check.h"
#include "platform/host/launch.h"
#include "screen/screen_image.h"
#include "tools/common/cli.h"

namespace preview {

namespace {

constexpr int previewWidth = 640, previewHeight = 480;
constexpr vpc::Picoseconds second = 1'000'000'000'000;
constexpr vpc::Picoseconds animationPs = 3 * second;
constexpr vpc::Picoseconds stillAtPs = 1 * second;

// The refreshes from the first look for a key on: the picture is complete
// then. With `gif`, each goes into it; else the frame one second on is kept.
class Recorder : public vpc::Monitor {
public:
    explicit Recorder(formats::AnimationEncoder* gif) : gif_(gif) {}

    void present(const vpc::Refresh& refresh) override {
        // Only refreshes begun after it: one under way then shows rows drawn before the decode ended.
        if (!firstCheck_.snapshot() || refresh.startPs < firstCheck_.snapshot()->atPs || finished_) return;
        if (!started_) {
            started_ = true;
            firstPs_ = refresh.startPs;
        }
        const vpc::Picoseconds at = refresh.startPs - firstPs_;
        vpc::renderRefresh(refresh, frame_);
        if (gif_) {
            gif_->add(frame_, at);
            lastPs_ = at;
        }
        if (at >= (gif_ ? animationPs : stillAtPs)) finished_ = true;
    }
    void poll(vpc::VirtualPc& pc) override {
        if (finished_) pc.requestBreak();
    }
    bool finished() const { return finished_; }
    const formats::Image& frame() const { return frame_; }
    vpc::Picoseconds lastPs() const { return lastPs_; }
    vpc::FirstKeyCheck& firstCheck() { return firstCheck_; }

private:
    // Not owned, and null for a PNG, so it may be used only when animated_ is set.
    formats::AnimationEncoder* gif_;
    vpc::FirstKeyCheck firstCheck_{vpc::FirstKeyCheck::Then::goOn};
    bool started_ = false, finished_ = false;
    vpc::Picoseconds firstPs_ = 0, lastPs_ = 0;
    formats::Image frame_{previewWidth, previewHeight, formats::Image::rgb};
};

}   // namespace

void writePreview(formats::AtomicFile& out, const formats::PackedFile& program) {
    const std::string& path = out.target();
    std::unique_ptr<formats::AnimationEncoder> gif;
    if (cli::pictureFormatOf(path) == cli::PictureFormat::gif)
        gif = formats::makeGifEncoder(out.stream(), path, previewWidth, previewHeight);
    Recorder recorder(gif.get());
    vpc::VirtualPc pc;
    pc.setMonitor(&recorder);
    pc.setObserver(&recorder.firstCheck());
    // The made program, with the constants the packer wrote into it.
    torpak::loadProgram(pc, std::make_shared<const formats::Bytes>(program.bytes), program.buildConstants);
    const vpc::ProcessEnd end = torpak::launch(pc, program.buildConstants);
    if (!recorder.finished())
        throw formats::Refusal(formats::escapedName(path) + ": the program ended with code " +
                               std::to_string(end.returnCode) + " before the preview was complete");
    if (gif)
        gif->finish(recorder.lastPs() + second / 70);
    else
        out.write(formats::encodePng(recorder.frame(), {}, path));
}

}   // namespace preview
