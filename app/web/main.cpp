// torpak in a web page: the program on the virtual PC, compiled to
// WebAssembly. The page's canvas is the monitor, its key events the PC's
// keyboard, and each animation frame runs the machine up to the present.
// The program it plays comes from the page (the page's own torpak!.exe, or
// one made of a picture by the maker's module in a worker); once nothing
// moves (the end, a Pause) it waits for the screen's next change or an
// event, not for every animation frame.
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/web/packed_bytes.h"
#include "app/web/page_clock.h"
#include "app/web/text_view.h"
#include "formats/files.h"
#include "formats/packed_file.h"
#include "platform/host/file_store.h"
#include "platform/host/launch.h"
#include "platform/host/pc_keyboard.h"
#include "platform/host/virtual_pc.h"

// --- the page's side, in its own script ------------------------------------

EM_JS(double, pageNow, (), { return performance.now(); });

// Gives the browser its thread back until the next animation frame.
EM_ASYNC_JS(double, nextAnimationFrame, (),
            { return await new Promise(function(resolve) { requestAnimationFrame(resolve); }); });

// Lines [first, first + count) of a width x height picture of R, G, B, A bytes.
EM_JS(void, showScreen, (const uint8_t* rgba, int width, int height, int first, int count),
      { Module.torpakShow(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, first, count); });

// Gives the browser its thread back for `ms` at most: less when the page
// wakes the machine (a key, another file, Run again), see wakePage.
EM_ASYNC_JS(void, waitForWake, (double ms), {
    await new Promise(function(resolve) {
        var timer = setTimeout(wake, ms);
        function wake() { clearTimeout(timer); Module.torpakWakeUp = null; resolve(); }
        Module.torpakWakeUp = wake;
    });
});

EM_JS(void, wakePage, (), { if (Module.torpakWakeUp) Module.torpakWakeUp(); });

EM_JS(void, showRunning, (), { Module.torpakRunning(); });

EM_JS(void, showEnd, (const char* output, int length, int code, int broken),
      { Module.torpakEnd(HEAPU8.subarray(output, output + length), code, broken); });

EM_JS(void, showMessage, (const char* line), { Module.torpakMessage(UTF8ToString(line)); });

EM_JS(void, showPlaying, (const char* name), { Module.torpakPlaying(UTF8ToString(name)); });

namespace {

using torpak::web::PageClock;

constexpr const char* selfFileName = "torpak!.exe";
constexpr int pictureLines = vpc::Refresh::lines;

class Page : public vpc::Monitor {
public:
    Page() : files_(std::make_shared<vpc::MemoryFileStore>()) {}

    // --- what the page's events ask for --------------------------------
    // 0: not the PC's key; 1: the PC took it; 2: fullscreen; 3: save the picture.
    int key(const char* code, bool down, const vpc::ShiftState& flags, bool repeat) {
        wakePage();
        const auto usage = vpc::keyUsageFromCode(code);
        if (!usage) return 0;
        if (!down) {
            const vpc::KeyPress p = keyboard_.release(*usage);
            if (p.effect == vpc::KeyEffect::keystroke) pending_.push_back(p.keystroke);
            return 1;
        }
        const vpc::KeyPress p = keyboard_.press(*usage, flags);
        if (paused_) {
            // The PC sits in the keyboard interrupt until a key other than a shift key; that key is swallowed.
            if (p.effect == vpc::KeyEffect::toggleFullscreen) return 2;
            if (p.effect == vpc::KeyEffect::printScreen) return 3;
            if (p.effect == vpc::KeyEffect::breakKey) breakRequested_ = true;
            if (!repeat && (p.effect == vpc::KeyEffect::breakKey || vpc::endsPause(*usage))) setPaused(false);
            return 1;
        }
        switch (p.effect) {
            case vpc::KeyEffect::keystroke:
                pending_.push_back(p.keystroke);   // typematic repeats too; a full buffer drops the key
                return 1;
            case vpc::KeyEffect::breakKey:
                breakRequested_ = true;
                return 1;
            case vpc::KeyEffect::pause:
                if (!repeat && running_) setPaused(true);
                return 1;
            case vpc::KeyEffect::printScreen:
                return 3;
            case vpc::KeyEffect::toggleFullscreen:
                return 2;
            case vpc::KeyEffect::none:
                break;
        }
        return 1;
    }

    void tap() {
        const vpc::ShiftState none{};
        key("Enter", true, none, false);
        key("Enter", false, none, false);
    }

    void setVisible(bool visible) {
        clock_.setVisible(visible, pageNow());
        wakePage();
    }

    void runAgain() {
        restartRequested_ = true;
        wakePage();
    }

