// torpak in a web page: the program on the virtual PC, compiled to
// WebAssembly. The page's canvas is the monitor, its key events the PC's
// keyboard, and each of the page's frames runs the machine up to the present.
// The program it plays comes from the page (the page's own torpak!.exe, or
// one made of a picture by the maker's module in a worker, see
// make_worker.cpp): no maker in here.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/error.h"
#include "formats/files.h"
#include "formats/packed_file.h"
#include "pc/geometry.h"
#include "pc/palette.h"
#include "platform/host/host_keys.h"
#include "platform/host/keyboard_interrupt.h"
#include "platform/host/launch.h"
#include "platform/host/virtual_pc.h"
#include "screen/screen_image.h"

// --- the page's side, in its own script ------------------------------------

EM_JS(double, pageNow, (), { return performance.now(); });

// Gives the browser its thread back until the page's next frame (an animation frame, or its timer).
EM_ASYNC_JS(double, nextAnimationFrame, (),
            { return await new Promise(function(resolve) { Module.torpakFrame(resolve); }); });

// Gives the browser its thread back for `ms` at most: less when the page
// wakes the machine (a key, another file, Run again), see wakePage.
EM_ASYNC_JS(void, waitForWake, (double ms), {
    await new Promise(function(resolve) {
        var timer = setTimeout(wake, ms);
        function wake() {
            clearTimeout(timer);
            Module.torpakWakeUp = null;
            resolve();
        }
        Module.torpakWakeUp = wake;
    });
});

EM_JS(void, wakePage, (), {
    if (Module.torpakWakeUp) Module.torpakWakeUp();
});

// Lines [first, first + count) of a width x height picture of R, G, B, A bytes.
EM_JS(void, showScreen, (const uint8_t* rgba, int width, int height, int first, int count),
      { Module.torpakShow(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, first, count); });

EM_JS(void, showRunning, (), { Module.torpakRunning(); });

EM_JS(void, showEnd, (const char* output, int length, int code, int broken),
      { Module.torpakEnd(HEAPU8.subarray(output, output + length), code, broken); });

// The program is held (a Pause, the page's Pause button) or goes on again.
EM_JS(void, showPaused, (int paused), { Module.torpakPaused(!!paused); });

// The name as the page's heap_strings.js reads strings.
EM_JS(void, showPlaying, (const char* name), { Module.torpakPlaying(heapStrings.get(name)); });

namespace {

constexpr int pictureLines = pc::scanLines;
constexpr double longWaitMs = 20;   // beyond one of the page's frames
// The page turns the cursor on and off twice a second, not every 8 refreshes
// as the VGA does: each turn costs the browser a composited frame, and the
// ended page must cost a small part of the running one.
constexpr uint64_t cursorBlinkRefreshes = 35;

// DAC entry `c` as the canvas takes a pixel: its R, G, B and A bytes, in that order in memory.
uint32_t canvasColour(const pc::DacLevels& dac, int c) {
    return 0xFF000000u | uint32_t{pc::dacLevelTo8Bit(dac[c * 3 + 2])} << 16 |
           uint32_t{pc::dacLevelTo8Bit(dac[c * 3 + 1])} << 8 | pc::dacLevelTo8Bit(dac[c * 3]);
}

// The machine's monitor, keyboard and real time in the page: key events
// mapped to HID usages, the machine's refreshes drawn on the canvas, its
// waits given to the browser until the page's next frame.
class Page : public vpc::Monitor, public vpc::HostClock, public vpc::ServiceObserver {
public:
    // --- what the page's events ask for --------------------------------
    // 0: not the PC's key; 1: the PC took it; 2: fullscreen; 3: save the picture.
    // `locks`: the host's lights, told to the machine once, at the first key
    // that turns none of them over.
    int key(const char* code, bool down, const vpc::LockState& locks, bool repeat) {
        wake();
        const auto usage = vpc::keyUsageFromCode(code);
        if (!usage) return 0;
        if (!pc_ || restartRequested_) return keepForNextRun({*usage, down, locks, repeat});
        return hand(*pc_, {*usage, down, locks, repeat});
    }

