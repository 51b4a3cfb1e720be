// The virtual PC the program runs on under Linux: a VGA adapter with its
// frame window, DAC and raster beam, the BIOS keyboard buffer, DOS with its
// files and standard output, and the clock that every service advances.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pc/geometry.h"
#include "pc/palette.h"
#include "pc/pc.h"
#include "platform/host/bios_key_buffer.h"
#include "platform/host/cost_model.h"
#include "platform/host/file_store.h"
#include "platform/host/keyboard_interrupt.h"
#include "platform/host/monitor.h"
#include "platform/host/pacer.h"

namespace vpc {

// Mode 13h timing from the CRTC values: 25.175 MHz dot clock, 800 dots a
// line (31.78 us), 449 lines a refresh (70.09 Hz), 400 of them visible.
inline constexpr uint64_t dotClockHz = 25'175'000;
inline constexpr uint64_t dotsPerLine = 800;
inline constexpr int linesPerRefresh = 449;
inline constexpr Picoseconds lineTimePs = dotsPerLine * 1'000'000'000'000ULL / dotClockHz;
inline constexpr Picoseconds refreshTimePs = lineTimePs * linesPerRefresh;

// The services, for observers. Frame window bytes are not reported: they
// are far too many.
enum class Service : uint8_t {
    setVideoMode,
    setDacRegister,
    keystrokeCheck,
    openFile,
    moveFilePointer,
    readFile,
    closeFile,
    displayString,
    terminate,
};

// Sees every service as it is called, before it takes effect.
class ServiceObserver {
public:
    virtual ~ServiceObserver() = default;
    virtual void serviceCalled(Service, VirtualPc&) = 0;
};

// How a run of the program ended.
struct ProcessEnd {
    uint8_t returnCode = 0;
    bool broken = false;   // ended by a break (window closed, Ctrl-C), not by the program
    Picoseconds atPs = 0;
};

class VirtualPc {
public:
    explicit VirtualPc(CostModel cost = CostModel::periodPc());
    ~VirtualPc();
    VirtualPc(const VirtualPc&) = delete;
    VirtualPc& operator=(const VirtualPc&) = delete;

    // --- set-up by the host -------------------------------------------
    void setMonitor(Monitor* monitor) { monitor_ = monitor; }
    void setObserver(ServiceObserver* observer) { observer_ = observer; }
    // Ties the clock to the host's real time (null, the default: free-running,
    // the clock moving only by the cost model). The clock must outlive its use.
    void setHostClock(HostClock* clock);
    // DOS's current directory: where names are opened. The process's own by
    // default on Linux; the web page's holds files in memory.
    void setCurrentDirectory(std::filesystem::path dir);   // a directory on disk
    void setFileStore(std::shared_ptr<FileStore> store) { fileStore_ = std::move(store); }
    const std::shared_ptr<FileStore>& fileStore() const { return fileStore_; }
    // How many refreshes the text cursor stays on, then off; characters with
    // the blink attribute take twice as long. 8 on a VGA; a front end for
    // which each redraw costs (a web page) may take it slower.
    void setCursorBlinkRefreshes(uint64_t refreshes) { cursorBlinkRefreshes_ = refreshes ? refreshes : 1; }
    // Standard output also goes to this host stream (e.g. stdout) as it is written.
    void echoStandardOutput(std::FILE* stream) { echo_ = stream; }
    // The keyboard plays `key` going down (or up) once the clock passes
    // `atPs`, through keyDown and keyUp: a scripted run's keys. Events due at
    // the same time come in the order scheduled. A machine with keys
    // scheduled and no host clock lets its clock run through a Pause (the
    // beam showing the frozen screen), so that the keys due later can end it.
    void scheduleKey(Picoseconds atPs, KeyUsage key, bool down);
    // A keystroke word stored into the BIOS buffer once the clock passes
    // `atPs`, as INT 16h AH=05h stores one: for words no key makes.
    void scheduleKeystroke(Picoseconds atPs, uint16_t keystroke);
    // A break, as Ctrl-Break or a closed window: the program ends at its
    // next service call, with return code 130; idle() returns.
    void requestBreak() { breakRequested_ = true; }

