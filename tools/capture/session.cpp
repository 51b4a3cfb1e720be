#include "tools/capture/session.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/host/launch.h"
#include "platform/pc.h"

namespace capture {

namespace {

// The VGA blinks the cursor every 8 refreshes and blinking characters every 16.
constexpr uint64_t cursorBlinkRefreshes = 8;
constexpr uint64_t characterBlinkRefreshes = 16;

// Hands the refreshes to the sink as the beam finishes them, and stands in
// for the text-mode refreshes, which the virtual PC does not present.
class CaptureMonitor : public vpc::Monitor {
public:
    CaptureMonitor(vpc::VirtualPc& pc, const SessionOptions& options, PictureSink& sink)
        : pc_(pc), options_(options), sink_(sink) {}

    void present(const vpc::Refresh& refresh) override {
        Picture p;
        p.kind = Picture::Kind::refresh;
        p.number = refresh.number;
        p.startPs = refresh.startPs;
        p.endPs = refresh.startPs + vpc::refreshTimePs;
        p.refresh = &refresh;
        hand(p);
    }

    void modeSet(uint8_t) override {
        // The beam starts afresh once the BIOS has reprogrammed the CRTC.
        modeStartPs_ = pc_.now() + pc_.cost().setVideoModePs;
        refreshesInMode_ = 0;
    }

    void poll(vpc::VirtualPc& pc) override {
        // Called once for every refresh the beam finishes, in any mode.
        if (pc.videoMode() != videoMode13h)
            handText(pc);
        else
            ++refreshesInMode_;
        ++refreshNumber_;
        if (options_.progress) options_.progress(pc.now());
        if (options_.interrupted && *options_.interrupted) interrupted_ = true;
        if (done_ || interrupted_) pc.requestBreak();
    }

    // The text-mode refresh that has just ended, showing the text screen as it is.
    void handText(const vpc::VirtualPc& pc) {
        const uint64_t k = refreshesInMode_++;
        text_.cells = pc.textScreen();
        text_.cursorColumn = pc.cursor().first;
        text_.cursorRow = pc.cursor().second;
        text_.cursorShown = (k / cursorBlinkRefreshes) % 2 == 0;
        text_.blinkingShown = (k / characterBlinkRefreshes) % 2 == 0;
        Picture p;
        p.kind = Picture::Kind::text;
        p.startPs = modeStartPs_ + k * vpc::refreshTimePs;
        p.endPs = p.startPs + vpc::refreshTimePs;
        p.number = refreshNumber_;
        p.text = &text_;
        hand(p);
    }

    bool done() const { return done_; }
    bool interrupted() const { return interrupted_; }
    uint64_t pictures() const { return pictures_; }
    // A refresh after the program's end, which the virtual PC no longer runs.
    void handTextAfterEnd(const vpc::VirtualPc& pc) {
        handText(pc);
        ++refreshNumber_;
    }

private:
    void hand(Picture& p) {
        if (done_) return;
        p.fromPs = lastEndPs_;
        lastEndPs_ = p.endPs;
        ++pictures_;
        if (!sink_.take(p)) done_ = true;
    }

    vpc::VirtualPc& pc_;
    const SessionOptions& options_;
    PictureSink& sink_;
    vpc::TextScreen text_;
    Picoseconds modeStartPs_ = 0;   // the machine starts in text mode at time 0
    uint64_t refreshesInMode_ = 0;
    uint64_t refreshNumber_ = 0;   // of the refresh that ends at the next poll
    Picoseconds lastEndPs_ = 0;
    uint64_t pictures_ = 0;
    bool done_ = false;
    bool interrupted_ = false;
};

}   // namespace

void Picture::render(vpc::Image& out) const {
    if (kind == Kind::refresh)
        renderRefresh(*refresh, out);
    else
        renderText(*text, out);
}

SessionResult runSession(const ProgramFile& file, const SessionOptions& options, PictureSink& sink) {
    vpc::VirtualPc pc(options.cost);
    pc.setPacing(vpc::Pacing::freeRunning);
    pc.setCurrentDirectory(file.currentDirectory());
    for (const Keystroke& k : options.keys) pc.scheduleKeystroke(k.atPs, k.keystroke);
    CaptureMonitor monitor(pc, options, sink);
    pc.setMonitor(&monitor);

    SessionResult result;
    result.end = torpak::launch(pc, options.layout);
    result.programEnded = !result.end.broken;
    result.interrupted = monitor.interrupted();
    result.standardOutput = pc.standardOutput();
    if (result.programEnded) {
        sink.programEnded(result.end.atPs);
        // The screen stays as the program left it; the next refresh shows it.
        if (pc.videoMode() != videoMode13h) {
            while (!monitor.done()) {
                if (options.interrupted && *options.interrupted) {
                    result.interrupted = true;
                    break;
                }
                monitor.handTextAfterEnd(pc);
            }
        }
    }
    result.pictures = monitor.pictures();
    return result;
}

// --- sinks -------------------------------------------------------------------

SnapshotSink::SnapshotSink(std::vector<Picoseconds> times, int width, int height)
    : times_(std::move(times)),
      order_(times_.size()),
      remaining_(times_.size()),
      images_(times_.size(), vpc::Image(width, height)),
      numbers_(times_.size()),
      kinds_(times_.size()) {
    std::iota(order_.begin(), order_.end(), size_t{0});
    std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) { return times_[a] < times_[b]; });
}

bool SnapshotSink::take(const Picture& p) {
    bool rendered = false;
    size_t renderedInto = 0;
    while (next_ < order_.size() && times_[order_[next_]] < p.endPs) {
        const size_t i = order_[next_++];
        if (rendered) {
            images_[i] = images_[renderedInto];
        } else {
            p.render(images_[i]);
            rendered = true;
            renderedInto = i;
        }
        numbers_[i] = p.number;
        kinds_[i] = p.kind;
        --remaining_;
    }
    return remaining_ > 0;
}

StretchSink::StretchSink(Picoseconds from, std::optional<Picoseconds> to, Picoseconds hold, Visit visit)
    : from_(from), to_(to), hold_(hold), visit_(std::move(visit)) {}

bool StretchSink::take(const Picture& p) {
    if (p.endPs <= from_) return true;
    if (to_ && p.fromPs >= *to_) return false;
    const Picoseconds shownTo = to_ ? std::min(p.endPs, *to_) : p.endPs;
    visit_(p, std::max(p.fromPs, from_), shownTo);
    return !(to_ && p.endPs >= *to_);
}

void StretchSink::programEnded(Picoseconds atPs) {
    if (!to_) to_ = std::max(atPs + hold_, from_ + 1);
}

SampleSink::SampleSink(Picoseconds from, std::optional<Picoseconds> to, Picoseconds hold, double periodPs, Visit visit)
    : from_(from), to_(to), hold_(hold), periodPs_(periodPs), visit_(std::move(visit)) {}

Picoseconds SampleSink::sampleTime() const {
    return from_ + static_cast<Picoseconds>(std::llround(static_cast<double>(next_) * periodPs_));
}

bool SampleSink::take(const Picture& p) {
    for (Picoseconds t = sampleTime(); t < p.endPs; t = sampleTime()) {
        if (to_ && t >= *to_) return false;
        visit_(p, t);
        ++next_;
    }
    return !(to_ && sampleTime() >= *to_);
}

void SampleSink::programEnded(Picoseconds atPs) {
    if (!to_) to_ = std::max(atPs + hold_, from_ + 1);
}

}   // namespace capture