    void tap() {
        key("Enter", true, {}, false);
        key("Enter", false, {}, false);
    }

    // The page's Pause and Play: the program held as by its Pause key, or on again.
    void pause(bool paused) {
        if (pc_) pc_->pause(paused);
        wake();
    }

    // With reduced motion asked for, each run holds as soon as its picture
    // is drawn (its first look for a key), until the person asks it on.
    void setReducedMotion(bool reduce) { reduceMotion_ = reduce; }

    // A hidden page holds the machine: its clock stands until it is shown.
    void setVisible(bool visible) {
        visible_ = visible;
        if (pc_) pc_->setHostHold(!visible);
        wake();
    }

    void runAgain() { restart(); }

    // The bytes the page has put into fileBuffer(), under `name`, played
    // from the start: a packed file the loader reads (the page's own, one
    // the person gives), or with `known` a program made of a picture, whose
    // constants its maker gives. A file the loader refuses is refused with
    // its one-line reason and what runs goes on. The first the page gives is
    // its own, which playOwn() puts back.
    const char* play(const char* name, const pc::BuildConstants* known) {
        auto file = std::make_shared<const std::vector<uint8_t>>(std::exchange(fileBuffer_, {}));
        auto pc = std::make_unique<vpc::VirtualPc>();
        if (known) {
            torpak::loadProgram(*pc, file, *known);
            constants_ = *known;
        } else {
            try {
                constants_ = torpak::loadProgram(*pc, file, name);
            } catch (const formats::Refusal& refusal) {
                problem_ = refusal.what();
                return problem_.c_str();   // what runs goes on
            }
        }
        loaded_ = std::move(pc);
        file_ = std::move(file);
        if (!ownFile_) {
            ownFile_ = file_;
            ownConstants_ = constants_;
        }
        playing_ = name;
        restart();
        return "";
    }
    // Room for a file of `size` bytes, or null (with the reason in problem())
    // when it is larger than any packed file the tools would read, or than
    // the page's memory.
    uint8_t* fileBuffer(const char* name, double size) {
        fileBuffer_ = std::vector<uint8_t>();
        const size_t limit = formats::maxExecutableBytes;
        if (size > static_cast<double>(limit)) {
            problem_ = formats::message(
                {name, ": is ", static_cast<uint64_t>(size), " bytes, more than the limit of ", limit, " bytes"});
            return nullptr;
        }
        try {
            fileBuffer_.assign(static_cast<size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            problem_ = formats::message({name, ": too large for this page's memory"});
            return nullptr;
        }
        static uint8_t noBytes;   // an empty file still gets somewhere to be put
        return fileBuffer_.empty() ? &noBytes : fileBuffer_.data();
    }
    const char* problem() const { return problem_.c_str(); }

    // The page's own torpak!.exe, back in the directory, played from the start.
    const char* playOwn() {
        if (!ownFile_) return "";
        loaded_.reset();
        file_ = ownFile_;
        constants_ = ownConstants_;
        playing_ = pc::programFileName;
        restart();
        return "";
    }

    void removeFile() {
        loaded_.reset();
        file_ = nullptr;
        restart();
    }

    double virtualMs() const { return pc_ ? static_cast<double>(pc_->now()) / 1e9 : 0; }
    double refreshes() const { return pc_ ? static_cast<double>(pc_->refreshesPresented()) : 0; }

    // --- the runs --------------------------------------------------------
    [[noreturn]] void runForever() {
        while (playing_.empty()) waitForWake(1000);   // the page gives the program it carries first
        for (;;) {
            restartRequested_ = false;
            // The machine play() loaded the file into; a run again, one the file goes into with its constants.
            std::unique_ptr<vpc::VirtualPc> pc = std::move(loaded_);
            if (!pc) {
                pc = std::make_unique<vpc::VirtualPc>();
                if (file_) torpak::loadProgram(*pc, file_, constants_);
            }
            pc->setMonitor(this);
            pc->setHostClock(this);
            pc->setHostHold(!visible_);
            pc->setCursorBlinkRefreshes(cursorBlinkRefreshes);
            // Only a run that is to hold watches its services: the others pay nothing for it.
            if (reduceMotion_) pc->setObserver(this);
            pc_ = pc.get();
            // The keys pressed since the run was asked for are this run's.
            for (const KeptKey& k : keptKeys_) hand(*pc, k);
            keptKeys_.clear();
            showPlaying(playing_.c_str());
            showRunning();
            wholePicture_ = true;
            const vpc::ProcessEnd end = torpak::launch(*pc, constants_);
            if (!restartRequested_) {
                // The screen stays as the program left it (the text screen, its cursor
                // blinking) until another run; the end is told once it shows.
                endToTell_ = end;
                pc->idle();
            }
            endToTell_.reset();
            pc_ = nullptr;
        }
    }

    // --- the host's time ----------------------------------------------------
    double nowMs() override { return pageNow(); }
    // Up to the page's next frame; a longer wait (the machine held, or
    // idle with nothing to show until the cursor blinks) on a timer that the
    // page's events cut short, so a still page leaves the browser alone.
    void waitUntil(double ms) override {
        showPicture();   // the newest refresh: those the machine caught up on are never drawn
        const double left = ms - pageNow();
        if (left > longWaitMs) {
            waitForWake(left);
        } else {
            nextAnimationFrame();
        }
    }

    // --- the monitor ------------------------------------------------------
    void present(const vpc::Refresh& refresh) override {
        uint16_t mapped = 0xFFFF;
        std::array<uint32_t, 256> colour{};   // palette index to the canvas's R, G, B, A bytes
        for (int line = 0; line < pictureLines; ++line) {
            if (refresh.paletteOfLine[line] != mapped) {
                mapped = refresh.paletteOfLine[line];
                const pc::DacLevels& dac = refresh.palettes[mapped];
                for (int c = 0; c < 256; ++c) colour[c] = canvasColour(dac, c);
            }
            const uint8_t* source = &refresh.indices[line * pc::screenWidth];
            uint32_t* out = &picture_[line * pc::screenWidth];
            uint32_t changed = 0;
            for (int x = 0; x < pc::screenWidth; ++x) {
                const uint32_t p = colour[source[x]];
                changed |= out[x] ^ p;
                out[x] = p;
            }
            if (changed || wholePicture_) {
                if (line < changedFirst_) changedFirst_ = line;
                if (line > changedLast_) changedLast_ = line;
            }
        }
        wholePicture_ = false;
        textShown_ = false;
        tellEnd();
    }

    void presentText(const vpc::TextRefresh& text) override {
        drawText(text.screen);
        tellEnd();
    }

    void modeSet(uint8_t) override {
        wholePicture_ = true;
        textShown_ = false;
    }

    void poll(vpc::VirtualPc& pc) override {
        if (restartRequested_) pc.requestBreak();
    }

    void heldChanged(bool) override { showPaused(pc_ && pc_->paused() ? 1 : 0); }

    // --- the program's services -----------------------------------------
    void serviceCalled(vpc::Service service, vpc::VirtualPc& pc) override {
        if (service != vpc::Service::keystrokeCheck) return;
        pc.setObserver(nullptr);
        pc.pause(true);
    }

private:
    struct KeptKey {
        vpc::KeyUsage usage;
        bool down;
        vpc::LockState locks;
        bool repeat;
    };
    // A key to the machine, as the page's events give it: what key() returns.
    static int hand(vpc::VirtualPc& pc, const KeptKey& key) {
        if (!key.down) {
            pc.keyUp(key.usage);
            return 1;
        }
        switch (vpc::pressKey(pc, key.usage, key.repeat, key.locks)) {
            case vpc::HostKey::toggleFullscreen:
                return 2;
            case vpc::HostKey::printScreen:
                return 3;
            case vpc::HostKey::repeat:
            case vpc::HostKey::pc:
                break;
        }
        return 1;
    }
    // A key pressed between a run asked for and its start goes to that run.
    int keepForNextRun(const KeptKey& key) {
        if (keptKeys_.size() < maxKeptKeys) keptKeys_.push_back(key);
        return 1;
    }

    // The text screen as the machine presents it, its cursor turning as the
    // machine blinks it: drawn only when that changes what shows, and when
    // only the cursor turned, only the cursor's row.
    void drawText(const vpc::TextScreen& machineScreen) {
        vpc::TextScreen screen = machineScreen;
        if (screen == textDrawn_ && textShown_) return;
        vpc::TextScreen before = textDrawn_;
        before.cursorShown = screen.cursorShown;
        const bool cursorOnly =
            textShown_ && before == screen && screen.cursorRow >= 0 && screen.cursorRow < pc::textRows;
        textDrawn_ = screen;
        if (!cursorOnly) {
            // Both of the cursor's pictures at once: its turns only choose between them.
            // The attribute's colours, the 16 EGA colours as the DAC holds them, as the canvas takes them.
            const pc::DacLevels& dac = pc::vgaDefaultPalette();
            uint32_t ega[16];
            for (int c = 0; c < 16; ++c) ega[c] = canvasColour(dac, c);
            std::vector<uint8_t> dots;
            for (int shown = 0; shown < 2; ++shown) {
                screen.cursorShown = shown != 0;
                vpc::renderTextDots(screen, dots);
                uint32_t* rgba = textRgba_[shown].data();
                for (size_t i = 0; i < dots.size(); ++i) rgba[i] = ega[dots[i]];
            }
            screen.cursorShown = textDrawn_.cursorShown;
        }
        const auto* rgba = reinterpret_cast<const uint8_t*>(textRgba_[screen.cursorShown ? 1 : 0].data());
        constexpr int rowLines = pc::scanLines / pc::textRows;
        if (cursorOnly)
            showScreen(rgba, vpc::textDotsWide, pc::scanLines, screen.cursorRow * rowLines, rowLines);
        else
            showScreen(rgba, vpc::textDotsWide, pc::scanLines, 0, pc::scanLines);
        textShown_ = true;
        wholePicture_ = true;   // the canvas no longer holds the picture
        changedFirst_ = pictureLines;
        changedLast_ = -1;
    }

    // The lines that changed since the page last drew, or nothing.
    void showPicture() {
        if (changedLast_ < changedFirst_) return;
        showScreen(reinterpret_cast<const uint8_t*>(picture_.data()), pc::screenWidth, pictureLines, changedFirst_,
                   changedLast_ - changedFirst_ + 1);
        changedFirst_ = pictureLines;
        changedLast_ = -1;
    }

    void tellEnd() {
        if (!endToTell_ || !pc_) return;
        showPicture();
        const std::string& out = pc_->standardOutput();
        showEnd(out.data(), static_cast<int>(out.size()), endToTell_->returnCode, endToTell_->broken);
        endToTell_.reset();
    }

    void restart() {
        restartRequested_ = true;
        if (pc_) pc_->requestBreak();
        wake();
    }

    // An event: the machine's wait ends now.
    void wake() {
        woken_ = true;
        wakePage();
    }

    std::vector<uint8_t> fileBuffer_;
    std::unique_ptr<vpc::VirtualPc> loaded_;   // the next run's machine, the file in it, when play() loaded one
    std::string problem_;
    std::string playing_;
    torpak::ProgramBytes file_;   // what plays; none: the program finds no file of its own
    pc::BuildConstants constants_;
    torpak::ProgramBytes ownFile_;   // the page's own, the first it gave
    pc::BuildConstants ownConstants_;

    vpc::VirtualPc* pc_ = nullptr;
    std::optional<vpc::ProcessEnd> endToTell_;   // the run has ended; the page hears of it with the next picture
    bool visible_ = true;
    bool restartRequested_ = false;
    bool woken_ = false;   // an event since the page last slept
    bool reduceMotion_ = false;
    static constexpr size_t maxKeptKeys = 32;
    std::vector<KeptKey> keptKeys_;

    // The newest refresh as the canvas takes it. Not initialised here: the page
    // is a static, zeroed as it loads, and the constructor leaves its pages untouched.
    std::array<uint32_t, pc::screenWidth * pictureLines> picture_;
    int changedFirst_ = pictureLines;   // the lines of picture_ the canvas has not drawn yet
    int changedLast_ = -1;
    bool wholePicture_ = true;   // the canvas holds something else: every line is to be drawn
    bool textShown_ = false;     // the canvas holds the text screen of the last text refresh
    // The text screen as the canvas takes it: cursor hidden, shown.
    std::array<std::array<uint32_t, vpc::textDotsWide * pc::scanLines>, 2> textRgba_;
    vpc::TextScreen textDrawn_;   // what the canvas shows of the text screen
};

Page page;

}   // namespace

// --- what the page's script calls ---------------------------------------------

extern "C" {

// Where the page puts a string it passes (a key's code, a file's name), NUL-terminated.
EMSCRIPTEN_KEEPALIVE char* torpak_text_buffer() {
    static char text[256];
    return text;
}
// `locks`: Caps Lock 1, Num Lock 2, Scroll Lock 4, as the host's lights show them.
EMSCRIPTEN_KEEPALIVE int torpak_key(const char* code, int down, int locks, int repeat) {
    const vpc::LockState state{(locks & 1) != 0, (locks & 2) != 0, (locks & 4) != 0};
    return page.key(code, down != 0, state, repeat != 0);
}
EMSCRIPTEN_KEEPALIVE void torpak_tap() {
    page.tap();
}
EMSCRIPTEN_KEEPALIVE void torpak_visible(int visible) {
    page.setVisible(visible != 0);
}
EMSCRIPTEN_KEEPALIVE void torpak_pause(int paused) {
    page.pause(paused != 0);
}
EMSCRIPTEN_KEEPALIVE void torpak_reduce_motion(int reduce) {
    page.setReducedMotion(reduce != 0);
}
EMSCRIPTEN_KEEPALIVE void torpak_run_again() {
    page.runAgain();
}
EMSCRIPTEN_KEEPALIVE uint8_t* torpak_file_buffer(const char* name, double size) {
    return page.fileBuffer(name, size);
}
// Whether a file that starts with `head` (its first 4 bytes, little-endian) is a packed one, ELF or MZ.
EMSCRIPTEN_KEEPALIVE int torpak_packed(uint32_t head) {
    const uint8_t first[4] = {static_cast<uint8_t>(head), static_cast<uint8_t>(head >> 8),
                              static_cast<uint8_t>(head >> 16), static_cast<uint8_t>(head >> 24)};
    return formats::packedKindOf(first) != formats::PackedKind::other;
}
EMSCRIPTEN_KEEPALIVE const char* torpak_problem() {
    return page.problem();
}
EMSCRIPTEN_KEEPALIVE const char* torpak_play(const char* name) {
    return page.play(name, nullptr);
}
// A program made of a picture, with the build constants its maker gives.
EMSCRIPTEN_KEEPALIVE const char* torpak_play_made(const char* name, double pictureOffset, int decodeBudget) {
    const pc::BuildConstants known{static_cast<uint32_t>(pictureOffset), static_cast<int16_t>(decodeBudget)};
    return page.play(name, &known);
}
EMSCRIPTEN_KEEPALIVE const char* torpak_play_own() {
    return page.playOwn();
}
EMSCRIPTEN_KEEPALIVE void torpak_remove_file() {
    page.removeFile();
}
EMSCRIPTEN_KEEPALIVE double torpak_virtual_ms() {
    return page.virtualMs();
}
EMSCRIPTEN_KEEPALIVE double torpak_refreshes() {
    return page.refreshes();
}
}

int main() {
    page.runForever();
}
