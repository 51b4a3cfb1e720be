// One run of the program on a free-running virtual PC, and the pictures the
// monitor showed during it, each with the stretch of virtual time in which
// it is the picture on the screen.
//
// "The picture at time t" is the first one whose scan-out ends after t: the
// refresh in progress at t, or, when none is (the beam restarting after a
// mode set), the next one to complete. Every t belongs to exactly one.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/program.h"
#include "platform/host/virtual_pc.h"
#include "screen/screen_image.h"
#include "tools/capture/key_names.h"

namespace capture {

using vpc::Picoseconds;

struct Picture {
    enum class Kind { refresh, text };
    Kind kind = Kind::refresh;
    uint64_t number = 0;       // refreshes since power-on (graphics and text alike)
    Picoseconds startPs = 0;   // the beam scanned it over [startPs, endPs)
    Picoseconds endPs = 0;
    Picoseconds fromPs = 0;                  // it is the picture at t for fromPs <= t < endPs
    const vpc::Refresh* refresh = nullptr;   // Kind::refresh
    const vpc::TextScreen* text = nullptr;   // Kind::text

    // The picture at out's size (see renderRefresh and renderText).
    void render(formats::Image& out) const;
};

// Takes the pictures in order; take() returns false once it needs no more,
// and the run is then broken off.
class PictureSink {
public:
    virtual ~PictureSink() = default;
    virtual bool take(const Picture&) = 0;
    // The program terminated by itself at atPs (after a key).
    virtual void programEnded(Picoseconds /*atPs*/) {}
};

// A key the capture presses at its time, through the machine's keyboard;
// without one, a keystroke word stored into the buffer as it is.
struct Keystroke {
    Picoseconds atPs = 0;
    uint16_t keystroke = 0;   // scan code << 8 | ASCII: what the key buffers, or the word; 0 for none
    std::optional<NamedKey> key{};
    std::string name{};   // as given, for messages
};

struct SessionOptions {
    pc::BuildConstants layout;   // the constants the program runs with
    std::vector<Keystroke> keys;
    std::function<void(Picoseconds)> progress{};               // at every refresh end
    const volatile std::sig_atomic_t* interrupted = nullptr;   // set by a signal: stop soon
};

struct SessionResult {
    vpc::ProcessEnd end;
    bool programEnded = false;   // it terminated by itself, not broken off by the capture
    bool interrupted = false;
};

// Runs the program on `pc`, a fresh free-running machine with the program's
// file loaded (torpak::loadProgram), until the sink has what it needs. After
// the program has ended, the text screen it left goes on being shown, one
// picture a refresh, for as long as the sink takes them.
SessionResult runSession(vpc::VirtualPc& pc, const SessionOptions& options, PictureSink& sink);

// --- sinks for the usual questions ------------------------------------------

// The picture at one time, rendered at width x height.
class SnapshotSink : public PictureSink {
public:
    SnapshotSink(Picoseconds atPs, int width, int height) : atPs_(atPs), image_(width, height, formats::Image::rgb) {}
    bool take(const Picture&) override;
    bool complete() const { return complete_; }
    const formats::Image& image() const { return image_; }
    uint64_t refreshNumber() const { return number_; }

private:
    Picoseconds atPs_;
    formats::Image image_;
    uint64_t number_ = 0;
    bool complete_ = false;
};

// The stretch [from, to) of the run. Without `to`, it ends `hold` after
// the program does (at least just after `from`); or, when the program has
// not ended by `bound`, where the first picture from `bound` on begins.
struct Stretch {
    Picoseconds from = 0;
    std::optional<Picoseconds> to{};
    Picoseconds hold = 0;
    std::optional<Picoseconds> bound{};
};

// A sink for a stretch of the run.
class StretchBound : public PictureSink {
public:
    void programEnded(Picoseconds atPs) override;
    // Where the stretch ends, once that is known.
    std::optional<Picoseconds> to() const { return stretch_.to; }
    bool stoppedAtBound() const { return stoppedAtBound_; }

protected:
    explicit StretchBound(const Stretch& stretch) : stretch_(stretch) {}
    // Whether the stretch has ended by the time `p` begins; at its bound it ends there.
    bool endedBefore(const Picture& p);
    Stretch stretch_;
    bool stoppedAtBound_ = false;
};

// Every picture that is the one at some t in the stretch, with the part of
// the stretch it covers.
class StretchSink : public StretchBound {
public:
    using Visit = std::function<void(const Picture&, Picoseconds shownFrom, Picoseconds shownTo)>;
    StretchSink(const Stretch& stretch, Visit visit);
    bool take(const Picture&) override;

private:
    Visit visit_;
};

// The picture at from, from + period, from + 2 period, ... in the stretch.
class SampleSink : public StretchBound {
public:
    using Visit = std::function<void(const Picture&, Picoseconds at)>;
    SampleSink(const Stretch& stretch, double periodPs, Visit visit);
    bool take(const Picture&) override;

private:
    Picoseconds sampleTime() const;
    double periodPs_;
    uint64_t next_ = 0;
    Visit visit_;
};

}   // namespace capture
