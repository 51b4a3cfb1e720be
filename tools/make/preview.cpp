#include "tools/make/preview.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "core/program.h"
#include "formats/error.h"
#include "formats/gif.h"
#include "formats/pcx.h"
#include "formats/png.h"
#include "picture/picture.h"
#include "platform/host/first_key_check.h"
#include "screen/screen_image.h"
#include "platform/host/virtual_pc.h"

namespace preview {

namespace {

constexpr int previewWidth = 640, previewHeight = 480;
constexpr vpc::Picoseconds second = 1'000'000'000'000;
constexpr vpc::Picoseconds animationPs = 3 * second;
constexpr vpc::Picoseconds stillAtPs = 1 * second;

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The refreshes from the first look for a key on: the picture is complete then.
class Recorder : public vpc::Monitor {
public:
    Recorder(bool animated, formats::AnimationEncoder* gif) : animated_(animated), gif_(gif) {}

    void present(const vpc::Refresh& refresh) override {
        if (!firstCheck_.snapshot() || finished_) return;
        if (!started_) {
            started_ = true;
            firstPs_ = refresh.startPs;
        }
        const vpc::Picoseconds at = refresh.startPs - firstPs_;
        vpc::renderRefresh(refresh, frame_);
        if (animated_) {
            gif_->add({frame_.width, frame_.height, frame_.rgb.data()}, at);
            lastPs_ = at;
        }
        if (at >= (animated_ ? animationPs : stillAtPs)) finished_ = true;
    }
    void poll(vpc::VirtualPc& pc) override {
        if (finished_) pc.requestBreak();
    }
    bool finished() const { return finished_; }
    const vpc::Image& frame() const { return frame_; }
    vpc::Picoseconds lastPs() const { return lastPs_; }
    vpc::FirstKeyCheck& firstCheck() { return firstCheck_; }

private:
    bool animated_;
    formats::AnimationEncoder* gif_;
    vpc::FirstKeyCheck firstCheck_{vpc::FirstKeyCheck::Then::goOn};
    bool started_ = false, finished_ = false;
    vpc::Picoseconds firstPs_ = 0, lastPs_ = 0;
    vpc::Image frame_{previewWidth, previewHeight};
};

// A private folder in which the picture stands under the name the program
// opens itself by; its own offset and length make the build constants.
class PictureFolder {
public:
    explicit PictureFolder(formats::ByteView pcx) {
        std::string pattern = (std::filesystem::temp_directory_path() / "torpak-make.XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw formats::FormatError("cannot make a folder for the preview run");
        dir_ = pattern;
        formats::writeFileAtomically((dir_ / "torpak!.exe").string(), pcx, {});
    }
    ~PictureFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}   // namespace

bool previewNameAllowed(const std::string& path) {
    return endsWith(path, ".gif") || endsWith(path, ".png");
}

void writePreview(const std::string& path, formats::ByteView pcx, const formats::WriteOptions& write) {
    const formats::PcxLayout layout = formats::checkPicture(pcx);
    if (!layout.ok) throw formats::FormatError("the preview's picture: " + layout.problem);
    const bool animated = endsWith(path, ".gif");
    const PictureFolder folder(pcx);

    formats::AtomicFile out(path, write);
    std::unique_ptr<formats::AnimationEncoder> gif;
    if (animated) gif = formats::makeGifEncoder(out.stream(), path, previewWidth, previewHeight);
    Recorder recorder(animated, gif.get());
    vpc::VirtualPc pc;
    pc.setMonitor(&recorder);
    pc.setObserver(&recorder.firstCheck());
    pc.setCurrentDirectory(folder.dir());
    // This process runs the program once, with the picture file's own constants.
    pictureOffset = static_cast<uint32_t>(layout.compressedOffset);
    decodeBudget = static_cast<int16_t>(layout.compressedBytes - 1);
    const vpc::ProcessEnd end = pc.run(programEntry);
    if (!recorder.finished())
        throw formats::FormatError(path + ": the program ended with code " + std::to_string(end.returnCode) +
                                   " before the preview was complete");
    if (animated) {
        gif->finish(recorder.lastPs() + second / 70);
    } else {
        const vpc::Image& f = recorder.frame();
        out.write(formats::encodePng({f.width, f.height, f.rgb.data()}, {}, path));
    }
    out.commit();
}

}   // namespace preview
