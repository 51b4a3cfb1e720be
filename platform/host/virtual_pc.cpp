#include "platform/host/virtual_pc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/host/process_exit.h"

namespace vpc {

namespace {

constexpr uint8_t breakReturnCode = 130;
constexpr uint16_t blankTextCell = 0x0720;   // space, light grey on black
constexpr size_t segmentBytes = 65536;       // how far a '$' is looked for
// With nothing changing on the screen, the idle machine still paces (and so
// gives the host its thread) at least this often: twice a second.
constexpr uint64_t idlePaceRefreshes = 35;

}   // namespace

VirtualPc* VirtualPc::active = nullptr;

VirtualPc::VirtualPc(CostModel cost) : cost_(cost) {
    text_.cells.fill(blankTextCell);
    dac_ = pc::vgaDefaultPalette();
    refresh_.palettes.reserve(64);
    restartBeam(0);
}

VirtualPc::~VirtualPc() {
    closeAllFiles();
    if (active == this) active = nullptr;
}

void VirtualPc::scheduleKey(Picoseconds atPs, KeyUsage key, bool down) {
    schedule({atPs, key, down, 0});
}

void VirtualPc::scheduleKeystroke(Picoseconds atPs, uint16_t keystroke) {
    schedule({atPs, usage::none, true, keystroke});
}

void VirtualPc::schedule(const ScheduledKey& key) {
    // Latest first, so the next one due is at the back; of equal times, the
    // one scheduled first goes nearer the back.
    const auto at = std::upper_bound(scheduledKeys_.begin(), scheduledKeys_.end(), key.atPs,
                                     [](Picoseconds t, const ScheduledKey& k) { return t >= k.atPs; });
    scheduledKeys_.insert(at, key);
    keysScheduled_ = true;
    updateNextEvent();
}

void VirtualPc::playScheduledKey(const ScheduledKey& key) {
    if (key.key == usage::none)
        keyboard_.push(key.keystroke);
    else if (key.down)
        keyDown(key.key);
    else
        keyUp(key.key);
}

void VirtualPc::setHostClock(HostClock* clock) {
    pacer_ = clock ? std::make_unique<Pacer>(*clock) : nullptr;
    // The clock may have run already, so the pacer starts from the present machine time, not from
    // zero.
    if (pacer_) pacer_->restart(nowPs_);
}

ProcessEnd VirtualPc::run(void (*entry)()) {
    // Kept so that a run started inside another hands the services back to the outer machine.
    VirtualPc* previous = active;
    active = this;
    running_ = true;
    breakRequested_ = false;
    if (pacer_) pacer_->restart(nowPs_);
    // If `entry` simply returns, this default stands: code 0, not broken.
    ended_ = ProcessEnd{};
    enterProcess(entry);   // back here when the process ends
    ProcessEnd end = ended_;
    end.atPs = nowPs_;
    // A break or a plain return leaves files open, so they are closed here as well as in
    // terminate().
    closeAllFiles();
    running_ = false;
    setPaused(false);
    active = previous;
    return end;
}

void VirtualPc::idle() {
    breakRequested_ = false;
    // The subtraction below cannot go below zero: runEvents() finishes any refresh that is due, so
    // the clock stands before the current one's end.
    idleRefreshes_ = 0;
    // One refresh at a time, to the end of the one under way.
    while (!breakRequested_) advance(refreshStartPs_ + refreshTimePs - nowPs_);
}

int VirtualPc::openFiles() const {
    return static_cast<int>(std::count_if(files_.begin(), files_.end(), [](const auto& f) { return f != nullptr; }));
}

void VirtualPc::enterService(Service s) {
    // Does not return when a break is pending, so the service has no effect and the observer does
    // not see it. Outside run() there is no process to leave, hence the test of running_.
    if (breakRequested_ && running_) endProcess(breakReturnCode, true);
    if (observer_) observer_->serviceCalled(s, *this);
}

// --- clock and beam ----------------------------------------------------

void VirtualPc::restartBeam(Picoseconds atPs) {
    refreshStartPs_ = atPs;
    beamLine_ = 0;
    nextLinePs_ = atPs;
    refresh_.palettes.clear();
    refresh_.startPs = atPs;
    refresh_.number = refreshNumber_;
    refreshComplete_ = true;
    // The palettes were just cleared, so the first scanned line must store one; otherwise
    // scanLine() would take index 0 - 1.
    dacChanged_ = true;
    updateNextEvent();
}

void VirtualPc::updateNextEvent() {
    nextEventPs_ = nextLinePs_;
    if (!scheduledKeys_.empty()) nextEventPs_ = std::min(nextEventPs_, scheduledKeys_.back().atPs);
}

void VirtualPc::runEvents() {
    for (;;) {
        while (!scheduledKeys_.empty() && scheduledKeys_.back().atPs <= nowPs_) {
            const ScheduledKey key = scheduledKeys_.back();
            scheduledKeys_.pop_back();
            playScheduledKey(key);
        }
        if (nowPs_ < nextLinePs_) {
            // In a scripted run's Pause the program gets no time, but the
            // clock runs on to the next line or key, the beam showing the
            // frozen screen, until a key ends the Pause or a break comes.
            if (!runsThroughPause() || breakRequested_) break;
            nowPs_ = scheduledKeys_.empty() ? nextLinePs_ : std::min(nextLinePs_, scheduledKeys_.back().atPs);
            continue;
        }
        if (beamLine_ < pc::scanLines) {
            if (mode_ == videoMode13h) {
                scanLine(beamLine_);
                ++beamLine_;
            } else {
                // The text screen is taken whole at the refresh's end: its lines need no
                // scanning, and the refresh is no mode 13h picture.
                refreshComplete_ = false;
                beamLine_ = pc::scanLines;
            }
            nextLinePs_ =
                beamLine_ < pc::scanLines ? refreshStartPs_ + beamLine_ * lineTimePs : refreshStartPs_ + refreshTimePs;
        } else {
            finishRefresh();
        }
    }
    updateNextEvent();
}

void VirtualPc::scanLine(int line) {
    if (dacChanged_) {
        refresh_.palettes.push_back(dac_);
        dacChanged_ = false;
    }
    refresh_.paletteOfLine[line] = static_cast<uint16_t>(refresh_.palettes.size() - 1);
    std::memcpy(&refresh_.indices[line * pc::screenWidth], &frameWindow_[(line / 2) * pc::screenWidth],
                pc::screenWidth);
}

void VirtualPc::takeTextRefresh() {
    TextScreen screen = text_;
    screen.cursorShown = (refreshesInMode_ / cursorBlinkRefreshes_) % 2 == 0;
    // Characters with attribute bit 7 blink at half the cursor's pace; with
    // none on the screen, the phase shows nothing and changes nothing.
    const bool anyBlinking =
        std::any_of(text_.cells.begin(), text_.cells.end(), [](uint16_t cell) { return (cell & 0x8000) != 0; });
    screen.blinkingShown = !anyBlinking || (refreshesInMode_ / (2 * cursorBlinkRefreshes_)) % 2 == 0;
    textRefresh_.changed = !textShown_ || screen != textRefresh_.screen;
    textRefresh_.screen = screen;
    textRefresh_.number = refreshNumber_;
    textRefresh_.startPs = refreshStartPs_;
    textShown_ = true;
}

void VirtualPc::finishRefresh() {
    const Picoseconds endPs = refreshStartPs_ + refreshTimePs;
    const bool graphics = mode_ == videoMode13h && refreshComplete_;
    const bool text = mode_ != videoMode13h;
    if (text) takeTextRefresh();
    // A running program is paced at every refresh; the idle machine only
    // before a refresh that shows something new, and now and then.
    const bool news = (graphics && refreshesInMode_ == 0) || (text && textRefresh_.changed);
    if (running_ || news || ++idleRefreshes_ >= idlePaceRefreshes) {
        idleRefreshes_ = 0;
        if (pacer_) pacer_->pace(endPs, [this] { return breakRequested_ || held(); });
    }
    if (graphics) {
        ++refreshesPresented_;
        if (monitor_) monitor_->present(refresh_);
    }
    if (text && monitor_) monitor_->presentText(textRefresh_);
    if (monitor_) monitor_->poll(*this);
    holdWhileHeld();
    ++refreshNumber_;
    ++refreshesInMode_;
    restartBeam(endPs);
}

// --- video BIOS ----------------------------------------------------------

void VirtualPc::setVideoMode(uint8_t mode) {
    enterService(Service::setVideoMode);
    mode_ = mode;
    if (mode == videoMode13h) {
        frameWindow_.fill(0);
        dac_ = pc::vgaDefaultPalette();
    } else {
        text_.cells.fill(blankTextCell);
        text_.cursorColumn = text_.cursorRow = 0;
    }
    // The CRTC is reprogrammed: the next refresh begins once the BIOS is done.
    restartBeam(nowPs_ + cost_.setVideoModePs);
    refreshesInMode_ = 0;
    textShown_ = false;
    if (monitor_) monitor_->modeSet(mode);
    advance(cost_.setVideoModePs);
}

void VirtualPc::setDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    enterService(Service::setDacRegister);
    // The DAC keeps six bits of each level.
    dac_[index * 3 + 0] = red & 0x3F;
    dac_[index * 3 + 1] = green & 0x3F;
    dac_[index * 3 + 2] = blue & 0x3F;
    dacChanged_ = true;
    advance(cost_.setDacRegisterPs);
}