    // --- the keyboard, as the front end plays it ------------------------
    // A key (its HID usage) goes down, `repeat` for the host's typematic
    // repeats, or up. The PC's keyboard interrupt acts on it with the shift
    // flags it keeps itself from the keys' downs and ups: the flags change,
    // a keystroke goes into the BIOS buffer, Pause holds the machine inside
    // the interrupt until the next key other than a shift key (which is
    // swallowed), Ctrl+Break and Ctrl+C break the program. A front end hands
    // its keys on through pressKey() (platform/host/host_keys.h), which
    // keeps the front end's own.
    void keyDown(KeyUsage key, bool repeat = false);
    void keyUp(KeyUsage key);
    // The shift flags as the interrupt keeps them (40:17h).
    ShiftState shiftState() const { return keyInterrupt_.shiftState(); }
    // The host's lock lights, for a front end to tell once, before the first
    // key other than a lock key; from then on the machine turns them over.
    void setLocks(const LockState& locks) { keyInterrupt_.setLocks(locks); }
    bool locksKnown() const { return keyInterrupt_.locksKnown(); }
    // The host's keyboard went elsewhere (another window took the focus)
    // and will send no key-ups for the keys held: they are let go.
    void releaseKeys() { keyInterrupt_.releaseAll(); }
    bool paused() const { return paused_; }
    // Holds the running program as its Pause key does, or ends that hold as
    // its next key does, with no key: a front end's Pause and Play buttons.
    void pause(bool paused);
    // The host holds the machine (a hidden page): its clock stands until
    // released, and the time meanwhile is not made up.
    void setHostHold(bool held);
    bool held() const { return paused_ || hostHold_; }

    // Runs `entry` as the process until it terminates or is broken. The
    // caller restores the program's load image beforehand.
    ProcessEnd run(void (*entry)());
    // The machine with no program: its clock runs and the screen goes on
    // being presented as the program left it (the text screen with its
    // cursor blinking) until requestBreak(). With a host clock, it waits
    // between changes of the picture rather than at every refresh.
    void idle();

    // --- the machine's state, for monitors, tests and tools -----------
    Picoseconds now() const { return nowPs_; }
    const CostModel& cost() const { return cost_; }
    BiosKeyboard& keyboard() { return keyboard_; }
    uint8_t videoMode() const { return mode_; }
    std::span<uint8_t, pc::frameWindowBytes> frameWindow() { return frameWindow_; }
    const pc::DacLevels& dac() const { return dac_; }
    // 80 x 25 text cells (character | attribute << 8) and the cursor.
    const std::array<uint16_t, pc::textCells>& textScreen() const { return text_.cells; }
    std::pair<int, int> cursor() const { return {text_.cursorColumn, text_.cursorRow}; }
    const std::string& standardOutput() const { return standardOutput_; }
    uint64_t refreshesPresented() const { return refreshesPresented_; }
    uint64_t bytesRead() const { return bytesRead_; }   // by every read of the run
    uint64_t readCalls() const { return readCalls_; }
    int openFiles() const;

    // --- the services, as pc/pc.h calls them ---------------------
    void setVideoMode(uint8_t mode);
    void setDacRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
    bool keystrokeWaiting();
    bool openFile(const char* name, uint16_t& handle);
    void moveFilePointer(uint16_t handle, uint32_t offset);
    uint16_t readFile(uint16_t handle, uint8_t* buffer, uint16_t count);
    void closeFile(uint16_t handle);
    uint8_t displayString(const char* text);
    [[noreturn]] void terminate(uint8_t code);

