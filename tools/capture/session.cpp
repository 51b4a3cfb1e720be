/*
 * Runs the program on the virtual PC and hands the refreshes it presents to a sink until the sink
 * has enough. runSession() schedules the keys, installs the CaptureMonitor and launches; the
 * monitor wraps each refresh in a Picture that begins where the previous one ended. Once take()
 * returns false, the next poll() asks the machine to break off. The sinks choose from that gapless
 * row of pictures: the one at a given time, those in a stretch, or evenly spaced samples.
 */
#include "tools/capture/session.h"

#include <algorithm>
#include <cmath>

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
        // Latched here, so the result still reports the interruption after the run.
        if (options_.interrupted && *options_.interrupted) interrupted_ = true;
        if (done_ || interrupted_) pc.requestBreak();
    }

    bool interrupted() const { return interrupted_; }
    bool brokeOff() const { return done_ || interrupted_; }   // the capture broke the run off

private:
    void hand(Picture p) {
        // Refreshes may still arrive between the sink's last take() and the break; they are
        // dropped.
        if (done_) return;
        p.endPs = p.startPs + vpc::refreshTimePs;
        // Starting at the previous end closes gaps: if one refresh ends at 90 and the next starts
        // at 100, time 95 belongs to the second.
        p.fromPs = lastEndPs_;
        lastEndPs_ = p.endPs;
        if (!sink_.take(p)) done_ = true;
    }

    const SessionOptions& options_;
    PictureSink& sink_;
    Picoseconds lastEndPs_ = 0;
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
    if (result.programEnded) {
        // Must come before idle(): a stretch without an end gets it here, and that end is what
        // lets its sink stop the idling.
        sink.programEnded(result.end.atPs);
        // The screen stays as the program left it, presented as long as the sink takes it.
        pc.idle();
    }
    result.interrupted = monitor.interrupted();
    return result;
}

// --- sinks -------------------------------------------------------------------

bool SnapshotSink::take(const Picture& p) {
    // An end is exclusive: with refreshes ending at 100 and 200, time 100 takes the second.
    if (atPs_ >= p.endPs) return true;
    p.render(image_);
    number_ = p.number;
    complete_ = true;
    return false;
}

void StretchBound::programEnded(Picoseconds atPs) {
    // The from + 1 keeps the stretch from being empty: from 500, an end at 300 and a hold of 100
    // give 501, not 400.
    if (!stretch_.to) stretch_.to = std::max(atPs + stretch_.hold, stretch_.from + 1);
}

bool StretchBound::endedBefore(const Picture& p) {
    if (!stretch_.to && stretch_.bound && p.fromPs >= *stretch_.bound) {
        stretch_.to = p.fromPs;
        stoppedAtBound_ = true;
    }
    return stretch_.to && p.fromPs >= *stretch_.to;
}

StretchSink::StretchSink(const Stretch& stretch, Visit visit) : StretchBound(stretch), visit_(std::move(visit)) {}

bool StretchSink::take(const Picture& p) {
    const Stretch& s = stretch_;
    if (endedBefore(p)) return false;
    if (p.endPs <= s.from) return true;
    visit_(p, std::max(p.fromPs, s.from), s.to ? std::min(p.endPs, *s.to) : p.endPs);
    // Stops with the picture that reaches the end, without waiting for another refresh.
    return !(s.to && p.endPs >= *s.to);
}

SampleSink::SampleSink(const Stretch& stretch, double periodPs, Visit visit)
    : StretchBound(stretch), periodPs_(periodPs), visit_(std::move(visit)) {}

Picoseconds SampleSink::sampleTime() const {
    // Multiplying from the start keeps rounding from piling up: a period of 33.4 gives 0, 33, 67,
    // 100, where adding a rounded 33 would reach 99.
    return stretch_.from + static_cast<Picoseconds>(std::llround(static_cast<double>(next_) * periodPs_));
}

bool SampleSink::take(const Picture& p) {
    if (endedBefore(p)) return false;
    const std::optional<Picoseconds>& to = stretch_.to;
    // One picture can serve several samples or none: from 0 with a period of 40, a first picture
    // ending at 100 is visited at 0, 40 and 80.
    for (Picoseconds t = sampleTime(); t < p.endPs; t = sampleTime()) {
        if (to && t >= *to) return false;
        visit_(p, t);
        ++next_;
    }
    return !(to && sampleTime() >= *to);
}

}   // namespace capture
