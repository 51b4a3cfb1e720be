// The virtual PC's monitor, keyboard and real time on Windows: a Win32 window
// that shows every refresh of the beam as it completes (and the text screen
// the program leaves) and plays the keyboard's scan codes into the machine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "app/window/screen_painter.h"
#include "app/windows/scan_codes.h"
#include "platform/host/host_keys.h"
#include "platform/host/keyboard_interrupt.h"
#include "platform/host/monitor.h"
#include "platform/host/pacer.h"
#include "platform/host/virtual_pc.h"

namespace torpak::windows {

// The console's Ctrl-C and Ctrl-Break: caught, they become a break at the
// next refresh boundary, as Ctrl-Break is under DOS.
void catchConsoleBreak();

// The host's real time: QueryPerformanceCounter, and waits on a
// high-resolution waitable timer (or the system timer at 1 ms) that any
// window message or a console break cuts short.
class Win32Clock : public vpc::HostClock {
public:
    Win32Clock();
    ~Win32Clock() override;
    Win32Clock(const Win32Clock&) = delete;
    Win32Clock& operator=(const Win32Clock&) = delete;

    double nowMs() override;
    void waitUntil(double ms) override;

private:
    LARGE_INTEGER frequency_{};
    HANDLE timer_ = nullptr;
    bool systemTimerRaised_ = false;   // timeBeginPeriod(1) in force
};

// The window: the machine's monitor and keyboard. It opens with the first
// complete refresh of mode 13h and stays until close(); after the program
// ends, endOnInput() lets the next key, a click or the close button end the
// idle machine.
class Win32Window : public vpc::Monitor, public vpc::HostClock, private vpc::WindowKeys {
public:
    explicit Win32Window(HINSTANCE instance);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Becomes `pc`'s monitor, keyboard and clock (real time).
    void attach(vpc::VirtualPc& pc);
    bool opened() const { return window_ != nullptr; }
    // Why no window could be opened (the program was broken off then), or empty.
    const std::string& failure() const { return failure_; }
    // From now on, a key, a click or the close button ends what the machine does (idle()).
    void endOnInput() { endOnInput_ = true; }
    void close();

    void present(const vpc::Refresh& refresh) override;
    void presentText(const vpc::TextRefresh& text) override;
    void modeSet(uint8_t mode) override;
    void poll(vpc::VirtualPc& pc) override;

    // The clock's, with the window's messages handled while it waits.
    double nowMs() override { return clock_.nowMs(); }
    void waitUntil(double ms) override;

private:
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    bool open();
    void pumpMessages();
    void key(bool down, WPARAM wParam, LPARAM lParam);
    void press(vpc::KeyUsage usage, bool repeat);
    void resizeTarget();
    void drawText();
    void paint(bool everything);
    void show(const RECT& area);
    void toggleFullscreen() override;
    void saveScreenshot() override;
    unsigned dpi() const;

    HINSTANCE instance_;
    HWND window_ = nullptr;
    vpc::VirtualPc* pc_ = nullptr;
    Win32Clock clock_;

    // What the client area shows, in a DIB section of its size.
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ bitmapBefore_ = nullptr;
    uint32_t* pixels_ = nullptr;
    int width_ = 0, height_ = 0;

    window::ScreenPainter painter_;
    bool graphics_ = false;                 // mode 13h: the painter's picture; else the text screen
    std::optional<vpc::TextScreen> text_;   // the text screen last presented
    bool endOnInput_ = false;
    bool openTried_ = false;
    std::string failure_;
    bool printScreenDown_ = false;   // Windows gives PrintScreen's key-up alone
    bool fullscreen_ = false;
    WINDOWPLACEMENT placement_{};
};

}   // namespace torpak::windows