// --- keyboard BIOS -------------------------------------------------------

bool VirtualPc::keystrokeWaiting() {
    enterService(Service::keystrokeCheck);
    uint16_t keystroke = 0;
    // Looked up before the cost is spent: a key falling due during this call is seen by the next
    // one.
    const bool waiting = keyboard_.check(keystroke);
    advance(cost_.keystrokeCheckPs);
    return waiting;
}

// --- DOS ---------------------------------------------------------------

bool VirtualPc::openFile(const char* name, uint16_t& handle) {
    enterService(Service::openFile);
    advance(cost_.openFilePs);
    auto slot = std::find(files_.begin() + firstFileHandle, files_.end(), nullptr);
    // Handles 5 to 19 give room for 15 open files; the lowest free one is taken, so the first open
    // gets 5.
    if (slot == files_.end()) {
        handle = dosTooManyOpenFiles;
        return false;
    }
    // Stands as the error when there is no file store, or when the store fails without setting its
    // own.
    uint16_t error = dosFileNotFound;
    *slot = fileStore_ ? fileStore_->open(name, error) : nullptr;
    if (!*slot) {
        handle = error;
        return false;
    }
    handle = static_cast<uint16_t>(slot - files_.begin());
    return true;
}

void VirtualPc::moveFilePointer(uint16_t handle, uint32_t offset) {
    enterService(Service::moveFilePointer);
    // An unknown or closed handle is ignored, yet the call still costs its time.
    if (handle < fileHandles && files_[handle]) files_[handle]->seek(offset);
    advance(cost_.moveFilePointerPs);
}

