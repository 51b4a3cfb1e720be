#include "tools/capture/session.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/host/launch.h"

namespace capture {

namespace {

// Hands the refreshes to the sink as the machine presents them, graphics and
// text alike, each with the stretch of time in which it is the one shown.
class CaptureMonitor : public vpc::Monitor {
public:
    CaptureMonitor(const SessionOptions& options, PictureSink& sink) : options_(options), sink_(sink) {}

    void present(const vpc::Refresh& refresh) override {
        hand({.kind = Picture::Kind::refresh,
              .number = refresh.number,
              .startPs = refresh.startPs,
              .refresh = &refresh});
    }

    void presentText(const vpc::TextRefresh& text) override {
        hand({.kind = Picture::Kind::text, .number = text.number, .startPs = text.startPs, .text = &text.screen});
    }

    void poll(vpc::VirtualPc& pc) override {
        if (options_.progress) options_.progress(pc.now());
        if (options_.interrupted && *options_.interrupted) interrupted_ = true;
        if (done_ || interrupted_) pc.requestBreak();
    }

    bool interrupted() const { return interrupted_; }
    bool brokeOff() const { return done_ || interrupted_; }   // the capture broke the run off
    uint64_t pictures() const { return pictures_; }

private:
    void hand(Picture p) {
        if (done_) return;
        p.endPs = p.startPs + vpc::refreshTimePs;
        p.fromPs = lastEndPs_;
        lastEndPs_ = p.endPs;
        ++pictures_;
        if (!sink_.take(p)) done_ = true;
    }

    const SessionOptions& options_;
    PictureSink& sink_;
    Picoseconds lastEndPs_ = 0;
    uint64_t pictures_ = 0;
    bool done_ = false;
    bool interrupted_ = false;
};

}   // namespace

void Picture::render(formats::Image& out) const {
    if (kind == Kind::refresh)
        renderRefresh(*refresh, out);
    else
        renderText(*text, out);
}

SessionResult runSession(vpc::VirtualPc& pc, const SessionOptions& options, PictureSink& sink) {
    for (const Keystroke& k : options.keys) {
        if (!k.key) {
            pc.scheduleKeystroke(k.atPs, k.keystroke);
            continue;
        }
        for (const auto& [key, down] : keyEvents(*k.key)) pc.scheduleKey(k.atPs, key, down);
    }
    CaptureMonitor monitor(options, sink);
    pc.setMonitor(&monitor);

    SessionResult result;
    result.end = torpak::launch(pc, options.layout);
    // A break of the keys (Ctrl+C) ends the program as DOS does; the capture's own does not.
    result.programEnded = !result.end.broken || !monitor.brokeOff();
    result.standardOutput = pc.standardOutput();
    if (result.programEnded) {
        sink.programEnded(result.end.atPs);
        // The screen stays as the program left it, presented as long as the sink takes it.
        pc.idle();
    }
    result.interrupted = monitor.interrupted();
    result.pictures = monitor.pictures();
    return result;
}

// --- sinks -------------------------------------------------------------------

SnapshotSink::SnapshotSink(std::vector<Picoseconds> times, int width, int height)
    : times_(std::move(times)),
      order_(times_.size()),
      remaining_(times_.size()),
      images_(times_.size(), formats::Image(width, height, formats::Image::rgb)),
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

void StretchBound::programEnded(Picoseconds atPs) {
    if (!to_) to_ = std::max(atPs + hold_, from_ + 1);
}

StretchSink::StretchSink(Picoseconds from, std::optional<Picoseconds> to, Picoseconds hold, Visit visit)
    : StretchBound(from, to, hold), visit_(std::move(visit)) {}

bool StretchSink::take(const Picture& p) {
    if (p.endPs <= from_) return true;
    if (to_ && p.fromPs >= *to_) return false;
    const Picoseconds shownTo = to_ ? std::min(p.endPs, *to_) : p.endPs;
    visit_(p, std::max(p.fromPs, from_), shownTo);
    return !(to_ && p.endPs >= *to_);
}

SampleSink::SampleSink(Picoseconds from, std::optional<Picoseconds> to, Picoseconds hold, double periodPs, Visit visit)
    : StretchBound(from, to, hold), periodPs_(periodPs), visit_(std::move(visit)) {}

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

}   // namespace capture
