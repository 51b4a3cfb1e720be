// The machine's own side of the front ends: the keyboard interrupt (key
// effects, Pause, Ctrl-Break), the pacer's lag rule, and the text screen's
// refreshes with the cursor blink, also once the program has ended.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "pc/pc.h"
#include "platform/host/host_keys.h"
#include "platform/host/pacer.h"
#include "platform/host/virtual_pc.h"

using namespace vpc;

namespace {

// A program that only looks at the keyboard, leaving what it finds there.
void lookAtTheKeyboard() {
    for (;;) biosKeystrokeWaiting();
}

struct KeyEvent {
    KeyUsage key;
    ShiftState flags{};   // Shift, Ctrl, Alt: held for the key (pressed and let go around it when not held)
    bool down = true;
    bool repeat = false;
    enum class Host { none, hide, show } host = Host::none;   // the host's hold instead of a key
};

// What the machine made of one refresh boundary's keys.
struct Step {
    std::vector<HostKey> actions;   // what hostKey made of each key down, as a front end asks it first
    bool paused = false;
    bool held = false;
    std::vector<uint16_t> buffered;
    Picoseconds atPs = 0;
};

// Plays one list of key events at each refresh boundary (also those at
// which a Pause holds the machine), then breaks the run.
class Player : public Monitor {
public:
    explicit Player(std::vector<std::vector<KeyEvent>> script) : script_(std::move(script)) {}
    void poll(VirtualPc& pc) override {
        if (next_ == script_.size()) {
            pc.requestBreak();
            brokeOff = true;
            return;
        }
        Step step;
        for (const KeyEvent& e : script_[next_++]) {
            if (e.host != KeyEvent::Host::none)
                pc.setHostHold(e.host == KeyEvent::Host::hide);
            else
                step.actions.push_back(play(pc, e));
        }
        step.paused = pc.paused();
        step.held = pc.held();
        step.buffered = pc.keyboard().contents();
        step.atPs = pc.now();
        steps.push_back(step);
    }
    void heldChanged(bool held) override { holds.push_back(held); }
    // As a front end plays a key: the shift keys the event wants held go
    // down first, the front end's own keys stay with it, the rest go to the PC.
    static HostKey play(VirtualPc& pc, const KeyEvent& e) {
        if (!e.down) {
            pc.keyUp(e.key);
            return HostKey::pc;
        }
        std::vector<KeyUsage> pressed;
        const ShiftState held = pc.shiftState();
        for (auto [wanted, isHeld, key] :
             {std::tuple{e.flags.shift, held.shift, usage::leftShift},
              std::tuple{e.flags.ctrl, held.ctrl, usage::leftCtrl}, std::tuple{e.flags.alt, held.alt, usage::leftAlt}})
            if (wanted && !isHeld && key != e.key) {
                pc.keyDown(key);
                pressed.push_back(key);
            }
        const HostKey action = hostKey(e.key, pc.shiftState(), e.repeat);
        if (action == HostKey::pc) pc.keyDown(e.key, e.repeat);
        for (auto k = pressed.rbegin(); k != pressed.rend(); ++k) pc.keyUp(*k);
        return action;
    }
    std::vector<Step> steps;
    std::vector<bool> holds;
    bool brokeOff = false;   // the player ended the run, its script done

private:
    std::vector<std::vector<KeyEvent>> script_;
    size_t next_ = 0;
};

const ShiftState ctrl{.ctrl = true};
const ShiftState alt{.alt = true};
KeyEvent up(KeyUsage key) {
    return {key, {}, false};
}

}   // namespace