uint16_t VirtualPc::readFile(uint16_t handle, uint8_t* buffer, uint16_t count) {
    enterService(Service::readFile);
    ++readCalls_;
    size_t got = 0;
    // A bad handle leaves `got` at 0, which the caller cannot tell from the end of the file.
    if (handle < fileHandles && files_[handle]) got = files_[handle]->read(buffer, count);
    bytesRead_ += got;
    advance(cost_.readCallPs);
    return static_cast<uint16_t>(got);
}

void VirtualPc::closeFile(uint16_t handle) {
    enterService(Service::closeFile);
    // The standard devices, 0 to 4, are left alone, and closing a handle twice does nothing.
    if (handle >= firstFileHandle && handle < fileHandles) files_[handle].reset();
    advance(cost_.closeFilePs);
}

void VirtualPc::closeAllFiles() {
    for (auto& f : files_) f.reset();
}

void VirtualPc::writeToTextScreen(char c) {
    if (c == '\r') {
        text_.cursorColumn = 0;
    } else if (c == '\n') {
        ++text_.cursorRow;
    } else if (c == '\b') {
        if (text_.cursorColumn > 0) --text_.cursorColumn;
    } else {
        text_.cells[text_.cursorRow * pc::textColumns + text_.cursorColumn] =
            static_cast<uint16_t>(0x0700 | static_cast<uint8_t>(c));
        if (++text_.cursorColumn == pc::textColumns) {
            text_.cursorColumn = 0;
            ++text_.cursorRow;
        }
    }
    if (text_.cursorRow == pc::textRows) {   // scroll up one line
        std::copy(text_.cells.begin() + pc::textColumns, text_.cells.end(), text_.cells.begin());
        std::fill(text_.cells.end() - pc::textColumns, text_.cells.end(), blankTextCell);
        text_.cursorRow = pc::textRows - 1;
    }
}

uint8_t VirtualPc::displayString(const char* text) {
    enterService(Service::displayString);
    // DOS looks for the '$' as far as it takes; here no further than a segment.
    size_t length = 0;
    while (length < segmentBytes && text[length] != '$') ++length;
    standardOutput_.append(text, length);
    if (echo_) {
        std::fwrite(text, 1, length, echo_);
        std::fflush(echo_);
    }
    if (mode_ != videoMode13h)
        for (size_t i = 0; i < length; ++i) writeToTextScreen(text[i]);
    advance(cost_.displayStringPs + length * cost_.displayCharPs);
    return 0x24;
}

void VirtualPc::terminate(uint8_t code) {
    enterService(Service::terminate);
    closeAllFiles();
    endProcess(code, false);
}

void VirtualPc::endProcess(uint8_t code, bool broken) {
    // Stored first, since leaveProcess() does not return; run() picks the result up from ended_.
    ended_.returnCode = code;
    ended_.broken = broken;
    leaveProcess();
}

}   // namespace vpc