    // The bytes the page has put into fileBuffer(), under `name`: played
    // from the start when they are a packed file (the page's own, one made
    // of a picture, one the user gives); anything else is refused with a
    // one-line reason and what runs goes on.
    const char* play(const char* name) {
        std::vector<uint8_t> bytes = std::move(fileBuffer_);
        fileBuffer_ = {};
        torpak::BuildConstants constants;
        if (!torpak::web::readPackedConstants(name, bytes, constants, problem_)) return problem_.c_str();
        files_->put(selfFileName, std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
        constants_ = constants;
        playing_ = name;
        restartRequested_ = true;
        wakePage();
        return "";
    }
    // Room for a file of `size` bytes that starts with the bytes of `head`
    // (little-endian), or null (with the reason in problem()) when it is
    // larger than any packed file or picture the tools would read.
    uint8_t* fileBuffer(const char* name, double size, uint32_t head) {
        fileBuffer_ = {};
        const uint8_t first[4] = {static_cast<uint8_t>(head), static_cast<uint8_t>(head >> 8),
                                  static_cast<uint8_t>(head >> 16), static_cast<uint8_t>(head >> 24)};
        const size_t limit = formats::maxExecutableBytes;
        if (formats::packedKindOf(first) == formats::PackedKind::other) {
            problem_ = std::string(name) + ": neither an ELF program nor a DOS executable";
            return nullptr;
        }
        if (size > static_cast<double>(limit)) {
            problem_ = std::string(name) + ": is " + std::to_string(static_cast<uint64_t>(size)) +
                       " bytes, more than the limit of " + std::to_string(limit) + " bytes";
            return nullptr;
        }
        try {
            fileBuffer_.assign(static_cast<size_t>(size), 0);
        } catch (const std::bad_alloc&) {
            problem_ = std::string(name) + ": too large for this page's memory";
            return nullptr;
        }
        static uint8_t noBytes;   // an empty file still gets somewhere to be put
        return fileBuffer_.empty() ? &noBytes : fileBuffer_.data();
    }
    const char* problem() const { return problem_.c_str(); }

    void removeFile() {
        files_->remove(selfFileName);
        restartRequested_ = true;
        wakePage();
    }

    double virtualMs() const { return pc_ ? static_cast<double>(pc_->now()) / 1e9 : 0; }
    double refreshes() const { return pc_ ? static_cast<double>(pc_->refreshesPresented()) : 0; }

    // --- the runs --------------------------------------------------------
    [[noreturn]] void runForever() {
        while (playing_.empty()) waitForWake(1000);   // the page gives the program it carries first
        for (;;) {
            restartRequested_ = false;
            breakRequested_ = false;
            setPaused(false);
            pending_.clear();   // keys pressed at the last run's end are not this run's
            keyboard_ = vpc::PcKeyboard{};
            auto pc = std::make_unique<vpc::VirtualPc>();
            pc_ = pc.get();
            pc->setFileStore(files_);
            pc->setMonitor(this);
            showPlaying(playing_.c_str());
            showRunning();
            due_ = 0;
            clock_.restartAt(0, pageNow());
            running_ = true;
            const vpc::ProcessEnd end = torpak::launch(*pc, constants_);
            running_ = false;
            if (restartRequested_) continue;
            showText(*pc, true);
            const std::string& out = pc->standardOutput();
            showEnd(out.data(), static_cast<int>(out.size()), end.returnCode, end.broken);
            // The text screen stays, its cursor blinking, until another run:
            // drawn again only when the blink turns.
            while (!restartRequested_) {
                waitForWake(msToBlink());
                showText(*pc, false);
            }
            pc_ = nullptr;
        }
    }

    // --- the monitor ------------------------------------------------------
    void present(const vpc::Refresh& refresh) override {
        // Only the newest refresh before the page draws is worth converting.
        if (pc_->now() < due_) return;
        picture_.resize(vpc::Refresh::width * pictureLines);
        uint16_t mapped = 0xFFFF;
        std::array<uint32_t, 256> colour{};   // palette index to the canvas's R, G, B, A bytes
        for (int line = 0; line < pictureLines; ++line) {
            if (refresh.paletteOfLine[line] != mapped) {
                mapped = refresh.paletteOfLine[line];
                const vpc::DacLevels& dac = refresh.palettes[mapped];
                for (int c = 0; c < 256; ++c)
                    colour[c] = 0xFF000000u | uint32_t{vpc::dacLevelTo8Bit(dac[c * 3 + 2])} << 16 |
                                uint32_t{vpc::dacLevelTo8Bit(dac[c * 3 + 1])} << 8 | vpc::dacLevelTo8Bit(dac[c * 3]);
            }
            const uint8_t* source = &refresh.indices[line * vpc::Refresh::width];
            uint32_t* out = &picture_[line * vpc::Refresh::width];
            uint32_t changed = 0;
            for (int x = 0; x < vpc::Refresh::width; ++x) {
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
    }

    void modeSet(uint8_t) override {
        wholePicture_ = true;
        shownCursor_ = {-1, -1};   // the text screen, when it comes, is drawn whole
    }

    void poll(vpc::VirtualPc& pc) override {
        deliverKeys(pc);
        while (pc.now() >= due_ && !restartRequested_) {
            if (pc.videoMode() == 0x13)
                showPicture();
            else
                showText(pc, false);
            // Held by a Pause, nothing moves on the screen until a key or the blink.
            if (paused_)
                waitForWake(pc.videoMode() == 0x13 ? 1000 : msToBlink());
            else
                nextAnimationFrame();
            const double realMs = pageNow();
            clock_.limitLag(pc.now(), realMs);
            due_ = clock_.due(realMs);
            deliverKeys(pc);
        }
        if (restartRequested_) pc.requestBreak();
    }

private:
    void setPaused(bool paused) {
        paused_ = paused;
        clock_.setPaused(paused, pageNow());
    }

    void deliverKeys(vpc::VirtualPc& pc) {
        if (breakRequested_) pc.requestBreak();
        for (uint16_t k : pending_) pc.keyboard().push(k);
        pending_.clear();
    }

    // The lines that changed since the page last drew, or nothing.
    void showPicture() {
        if (changedLast_ < changedFirst_) return;
        showScreen(reinterpret_cast<const uint8_t*>(picture_.data()), vpc::Refresh::width, pictureLines, changedFirst_,
                   changedLast_ - changedFirst_ + 1);
        changedFirst_ = pictureLines;
        changedLast_ = -1;
    }

    // Until the cursor blink next turns.
    static double msToBlink() {
        const double blink = torpak::web::cursorBlinkMs, now = pageNow();
        return (std::floor(now / blink) + 1) * blink - now + 1;
    }

    // The text screen: drawn whole when its characters or the cursor's
    // place change, else only the cursor's row when the blink turns (the
    // screen's two pictures, cursor shown and not, are kept between).
    void showText(vpc::VirtualPc& pc, bool force) {
        const uint64_t phase = static_cast<uint64_t>(pageNow() / torpak::web::cursorBlinkMs);
        const bool changed = force || pc.textScreen() != shownText_ || pc.cursor() != shownCursor_;
        if (!changed && phase == textPhase_) return;
        textPhase_ = phase;
        const bool cursorShown = phase % 2 == 0;
        if (changed) {
            shownText_ = pc.textScreen();
            shownCursor_ = pc.cursor();
            text_[0] = torpak::web::drawText(pc, false);
            text_[1] = torpak::web::drawText(pc, true);
        }
        const torpak::web::TextPicture& text = text_[cursorShown];
        const int rowLines = text.height / 25, row = shownCursor_.second;
        if (changed)
            showScreen(text.rgba.data(), text.width, text.height, 0, text.height);
        else if (row >= 0 && row < 25)
            showScreen(text.rgba.data(), text.width, text.height, row * rowLines, rowLines);
        wholePicture_ = true;   // the canvas no longer holds the picture
    }

    std::shared_ptr<vpc::MemoryFileStore> files_;
    std::vector<uint8_t> fileBuffer_;
    std::string problem_;
    std::string playing_;
    torpak::BuildConstants constants_;

    vpc::VirtualPc* pc_ = nullptr;
    vpc::PcKeyboard keyboard_;
    std::vector<uint16_t> pending_;
    PageClock clock_;
    vpc::Picoseconds due_ = 0;
    bool running_ = false;
    bool paused_ = false;
    bool breakRequested_ = false;
    bool restartRequested_ = false;

    std::vector<uint32_t> picture_;     // the newest refresh as the canvas takes it
    int changedFirst_ = pictureLines;   // the lines of picture_ the canvas has not drawn yet
    int changedLast_ = -1;
    bool wholePicture_ = true;
    std::array<uint16_t, 80 * 25> shownText_{};
    std::pair<int, int> shownCursor_{-1, -1};
    torpak::web::TextPicture text_[2];   // the text screen with the cursor hidden, shown
    uint64_t textPhase_ = ~0ULL;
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
EMSCRIPTEN_KEEPALIVE int torpak_key(const char* code, int down, int flags, int repeat) {
    const vpc::ShiftState state{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0,
                                (flags & 16) != 0};
    return page.key(code, down != 0, state, repeat != 0);
}
EMSCRIPTEN_KEEPALIVE void torpak_tap() {
    page.tap();
}
EMSCRIPTEN_KEEPALIVE void torpak_visible(int visible) {
    page.setVisible(visible != 0);
}
EMSCRIPTEN_KEEPALIVE void torpak_run_again() {
    page.runAgain();
}
EMSCRIPTEN_KEEPALIVE uint8_t* torpak_file_buffer(const char* name, double size, uint32_t head) {
    return page.fileBuffer(name, size, head);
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
    return page.play(name);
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