TEST(KeyboardController, KeysDoWhatThePcDoesAndHandTheRestToTheFrontEnd) {
    using A = HostKey;
    struct Case {
        const char* what;
        std::vector<std::vector<KeyEvent>> script;
        std::vector<std::vector<HostKey>> actions;   // at each step
        std::vector<bool> paused;
        std::vector<uint16_t> bufferedAtEnd;
        bool broken;   // ended by a break of the keys, not the player's
    };
    const Case cases[] = {
        {"a keystroke, down and up", {{{usage::a}, up(usage::a)}}, {{A::pc, A::pc}}, {false}, {0x1E61}, false},
        {"typematic repeats buffer too",
         {{{usage::a}, {usage::a, {}, true, true}}},
         {{A::pc, A::pc}},
         {false},
         {0x1E61, 0x1E61},
         false},
        {"Alt+Enter is the front end's, once",
         {{{usage::enter, alt}, {usage::enter, alt, true, true}}},
         {{A::toggleFullscreen, A::repeat}},
         {false},
         {},
         false},
        {"PrintScreen is the front end's; nothing buffered",
         {{{usage::printScreen}}},
         {{A::printScreen}},
         {false},
         {},
         false},
        {"Ctrl+C breaks the program", {{{usage::c, ctrl}}}, {{A::pc}}, {false}, {}, true},
        {"Ctrl+Pause is Break", {{{usage::pause, ctrl}}}, {{A::pc}}, {false}, {}, true},
        {"Alt and keypad digits compose a code, buffered as Alt goes up",
         {{{usage::leftAlt, alt}, {usage::keypad0 - 4, alt}, {usage::keypad0 - 5, alt}, up(usage::leftAlt)}},
         {{A::pc, A::pc, A::pc, A::pc}},
         {false},
         {0x0041},   // 6, 5: 'A'
         false},
        {"Pause holds until a key other than a shift key, which is swallowed",
         {{{usage::pause}}, {{usage::leftShift, {.shift = true}}}, {{usage::printScreen}}, {{usage::a}}, {}},
         {{A::pc}, {A::pc}, {A::printScreen}, {A::pc}, {}},
         {true, true, true, false, false},
         {},
         false},
        {"a repeated Pause holds nothing", {{{usage::pause, {}, true, true}}}, {{A::pc}}, {false}, {}, false},
        {"Ctrl+Break in a Pause ends both",
         {{{usage::pause}}, {{usage::pause, ctrl}}},
         {{A::pc}, {A::pc}},
         {true, false},
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualPc pc;
        Player player(c.script);
        pc.setMonitor(&player);
        const ProcessEnd end = pc.run(lookAtTheKeyboard);
        ASSERT_EQ(player.steps.size(), c.actions.size());
        for (size_t i = 0; i < c.actions.size(); ++i) {
            EXPECT_EQ(player.steps[i].actions, c.actions[i]) << "step " << i;
            EXPECT_EQ(player.steps[i].paused, c.paused[i]) << "step " << i;
        }
        EXPECT_EQ(player.steps.back().buffered, c.bufferedAtEnd);
        EXPECT_TRUE(end.broken);
        EXPECT_EQ(end.returnCode, 130);
        // A break of the keys ends the run before the player's own could.
        EXPECT_EQ(player.brokeOff, !c.broken);
    }
}

TEST(KeyboardController, APauseStopsTheClockAndTellsTheFrontEnd) {
    VirtualPc pc;
    Player player({{}, {{usage::pause}}, {}, {}, {{usage::space}}, {}});
    pc.setMonitor(&player);
    pc.run(lookAtTheKeyboard);
    ASSERT_EQ(player.steps.size(), 6u);
    // Held: the polls come, no time passes; the key that ends it leaves the clock where it stood.
    EXPECT_EQ(player.steps[2].atPs, player.steps[1].atPs);
    EXPECT_EQ(player.steps[4].atPs, player.steps[1].atPs);
    // The next boundary a refresh on (give or take the program's last look at the keyboard).
    EXPECT_NEAR(static_cast<double>(player.steps[5].atPs - player.steps[1].atPs), static_cast<double>(refreshTimePs),
                static_cast<double>(pc.cost().keystrokeCheckPs));
    EXPECT_EQ(player.holds, (std::vector<bool>{true, false}));
    EXPECT_TRUE(player.steps[5].buffered.empty()) << "the key that ends a Pause is swallowed";
}

TEST(KeyboardController, WithNoProgramBreakAndPauseDoNothing) {
    VirtualPc pc;
    pc.keyDown(usage::pause);
    EXPECT_FALSE(pc.paused());
    pc.keyDown(usage::leftCtrl);
    pc.keyDown(usage::c);
    pc.keyUp(usage::c);
    pc.keyUp(usage::leftCtrl);
    EXPECT_EQ(hostKey(usage::printScreen, pc.shiftState(), false), HostKey::printScreen);
    pc.keyDown(usage::a);
    EXPECT_EQ(pc.keyboard().contents(), std::vector<uint16_t>{0x1E61});
}

// As every front end hands a key on: the host's lock lights are taken once,
// with the first key that turns none of them over, and the front end's own
// keys never reach the PC.
TEST(KeyboardController, PressKeyTakesTheHostsLocksOnceAndKeepsTheFrontEndsKeys) {
    VirtualPc pc;
    EXPECT_EQ(pressKey(pc, usage::capsLock, false, {.numLock = true}), HostKey::pc);
    pc.keyUp(usage::capsLock);
    EXPECT_FALSE(pc.locksKnown()) << "a lock key turns the light over: what the host shows is not yet settled";
    EXPECT_EQ(pressKey(pc, usage::a, false, {.capsLock = true}), HostKey::pc);
    pc.keyUp(usage::a);
    EXPECT_TRUE(pc.locksKnown());
    EXPECT_TRUE(pc.shiftState().capsLock);
    EXPECT_FALSE(pc.shiftState().numLock);
    EXPECT_EQ(pressKey(pc, usage::a, false, {}), HostKey::pc) << "later lights are the machine's own";
    EXPECT_TRUE(pc.shiftState().capsLock);
    EXPECT_EQ(pressKey(pc, usage::printScreen, false, {}), HostKey::printScreen);
    EXPECT_EQ(pressKey(pc, usage::printScreen, true, {}), HostKey::repeat);
    EXPECT_EQ(pc.keyboard().contents(), (std::vector<uint16_t>{0x1E41, 0x1E41}));
}

// A window's key: its own keys act, unseen by the PC, once and not on a
// repeat; once the program has ended, a key of the PC's pressed anew (but a
// shift key alone) ends the idle machine, and so lets the window go.
TEST(KeyboardController, AWindowActsOnItsOwnKeysAndEndsTheIdleMachineOnAKey) {
    struct Window : WindowKeys, Monitor {
        KeyUsage key = usage::none;
        bool alt = false, repeat = false, programEnded = false;
        int fullscreens = 0, screenshots = 0, polls = 0;
        void toggleFullscreen() override { ++fullscreens; }
        void saveScreenshot() override { ++screenshots; }
        // The key at the first refresh of the idle machine; a few refreshes later, a break.
        void poll(VirtualPc& pc) override {
            if (++polls == 1) {
                if (alt) pc.keyDown(usage::leftAlt);
                pressKey(pc, key, repeat, {}, *this, programEnded);
            } else if (polls == 4) {
                pc.requestBreak();
            }
        }
    };
    const struct {
        const char* what;
        KeyUsage key;
        bool alt, repeat, programEnded;
        int fullscreens, screenshots;
        bool buffered, ends;
    } cases[] = {
        {"Alt+Enter", usage::enter, true, false, true, 1, 0, false, false},
        {"its repeat", usage::enter, true, true, true, 0, 0, false, false},
        {"PrintScreen", usage::printScreen, false, false, true, 0, 1, false, false},
        {"a key after the program", usage::a, false, false, true, 0, 0, true, true},
        {"its repeat", usage::a, false, true, true, 0, 0, true, false},
        {"Shift alone after the program", usage::leftShift, false, false, true, 0, 0, false, false},
        {"a key while the program runs", usage::a, false, false, false, 0, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualPc pc;
        Window window;
        window.key = c.key;
        window.alt = c.alt;
        window.repeat = c.repeat;
        window.programEnded = c.programEnded;
        pc.setMonitor(&window);
        pc.idle();
        EXPECT_EQ(window.fullscreens, c.fullscreens);
        EXPECT_EQ(window.screenshots, c.screenshots);
        EXPECT_EQ(window.polls == 1, c.ends) << window.polls << " refreshes";
        EXPECT_EQ(!pc.keyboard().contents().empty(), c.buffered) << "the window's own keys never reach the PC";
    }
}

// A hidden page holds the machine as a Pause does, and the two holds add up:
// while either holds, no virtual time passes; after both, it goes on.
TEST(KeyboardController, TheHostsHoldAndAPauseEachHoldTheClock) {
    const KeyEvent hide{usage::none, {}, true, false, KeyEvent::Host::hide};
    const KeyEvent show{usage::none, {}, true, false, KeyEvent::Host::show};
    const KeyEvent pause{usage::pause};
    const KeyEvent key{usage::a};
    struct Case {
        const char* what;
        std::vector<std::vector<KeyEvent>> script;
        std::vector<bool> held;      // after each step
        std::vector<bool> changes;   // heldChanged, in order
    };
    const Case cases[] = {
        {"hidden, then shown", {{}, {hide}, {}, {show}, {}}, {false, true, true, false, false}, {true, false}},
        {"paused, then a key", {{}, {pause}, {}, {key}, {}}, {false, true, true, false, false}, {true, false}},
        {"shown while paused still holds",
         {{}, {hide}, {pause}, {show}, {key}, {}},
         {false, true, true, true, false, false},
         {true, false}},
        {"a second hide changes nothing", {{hide}, {hide}, {show}, {}}, {true, true, false, false}, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualPc pc;
        Player player(c.script);
        pc.setMonitor(&player);
        pc.run(lookAtTheKeyboard);
        ASSERT_EQ(player.steps.size(), c.held.size());
        for (size_t i = 0; i < c.held.size(); ++i) {
            EXPECT_EQ(player.steps[i].held, c.held[i]) << "step " << i;
            if (i == 0) continue;
            const Picoseconds passed = player.steps[i].atPs - player.steps[i - 1].atPs;
            if (c.held[i - 1])
                EXPECT_EQ(passed, 0u) << "step " << i;
            else
                EXPECT_NEAR(static_cast<double>(passed), static_cast<double>(refreshTimePs),
                            static_cast<double>(pc.cost().keystrokeCheckPs))
                    << "step " << i;
        }
        EXPECT_EQ(player.holds, c.changes);
    }
}

// --- the pacer ---------------------------------------------------------------

namespace {

// Real time as a test sets it; a wait moves it on to where it was asked to.
struct FakeClock : HostClock {
    double now = 0;
    std::vector<double> waits;   // the times waited until
    double nowMs() override { return now; }
    void waitUntil(double ms) override {
        waits.push_back(ms);
        now = std::max(now, ms);
    }
};

}   // namespace

TEST(Pacer, WaitsWhileAheadAndGivesUpLagBeyond250Ms) {
    struct Case {
        const char* what;
        double realMsAtPace;         // real time when the machine stands at 100 ms
        std::vector<double> waits;   // what the pacer waits until
        double nextDueMs;            // when 110 ms of virtual time is due afterwards
    };
    const Case cases[] = {
        {"ahead: waits until due", 40, {100}, 110},
        {"on time", 100, {}, 110},
        {"behind by 200 ms: catches up", 300, {}, 110},
        {"behind by exactly 250 ms: catches up", 350, {}, 110},
        {"behind by 1 s: gives up all but 250 ms", 1100, {}, 860},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeClock clock;
        Pacer pacer(clock);
        pacer.restart(0);
        clock.now = c.realMsAtPace;
        pacer.pace(milliseconds(100), nullptr);
        EXPECT_EQ(clock.waits, c.waits);
        EXPECT_DOUBLE_EQ(pacer.dueMs(milliseconds(110)), c.nextDueMs);
    }
}

TEST(Pacer, AWaitEndsWhenTheMachineSaysStop) {
    struct Stuck : HostClock {   // a host whose waits return at once, no time passing
        double nowMs() override { return 0; }
        void waitUntil(double) override { ++waits; }
        int waits = 0;
    } stuck;
    Pacer pacer(stuck);
    pacer.restart(0);
    pacer.pace(milliseconds(100), [&] { return stuck.waits == 3; });
    EXPECT_EQ(stuck.waits, 3);
}

TEST(Pacer, TheMachineRunsAtRealTimeAndAHoldIsNotMadeUp) {
    FakeClock clock;
    VirtualPc pc;
    pc.setHostClock(&clock);
    // Real time passes while the machine is held (the player's polls wait a second each).
    struct Holding : Player {
        using Player::Player;
        FakeClock* clock = nullptr;
        std::vector<size_t> waitsAt;   // waits so far, at each step
        void poll(VirtualPc& pc) override {
            Player::poll(pc);
            waitsAt.push_back(clock->waits.size());
            if (pc.paused()) clock->now += 1000;
        }
    } holding({{}, {}, {{usage::pause}}, {}, {{usage::a}}, {}, {}});
    holding.clock = &clock;
    pc.setMonitor(&holding);
    pc.run(lookAtTheKeyboard);
    ASSERT_EQ(holding.steps.size(), 7u);
    EXPECT_GT(clock.now, 2000);
    // Before the Pause and after it alike, each refresh waits for its time,
    // one refresh after the last: the seconds held are not raced through.
    const double refreshMs = static_cast<double>(refreshTimePs) / 1e9;
    for (size_t step : {1u, 6u}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(holding.waitsAt[step], holding.waitsAt[step - 1] + 1);
        const size_t w = holding.waitsAt[step] - 1;
        EXPECT_NEAR(clock.waits[w] - clock.waits[w - 1], refreshMs, 1e-6);
    }
    EXPECT_NEAR(static_cast<double>(holding.steps[6].atPs - holding.steps[4].atPs),
                static_cast<double>(2 * refreshTimePs), static_cast<double>(pc.cost().keystrokeCheckPs));
}

// --- text mode -------------------------------------------------------------

namespace {

struct TextWatch : Monitor {
    void presentText(const TextRefresh& t) override { seen.push_back(t); }
    void poll(VirtualPc& pc) override {
        if (stopAfter && seen.size() >= stopAfter) pc.requestBreak();
    }
    std::vector<TextRefresh> seen;
    size_t stopAfter = 0;
};

void signOff() {
    biosSetVideoMode(videoModeText03h);
    dosDisplayString("Bye$");
    dosTerminate(0);
}

}   // namespace

TEST(TextMode, EveryRefreshIsPresentedWithTheCursorBlinkingEightOnEightOff) {
    VirtualPc pc;
    TextWatch watch;
    watch.stopAfter = 40;
    pc.setMonitor(&watch);
    const ProcessEnd end = pc.run(signOff);
    EXPECT_FALSE(end.broken);
    pc.idle();   // the program has ended; the screen stays
    ASSERT_EQ(watch.seen.size(), 40u);
    struct Row {
        size_t refresh;
        bool cursorShown, blinkingShown, changed;
    };
    const Row table[] = {
        {0, true, true, true},   // the first after the mode set
        {1, true, true, false},
        {7, true, true, false},
        {8, false, true, true},
        {9, false, true, false},
        // No character blinks on this screen, so the characters' phase shows nothing and changes nothing.
        {16, true, true, true},
        {24, false, true, true},
        {32, true, true, true},
        {39, true, true, false},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.refresh);
        const TextRefresh& t = watch.seen[r.refresh];
        EXPECT_EQ(t.screen.cursorShown, r.cursorShown);
        EXPECT_EQ(t.screen.blinkingShown, r.blinkingShown);
        EXPECT_EQ(t.changed, r.changed);
    }
    // The refreshes follow each other, the program's and the idle machine's alike.
    for (size_t i = 1; i < watch.seen.size(); ++i) {
        EXPECT_EQ(watch.seen[i].startPs, watch.seen[i - 1].startPs + refreshTimePs) << i;
        EXPECT_EQ(watch.seen[i].number, watch.seen[i - 1].number + 1) << i;
    }
    const TextScreen& s = watch.seen.back().screen;
    EXPECT_EQ(std::string({char(s.cells[0]), char(s.cells[1]), char(s.cells[2])}), "Bye");
    EXPECT_EQ(std::make_pair(s.cursorColumn, s.cursorRow), std::make_pair(3, 0));
}

TEST(TextMode, ASlowerBlinkForAFrontEndThatPaysForEachRedraw) {
    VirtualPc pc;
    pc.setCursorBlinkRefreshes(35);
    TextWatch watch;
    watch.stopAfter = 141;
    pc.setMonitor(&watch);
    pc.run(signOff);
    pc.idle();
    std::vector<size_t> changes;
    for (size_t i = 0; i < watch.seen.size(); ++i)
        if (watch.seen[i].changed) changes.push_back(i);
    EXPECT_EQ(changes, (std::vector<size_t>{0, 35, 70, 105, 140}));
    EXPECT_FALSE(watch.seen[35].screen.cursorShown);
    EXPECT_TRUE(watch.seen[70].screen.cursorShown);
}

TEST(TextMode, TheIdleMachineWaitsOnlyForChangesAndStopsWhenAsked) {
    FakeClock clock;
    VirtualPc pc;
    pc.setHostClock(&clock);
    TextWatch watch;
    watch.stopAfter = 16 * 8 + 1;   // eight blink turns after the first
    pc.setMonitor(&watch);
    pc.run(signOff);
    const size_t waitsWhileRunning = clock.waits.size();
    const size_t refreshesWhileRunning = watch.seen.size();
    pc.idle();
    EXPECT_EQ(watch.seen.size(), watch.stopAfter);
    // One wait a blink turn (each 8 refreshes) rather than one a refresh.
    const size_t idleRefreshes = watch.seen.size() - refreshesWhileRunning;
    const size_t idleWaits = clock.waits.size() - waitsWhileRunning;
    EXPECT_LE(idleWaits, idleRefreshes / 8 + 1);
    EXPECT_GE(idleWaits, idleRefreshes / 8 - 1);
    // Each presented change came when its time had come.
    EXPECT_NEAR(clock.now, static_cast<double>(watch.seen.back().startPs + refreshTimePs) / 1e9, 1e-6);
}
