// The virtual PC's monitor and keyboard on a Linux desktop: an SDL2 window
// that shows every refresh of the beam as it completes, and the text screen
// the program leaves, and plays the host's keyboard into the machine.
#pragma once

#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/window/display_probe.h"
#include "app/window/screen_painter.h"
#include "formats/image.h"
#include "platform/host/host_keys.h"
#include "platform/host/keyboard_interrupt.h"
#include "platform/host/virtual_pc.h"

namespace torpak::window {

// How pixels reach the screen.
enum class VideoPath {
    automatic,   // a GPU renderer where there is a GPU, else the window surface
    surface,     // our own scaling into the window surface (cheapest without a GPU)
    renderer,    // an SDL renderer (a texture scaled by the GPU)
};

struct WindowOptions {
    int width = defaultWindowWidth;
    int height = defaultWindowHeight;
    VideoPath path = VideoPath::automatic;
    std::filesystem::path screenshotDirectory;   // empty: screenshotDirectory() at each PrintScreen
};

// Reads TORPAK_VIDEO (surface | renderer; automatic when unset or empty; any
// other value is warned about in one line on standard error and taken as
// automatic). When it is set at all, torpak!.exe names the path it draws with.
VideoPath videoPathFromEnvironment();

// The PC key an SDL scancode stands for: SDL numbers keys by their USB HID
// usage; AltGr (SDL's MODE) is the right Alt; keys beyond the PC's give none.
vpc::KeyUsage keyUsageOf(SDL_Scancode scancode);
// The host's lock lights from SDL's modifier state.
vpc::LockState locksOf(uint16_t modifiers);

// Ctrl-C in the terminal: SIGINT is caught and becomes a break at the next
// refresh boundary, as Ctrl-Break is under DOS.
void catchInterrupt();
bool interruptRequested();

// The monitor, the keyboard and the real time of the virtual PC: it maps
// SDL's events to HID usages for the machine at each refresh boundary (and
// as a held machine looks at it) and shows what the machine presents;
// fullscreen and the screenshot file are its own. Its waits are the steady
// clock's, which a Ctrl-C cuts short. (Not SDL_WaitEventTimeout: SDL wakes
// such a wait by an event sent to the window over a second connection,
// which the X server may reach after the window is gone, and Xlib ends the
// process on that error.)
class SdlWindow : public vpc::Monitor, public vpc::SteadyClock, private vpc::WindowKeys {
public:
    // The window opens with the first complete refresh of mode 13h; from
    // then on it shows what the machine presents, the text screen as well,
    // until close().
    explicit SdlWindow(const WindowOptions& options);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Becomes `pc`'s monitor, keyboard and clock (real time).
    void attach(vpc::VirtualPc& pc);

    void present(const vpc::Refresh& refresh) override;
    void presentText(const vpc::TextRefresh& text) override;
    void modeSet(uint8_t mode) override;
    void poll(vpc::VirtualPc& pc) override;

    // The program has ended: the window goes on showing the machine's screen
    // (run the machine's idle() meanwhile) and breaks it off at the next key
    // other than a shift key, a click or the close button. False, and nothing
    // to wait for, when no window is up.
    bool showEnd();
    // A Ctrl-C in the terminal ended what showEnd() began.
    bool endInterrupted() const { return endInterrupted_; }

    // Closes the window and lets go of the display.
    void close();

    // Why no window could be opened (the program was broken off then), or empty.
    const std::string& failure() const { return failure_; }

private:
    bool connect();   // false with failure_ said when no window opens
    bool startVideo();
    void chooseVideoPath();
    bool startRenderer(bool acceptSoftware);
    void draw(bool everything);
    bool withinCeiling() const;
    void keepWithinCeiling();
    bool prepareSurface();
    void drawToSurface(bool everything);
    void drawWithRenderer(bool everything);
    // Shows `texture` (or nothing) at `where` on black and presents it.
    void presentTexture(SDL_Texture* texture, const Rect& where);
    void drawText();
    const formats::Image& renderText(int width, int height);
    void showTextWithRenderer(const Rect& where, int first, int last);
    void showTextOnSurface(const Rect& where, int first, int last, bool everything);
    void handle(const SDL_Event& event, vpc::VirtualPc& pc);
    bool handleWindowEvent(const SDL_Event& event, vpc::VirtualPc& pc);
    void toggleFullscreen() override;
    void saveScreenshot() override;

    WindowOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    SDL_Surface* surface_ = nullptr;   // the window's, valid until the next resize
    SDL_Surface* staging_ = nullptr;   // when the window surface is not 8-bit-per-channel 32-bit
    bool useRenderer_ = false;
    bool connectTried_ = false;
    std::string failure_;
    std::string pathNote_;   // which path draws, and why; printed when TORPAK_VIDEO is set

    ScreenPainter painter_;
    PixelFormat format_{};
    DrawingCeiling ceiling_;
    bool shown_ = false;
    bool surfaceSeen_ = false;   // the window surface worked once: the path is settled
    bool repaintAll_ = true;     // after a resize or an expose

    // The text screen, once the program sets text mode with the window up.
    bool textMode_ = false;
    bool textPresented_ = false;   // text_ holds a text refresh of this mode
    vpc::TextScreen text_;         // the last one presented
    struct TextImage {
        vpc::TextScreen screen;   // what the image shows
        formats::Image image;     // at the size of the 4:3 rectangle, once made
    };
    std::array<TextImage, 2> textImages_;   // cursor hidden, shown
    formats::Image textOnScreen_;           // what the window shows, within textOnScreenAt_
    Rect textOnScreenAt_;
    SDL_Texture* textTexture_ = nullptr;   // the renderer's, textOnScreen_'s size
    bool ending_ = false;                  // showEnd(): the next key, click or close ends the idle machine
    bool endInterrupted_ = false;
};

}   // namespace torpak::window