    uint8_t frameWindowRead(uint16_t offset) {
        const uint8_t value = frameWindow_[offset];
        advance(cost_.frameWindowReadPs);
        return value;
    }
    void frameWindowWrite(uint16_t offset, uint8_t value) {
        frameWindow_[offset] = value;
        advance(cost_.frameWindowWritePs);
    }

    // Moves the clock on. Lines whose time has come are scanned out with
    // the state as it was before the call that spent the time.
    void advance(Picoseconds ps) {
        nowPs_ += ps;
        if (nowPs_ >= nextEventPs_) runEvents();
    }

    // The machine the services of pc/pc.h act on; set during run().
    static VirtualPc* active;

private:
    static constexpr int firstFileHandle = 5;   // 0..4: the standard devices
    static constexpr int fileHandles = 20;

    void enterService(Service s);
    // Ends the running process (platform/host/process_exit.h): run() returns.
    [[noreturn]] void endProcess(uint8_t code, bool broken);
    void runEvents();
    void scanLine(int line);
    void finishRefresh();
    void restartBeam(Picoseconds atPs);
    void updateNextEvent();
    void holdWhileHeld();
    void setPaused(bool paused);
    // Sets one of the two holds (paused_, hostHold_), telling the monitor
    // when the machine's being held changes.
    void setHold(bool& hold, bool on);
    void takeTextRefresh();
    void writeToTextScreen(char c);
    void closeAllFiles();

    CostModel cost_;
    Picoseconds nowPs_ = 0;
    Picoseconds nextEventPs_ = 0;

    // adapter
    uint8_t mode_ = videoModeText03h;
    std::array<uint8_t, pc::frameWindowBytes> frameWindow_{};
    pc::DacLevels dac_{};
    bool dacChanged_ = true;
    TextScreen text_;   // the cells and the cursor; its blink phases are a refresh's

    // beam
    Picoseconds refreshStartPs_ = 0;
    Picoseconds nextLinePs_ = 0;
    int beamLine_ = 0;
    uint64_t refreshNumber_ = 0;
    uint64_t refreshesPresented_ = 0;
    uint64_t refreshesInMode_ = 0;   // since the last mode set: the text blink counts them
    uint64_t cursorBlinkRefreshes_ = 8;
    Refresh refresh_;
    TextRefresh textRefresh_;
    bool textShown_ = false;         // textRefresh_ holds the last text refresh presented since the mode set
    bool refreshComplete_ = false;   // every visible line of refresh_ was scanned in mode 13h

    // keyboard
    struct ScheduledKey {
        Picoseconds atPs = 0;
        KeyUsage key = usage::none;   // none: `keystroke` is stored as it is
        bool down = true;
        uint16_t keystroke = 0;
    };
    void schedule(const ScheduledKey& key);
    void playScheduledKey(const ScheduledKey& key);
    bool runsThroughPause() const { return keysScheduled_ && !pacer_ && paused_ && !hostHold_; }
    BiosKeyboard keyboard_;
    KeyboardInterrupt keyInterrupt_;
    bool paused_ = false;
    bool hostHold_ = false;
    std::vector<ScheduledKey> scheduledKeys_;   // sorted, latest first
    bool keysScheduled_ = false;

    // DOS
    std::shared_ptr<FileStore> fileStore_ = defaultFileStore();
    std::array<std::unique_ptr<OpenFile>, fileHandles> files_{};
    std::string standardOutput_;
    std::FILE* echo_ = nullptr;
    uint64_t bytesRead_ = 0;
    uint64_t readCalls_ = 0;

    // host side
    Monitor* monitor_ = nullptr;
    ServiceObserver* observer_ = nullptr;
    std::unique_ptr<Pacer> pacer_;
    bool breakRequested_ = false;
    bool running_ = false;
    ProcessEnd ended_;             // how the running process ended, for run() to return
    uint64_t idleRefreshes_ = 0;   // since the idle machine last paced
};

}   // namespace vpc
