// Which picture the capture calls "the picture at t", and what it shows
// around the program's exit.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "tests/capture/support.h"
#include "tools/capture/session.h"

namespace {

using namespace capture;
using capture_test::loadInput;
using vpc::milliseconds;
using vpc::refreshTimePs;

struct Seen {
    Picture::Kind kind;
    uint64_t number;
    Picoseconds startPs, endPs, fromPs;
    Picoseconds shownFrom, shownTo;
    std::string row0;   // text pictures: the top line
    std::pair<int, int> cursor;
    size_t look = 0;   // refreshes: a hash of their lines and palettes
};

size_t lookOf(const vpc::Refresh& r) {
    std::string bytes(reinterpret_cast<const char*>(r.indices.data()), r.indices.size());
    for (const pc::DacLevels& dac : r.palettes) bytes.append(reinterpret_cast<const char*>(dac.data()), dac.size());
    return std::hash<std::string>{}(bytes);
}

// Every picture of [from, to) as the stretch sink hands them over.
std::vector<Seen> stretch(Picoseconds from, Picoseconds to, std::vector<Keystroke> keys = {},
                          SessionResult* result = nullptr) {
    vpc::VirtualPc pc;
    SessionOptions options;
    options.layout = loadInput(pc);
    options.keys = std::move(keys);
    std::vector<Seen> seen;
    StretchSink sink({.from = from, .to = to}, [&](const Picture& p, Picoseconds a, Picoseconds b) {
        Seen s{p.kind, p.number, p.startPs, p.endPs, p.fromPs, a, b, {}, {}};
        if (p.kind == Picture::Kind::text) {
            for (int c = 0; c < 80; ++c) s.row0 += static_cast<char>(p.text->cells[c] & 0xFF);
            s.cursor = {p.text->cursorColumn, p.text->cursorRow};
        } else {
            s.look = lookOf(*p.refresh);
        }
        seen.push_back(s);
    });
    const SessionResult r = runSession(pc, options, sink);
    if (result) *result = r;
    return seen;
}

Keystroke press(Picoseconds at, std::string_view name) {
    const auto key = keyFromName(name);
    if (!key) throw std::invalid_argument(std::string(name));
    return {at, 0, key, std::string(name)};
}

// Keys go through the machine's keyboard at their time: a Pause freezes the
// screen (the clock running on, refreshes presented) until the next key,
// which is swallowed; Ctrl+C breaks the program and its screen stays.
TEST(Keys, PauseFreezesTheScreenUntilTheNextKeyAndCtrlCBreaks) {
    const Picoseconds pause = milliseconds(2000), x = milliseconds(2500), enter = milliseconds(3000);
    SessionResult result;
    const auto seen = stretch(milliseconds(1900), milliseconds(3200),
                              {press(pause, "Pause"), press(x, "x"), press(enter, "Enter")}, &result);
    std::set<size_t> frozen, moving;
    for (const Seen& s : seen) {
        if (s.kind != Picture::Kind::refresh) continue;
        if (s.startPs > pause + refreshTimePs && s.endPs < x) frozen.insert(s.look);
        if (s.startPs > x + refreshTimePs && s.endPs < enter) moving.insert(s.look);
    }
    EXPECT_EQ(frozen.size(), 1u) << "one picture all through the Pause";
    EXPECT_GT(moving.size(), 10u) << "animating after it";
    EXPECT_TRUE(result.programEnded);
    EXPECT_EQ(result.end.returnCode, 36);
    EXPECT_GE(result.end.atPs, enter) << "the x that ended the Pause was swallowed";
    EXPECT_EQ(seen.back().kind, Picture::Kind::text);

    const auto broken = stretch(milliseconds(1900), milliseconds(2600), {press(milliseconds(2000), "Ctrl+C")}, &result);
    EXPECT_TRUE(result.programEnded);
    EXPECT_TRUE(result.end.broken);
    EXPECT_EQ(result.end.returnCode, 130);
    EXPECT_LT(result.end.atPs, milliseconds(2000) + refreshTimePs);
    EXPECT_EQ(broken.back().kind, Picture::Kind::refresh) << "the picture stays, as DOS leaves it";
    EXPECT_EQ(broken.back().shownTo, milliseconds(2600));
}

// Alt with keypad digits types a character code, buffered as Alt goes up.
TEST(Keys, AltAndAKeypadDigitEndTheProgram) {
    SessionResult result;
    stretch(milliseconds(1900), milliseconds(2300), {press(milliseconds(2000), "Alt+Numpad7")}, &result);
    EXPECT_TRUE(result.programEnded);
    EXPECT_EQ(result.end.returnCode, 36);
}

TEST(PictureAt, StretchesTileTheTimeWithoutGapsOrOverlaps) {
    const auto seen = stretch(0, milliseconds(400));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().fromPs, 0u);
    EXPECT_EQ(seen.front().shownFrom, 0u);
    EXPECT_EQ(seen.back().shownTo, milliseconds(400));
    for (size_t i = 1; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].fromPs, seen[i - 1].endPs) << "picture " << i;
        EXPECT_EQ(seen[i].shownFrom, seen[i - 1].shownTo) << "picture " << i;
        EXPECT_EQ(seen[i].endPs - seen[i].startPs, refreshTimePs);
        EXPECT_GT(seen[i].number, seen[i - 1].number);
    }
}

TEST(PictureAt, BeforeTheFirstRefreshIsTheFirstRefresh) {
    // The mode set at time 0 restarts the beam once the BIOS is done with it.
    const auto seen = stretch(0, 1);
    // The stretch [0, 1) holds the single instant 0, so one picture must cover it.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, Picture::Kind::refresh);
    EXPECT_EQ(seen[0].startPs, vpc::CostModel::periodPc().setVideoModePs);
    EXPECT_EQ(seen[0].fromPs, 0u);
}

TEST(PictureAt, SnapshotsAgreeWithTheStretches) {
    const auto seen = stretch(0, milliseconds(300));
    // The last instant of each picture, and the first of the next.
    std::vector<Picoseconds> times;
    for (const Seen& s : seen) times.insert(times.end(), {s.fromPs, s.endPs - 1});
    times.pop_back();   // beyond the stretch
    for (const Picoseconds t : times) {
        vpc::VirtualPc pc;
        SessionOptions options;
        options.layout = loadInput(pc);
        SnapshotSink sink(t, 32, 40);
        runSession(pc, options, sink);
        ASSERT_TRUE(sink.complete());
        const auto owner =
            std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.fromPs <= t && t < s.endPs; });
        ASSERT_NE(owner, seen.end());
        EXPECT_EQ(sink.refreshNumber(), owner->number) << "at " << t << " ps";
    }
}

TEST(PictureAt, SamplesTakeThePictureOnTheScreenAtTheirTime) {
    const auto seen = stretch(0, milliseconds(500));
    vpc::VirtualPc pc;
    SessionOptions options;
    options.layout = loadInput(pc);
    std::vector<std::pair<Picoseconds, uint64_t>> samples;
    SampleSink sink({.from = milliseconds(3), .to = milliseconds(500)}, 2e10,
                    [&](const Picture& p, Picoseconds at) { samples.emplace_back(at, p.number); });
    runSession(pc, options, sink);
    ASSERT_EQ(samples.size(), 25u);   // 3 ms, 23 ms, ... 483 ms
    for (size_t k = 0; k < samples.size(); ++k) {
        EXPECT_EQ(samples[k].first, milliseconds(3 + 20 * k));
        const auto owner = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) {
            return s.fromPs <= samples[k].first && samples[k].first < s.endPs;
        });
        ASSERT_NE(owner, seen.end());
        EXPECT_EQ(samples[k].second, owner->number);
    }
}

TEST(PictureAt, AfterTheKeyTheTextScreenWithTheSignOff) {
    const Picoseconds key = milliseconds(1800);
    const auto seen = stretch(milliseconds(1750), milliseconds(2300), {{key, 0x1C0D, NamedKey{vpc::usage::enter, {}}}});
    const auto firstText =
        std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.kind == Picture::Kind::text; });
    ASSERT_NE(firstText, seen.end());
    ASSERT_NE(firstText, seen.begin());
    const Seen& lastGraphics = *(firstText - 1);
    // The program looks at the keyboard once a frame: it quits within one.
    EXPECT_GT(lastGraphics.endPs, key - refreshTimePs);
    EXPECT_LT(firstText->startPs, key + milliseconds(50));
    // The text mode's first refresh starts when its mode set is done.
    EXPECT_GE(firstText->startPs - lastGraphics.endPs, vpc::CostModel::periodPc().setVideoModePs);
    for (auto s = firstText; s != seen.end(); ++s) {
        EXPECT_EQ(s->kind, Picture::Kind::text);
        EXPECT_EQ(s->row0.substr(0, 16), "Quibberstone 91 ");
        EXPECT_EQ(s->cursor, std::make_pair(15, 0));
    }
    // The text screen goes on after the program has ended, up to the end asked for.
    EXPECT_EQ(seen.back().shownTo, milliseconds(2300));
    EXPECT_GT(seen.back().startPs, firstText->startPs + 10 * refreshTimePs);
}

TEST(Session, BreaksTheProgramOffOnceTheSinkHasEnough) {
    vpc::VirtualPc pc;
    SessionOptions options;
    options.layout = loadInput(pc);
    SnapshotSink sink(milliseconds(1000), 8, 8);
    const SessionResult r = runSession(pc, options, sink);
    EXPECT_FALSE(r.programEnded);
    EXPECT_TRUE(r.end.broken);
    EXPECT_LT(r.end.atPs, milliseconds(1000) + 2 * refreshTimePs);
}

TEST(Session, InterruptStopsTheRun) {
    vpc::VirtualPc pc;
    SessionOptions options;
    options.layout = loadInput(pc);
    volatile std::sig_atomic_t flag = 0;
    options.interrupted = &flag;
    int refreshes = 0;
    options.progress = [&](Picoseconds) {
        if (++refreshes == 10) flag = 1;
    };
    SnapshotSink sink(milliseconds(60'000), 8, 8);
    const SessionResult r = runSession(pc, options, sink);
    EXPECT_TRUE(r.interrupted);
    EXPECT_FALSE(sink.complete());
    EXPECT_LT(r.end.atPs, milliseconds(1000));
}

}   // namespace
