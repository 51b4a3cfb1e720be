/*
 * Runs the virtual PC's screen, keyboard and real time on a Win32 window. The machine calls in
 * with refreshes, text screens and waits; pictures are drawn into a 32-bit bitmap in memory, and
 * from there copied to the window, at once by show() or again on WM_PAINT. Window messages are
 * handled while poll() or waitUntil() pumps them, and keys, clicks and the close button go on to
 * the machine attached by attach(). A console break arrives on another thread, which touches
 * nothing but a flag and an event. The window opens with the first graphics refresh, and a failed
 * opening is not tried again.
 */
#include "app/windows/win32_window.h"

#include <timeapi.h>

#include <algorithm>
#include <string>

#include "app/windows/wic_screenshot.h"
#include "formats/image.h"
#include "pc/pc.h"
#include "pc/program.h"
#include "screen/screen_image.h"

// Windows 10 1803 and later; mingw-w64's headers do not name it yet.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace torpak::windows {

namespace {

constexpr wchar_t windowClass[] = L"torpak";
constexpr wchar_t windowTitle[] = L"" TORPAK_PROGRAM_FILE_NAME;
constexpr unsigned defaultDpi = 96;
constexpr DWORD windowedStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD fullscreenStyle = WS_POPUP;
constexpr int iconResource = 1;   // app/windows/torpak.rc.in

// Set on the thread Windows starts for the console handler and read by the window's thread. It is
// not cleared, so each later poll() asks for the break again.
volatile LONG consoleBreak = 0;
HANDLE breakEvent = nullptr;   // set by a console break, to cut a wait short

// FALSE passes an event on to the next handler. For Ctrl-C and Ctrl-Break, TRUE keeps the default
// handler from ending the process, so the machine can stop in its own way. The flag is set before
// the event, so that a wait woken by the event finds it.
BOOL WINAPI onConsoleBreak(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    InterlockedExchange(&consoleBreak, 1);
    if (breakEvent) SetEvent(breakEvent);
    return TRUE;
}

// The host's lock lights as Windows holds them, for the machine to start from.
vpc::LockState lockState() {
    vpc::LockState s;
    // The low bit of GetKeyState is the toggle, that is, the light; the high bit would be the key
    // held down.
    s.capsLock = GetKeyState(VK_CAPITAL) & 1;
    s.numLock = GetKeyState(VK_NUMLOCK) & 1;
    s.scrollLock = GetKeyState(VK_SCROLL) & 1;
    return s;
}

// Functions of newer Windows, looked up so that the program starts on any.
template <class F>
F userFunction(const char* name) {
    // Null when this Windows lacks the function, so callers need a fallback. The step through
    // void* keeps compilers from warning about the cast between function types.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}   // namespace

void catchConsoleBreak() {
    // Created before the handler is registered, so that the handler finds it. It resets itself
    // when a wait takes it; the lasting record of the break is consoleBreak.
    breakEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleBreak, TRUE);
}

// --- the clock ------------------------------------------------------------

Win32Clock::Win32Clock() {
    QueryPerformanceFrequency(&frequency_);
    // Windows versions that do not know the high-resolution flag refuse the call and return null,
    // which selects the fallback.
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!timer_) {
        // Older Windows: an ordinary timer, with the system's timer at 1 ms for the waits to keep to.
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
        systemTimerRaised_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    }
}

Win32Clock::~Win32Clock() {
    // Each successful timeBeginPeriod needs its matching timeEndPeriod with the same value.
    if (systemTimerRaised_) timeEndPeriod(1);
    if (timer_) CloseHandle(timer_);
}

double Win32Clock::nowMs() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Counts to milliseconds: at 10,000,000 counts a second, 25,000,000 counts are 2500 ms.
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency_.QuadPart);
}

// May return before `ms`: a new window message or a console break ends the wait as well. A caller
// that needs the full time has to look at the clock again.
void Win32Clock::waitUntil(double ms) {
    const double wait = ms - nowMs();
    if (wait <= 0) return;
    LARGE_INTEGER due;
    // A negative due time counts from now: a wait of 5 ms gives -50,000.
    due.QuadPart = -static_cast<LONGLONG>(wait * 10'000);   // relative, in 100 ns
    HANDLE handles[2] = {timer_, breakEvent};
    const DWORD count = breakEvent ? 2 : 1;
    if (timer_ && SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE)) {
        MsgWaitForMultipleObjects(count, handles, FALSE, INFINITE, QS_ALLINPUT);
        // After an early wake the timer would still be running.
        CancelWaitableTimer(timer_);
    } else {
        // Without a timer the timeout does the waiting. Skipping the first handle leaves the break
        // event or none, and the whole milliseconds are rounded up: 3.4 ms waits up to 4.
        MsgWaitForMultipleObjects(count - 1, handles + 1, FALSE, static_cast<DWORD>(wait) + 1, QS_ALLINPUT);
    }
}

// --- the window -------------------------------------------------------------

Win32Window::Win32Window(HINSTANCE instance) : instance_(instance) {}

Win32Window::~Win32Window() {
    close();
}

// The machine and this window keep plain pointers to each other, so the machine must live as long
// as messages can reach the window.
void Win32Window::attach(vpc::VirtualPc& pc) {
    pc_ = &pc;
    pc.setMonitor(this);
    pc.setHostClock(this);
}

unsigned Win32Window::dpi() const {
    using GetDpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up once, at the first call. Without the function, or without a window, the answer is
    // 96.
    static const auto forWindow = userFunction<GetDpiForWindow>("GetDpiForWindow");
    const unsigned d = window_ && forWindow ? forWindow(window_) : defaultDpi;
    return d ? d : defaultDpi;
}

bool Win32Window::open() {
    openTried_ = true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProcedure;
    wc.hInstance = instance_;
    wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(iconResource));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = nullptr;   // every pixel is ours
    wc.lpszClassName = windowClass;
    RegisterClassExW(&wc);

    // The default size at 96 dpi, as large again for the monitor's scale,
    // fitted to its work area.
    POINT origin{0, 0};
    // The point (0, 0) lies on the primary monitor.
    const HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    using GetDpiForSystem = UINT(WINAPI*)();
    static const auto systemDpi = userFunction<GetDpiForSystem>("GetDpiForSystem");
    // At 144 dpi MulDiv makes 150 of every 100 units of the default size.
    const unsigned d = systemDpi ? systemDpi() : defaultDpi;
    const int workWidth = info.rcWork.right - info.rcWork.left, workHeight = info.rcWork.bottom - info.rcWork.top;
    const window::Rect size =
        window::firstWindowSize(MulDiv(window::defaultWindowWidth, d, defaultDpi),
                                MulDiv(window::defaultWindowHeight, d, defaultDpi), workWidth, workHeight);
    RECT frame{0, 0, size.w, size.h};
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    // firstWindowSize gives the size of the picture area; the frame and title bar are added around
    // it here, in the width they have at this dpi where Windows can tell.
    static const auto adjustForDpi = userFunction<AdjustForDpi>("AdjustWindowRectExForDpi");
    if (adjustForDpi)
        adjustForDpi(&frame, windowedStyle, FALSE, 0, d);
    else
        AdjustWindowRectEx(&frame, windowedStyle, FALSE, 0);
    const int frameWidth = frame.right - frame.left, frameHeight = frame.bottom - frame.top;
    // Centred in the work area; max(0, ...) keeps the title bar reachable when the frame is larger
    // than that area. `this` travels along for windowProcedure to pick up.
    window_ = CreateWindowExW(0, windowClass, windowTitle, windowedStyle,
                              info.rcWork.left + std::max(0, (workWidth - frameWidth) / 2),
                              info.rcWork.top + std::max(0, (workHeight - frameHeight) / 2), frameWidth, frameHeight,
                              nullptr, nullptr, instance_, this);
    if (!window_) {
        failure_ = "cannot open a window (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // Showing the window brings WM_SIZE, and with it resizeTarget() makes the bitmap that
    // present() draws into next.
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    return true;
}

void Win32Window::close() {
    // GDI does not delete a bitmap that is selected into a device context, so the original one
    // goes back in first. May be called twice: the handles are null after the first time.
    if (memory_) {
        SelectObject(memory_, bitmapBefore_);
        DeleteDC(memory_);
    }
    if (bitmap_) DeleteObject(bitmap_);
    memory_ = nullptr;
    bitmap_ = nullptr;
    pixels_ = nullptr;
    // Destroying sends messages such as WM_KILLFOCUS from within the call, so handle() still runs
    // here, with window_ set and pixels_ already null.
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // CreateWindowExW has not returned yet, so window_ is set here for the messages that follow
    // during creation. Those that come before this one find no object and get the default
    // handling.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Win32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = window;
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Window::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            if (pc_) pc_->requestBreak();   // the window goes when the machine is done
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (endOnInput_ && pc_) pc_->requestBreak();
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // The machine sees F4 too. The break below leaves the switch for DefWindowProcW, which
            // turns Alt+F4 into WM_CLOSE.
            key(true, wParam, lParam);
            // Alt+F4 stays Windows' way to close a window.
            if (message == WM_SYSKEYDOWN && wParam == VK_F4) break;
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            key(false, wParam, lParam);
            return 0;   // no menu for a lone Alt
        case WM_SYSCHAR:
        case WM_CHAR:
            return 0;   // keys, not characters: no beep for Alt+letter
        case WM_KILLFOCUS:
            if (pc_) pc_->releaseKeys();   // the key-ups go to another window
            return 0;
        case WM_SIZE:
            resizeTarget();
            return 0;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
            // In fullscreen the window keeps the monitor's size, whatever the new scale suggests.
            if (!fullscreen_)
                SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                             suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_ERASEBKGND:
            // Claims the background as erased: the bitmap covers the whole client area, and
            // clearing it first would flicker.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint also marks the area as valid; without it Windows would send WM_PAINT
            // again and again.
            const HDC dc = BeginPaint(window_, &ps);
            if (memory_)
                BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                       ps.rcPaint.bottom - ps.rcPaint.top, memory_, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
            EndPaint(window_, &ps);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// --- the keyboard -------------------------------------------------------------

void Win32Window::key(bool down, WPARAM wParam, LPARAM lParam) {
    if (!pc_) return;
    // Left and right Ctrl share scan code 0x1D; bit 24 tells them apart, set for the right one.
    const auto scan = static_cast<unsigned>((lParam >> 16) & 0xFF);
    const bool extended = (lParam >> 24) & 1;
    const vpc::KeyUsage usage = keyUsageOfScanCode(scan, extended);
    if (usage == vpc::usage::none) return;
    // Windows keeps PrintScreen's key-down for itself: its key-up alone stands for a press.
    if (usage == vpc::usage::printScreen && !down && !printScreenDown_ && wParam == VK_SNAPSHOT) press(usage, false);
    if (down) {
        // Remembers a key-down that did arrive, so that its key-up does not count as a second
        // press.
        if (usage == vpc::usage::printScreen) printScreenDown_ = true;
        // Bit 30 says that the key was already down, which makes this message an auto-repeat.
        press(usage, (lParam >> 30) & 1);
    } else {
        if (usage == vpc::usage::printScreen) printScreenDown_ = false;
        // Also follows the press made up for PrintScreen above, so the machine gets a complete
        // press and release.
        pc_->keyUp(usage);
    }
}

void Win32Window::press(vpc::KeyUsage usage, bool repeat) {
    vpc::pressKey(*pc_, usage, repeat, lockState(), *this, endOnInput_);
}

void Win32Window::pumpMessages() {
    MSG msg;
    // PeekMessageW returns at once when the queue is empty, so this never holds up the machine.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            if (pc_) pc_->requestBreak();
            continue;
        }
        DispatchMessageW(&msg);   // no TranslateMessage: keys, not characters
    }
}

void Win32Window::poll(vpc::VirtualPc& pc) {
    // A window that could not be opened ends the program as a console break does.
    if (consoleBreak || !failure_.empty()) {
        pc.requestBreak();
        return;
    }
    pumpMessages();
}

void Win32Window::waitUntil(double ms) {
    clock_.waitUntil(ms);
    if (consoleBreak && pc_) pc_->requestBreak();
    // The wait wakes for messages but leaves them in the queue; they are handled here.
    pumpMessages();
}

// --- the screen ---------------------------------------------------------------

void Win32Window::resizeTarget() {
    RECT client;
    GetClientRect(window_, &client);
    // A minimised window has an empty client area, and a bitmap needs at least one pixel each way.
    const int w = std::max<int>(1, client.right), h = std::max<int>(1, client.bottom);
    if (w == width_ && h == height_ && bitmap_) return;
    if (!memory_) {
        const HDC dc = GetDC(window_);
        memory_ = CreateCompatibleDC(dc);
        ReleaseDC(window_, dc);
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;   // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;   // 0x00RRGGBB
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP fresh = CreateDIBSection(memory_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The old bitmap, its size and pixels_ stay in use, as nothing has been replaced yet.
    if (!fresh) return;
    // The new bitmap pushes the old one out of the device context, which lets it be deleted. The
    // first one pushed out is the context's own, kept for close() to put back.
    const HGDIOBJ old = SelectObject(memory_, fresh);
    if (!bitmapBefore_) bitmapBefore_ = old;
    if (bitmap_) DeleteObject(bitmap_);
    bitmap_ = fresh;
    pixels_ = static_cast<uint32_t*>(bits);
    width_ = w;
    height_ = h;
    // The new bitmap is blank, so the whole picture is drawn again.
    paint(true);
}

void Win32Window::present(const vpc::Refresh& refresh) {
    // The window opens for the first picture: a program that never shows one
    // (its own file not found) needs none.
    if (!window_ && (openTried_ || !open())) return;
    graphics_ = true;
    // A refresh like the one on the screen costs nothing more.
    if (painter_.convert(refresh, window::PixelFormat{})) paint(false);
}

void Win32Window::presentText(const vpc::TextRefresh& text) {
    // Text alone opens no window.
    if (!window_ || !text.changed) return;
    // Kept so that paint() can draw the text again after a resize.
    text_ = text.screen;
    drawText();
    RECT all{0, 0, width_, height_};
    show(all);
}

void Win32Window::modeSet(uint8_t mode) {
    graphics_ = mode == videoMode13h;
    // The text screen may have overwritten the picture in the bitmap since it was last drawn.
    if (graphics_) painter_.invalidate();
}

// The text screen as the adapter scans it out, in the picture's 4:3 rectangle.
void Win32Window::drawText() {
    if (!pixels_) return;
    // Black everywhere, which leaves the bars beside the picture and, with no text yet, an empty
    // screen.
    std::fill(pixels_, pixels_ + static_cast<size_t>(width_) * height_, 0);
    if (!text_) return;
    const window::Rect r = window::fitFourByThree(width_, height_);
    formats::Image image(std::min(r.w, vpc::maxImageSide), std::min(r.h, vpc::maxImageSide), formats::Image::rgb);
    vpc::renderText(*text_, image);
    for (int y = 0; y < image.height; ++y) {
        uint32_t* row = pixels_ + static_cast<size_t>(r.y + y) * width_ + r.x;
        for (int x = 0; x < image.width; ++x) row[x] = image.rgbAt(x, y);
    }
}

void Win32Window::paint(bool everything) {
    if (!pixels_) return;
    if (!graphics_) {
        drawText();
        RECT all{0, 0, width_, height_};
        show(all);
        return;
    }
    if (!painter_.hasPicture()) return;
    const window::Rect r = painter_.paint(pixels_, width_, width_, height_, everything);
    // Just the rectangle the painter reports is copied; a width of 0 means there is nothing to
    // show.
    if (r.w > 0) show(RECT{r.x, r.y, r.x + r.w, r.y + r.h});
}

void Win32Window::show(const RECT& area) {
    if (!window_ || !memory_) return;
    const HDC dc = GetDC(window_);
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, memory_, area.left, area.top,
           SRCCOPY);
    ReleaseDC(window_, dc);
}

void Win32Window::toggleFullscreen() {
    if (!window_) return;
    if (!fullscreen_) {
        // Saved before the style and size change, so that leaving fullscreen brings back the old
        // place, or the maximised state.
        placement_.length = sizeof placement_;
        GetWindowPlacement(window_, &placement_);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info);
        // This replaces the whole style, so WS_VISIBLE has to be given again for a window that is
        // on screen.
        SetWindowLongPtrW(window_, GWL_STYLE, fullscreenStyle | WS_VISIBLE);
        const RECT& m = info.rcMonitor;
        SetWindowPos(window_, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    } else {
        SetWindowLongPtrW(window_, GWL_STYLE, windowedStyle | WS_VISIBLE);
        SetWindowPlacement(window_, &placement_);
        // Moves and sizes nothing; FRAMECHANGED makes Windows apply the new style to the frame.
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    fullscreen_ = !fullscreen_;
    // Returns early if the WM_SIZE of the change has already made a bitmap of this size;
    // paint(true) then draws everything either way.
    resizeTarget();
    paint(true);
}

void Win32Window::saveScreenshot() {
    // Takes the painter's own picture, not the scaled bitmap, so the window's size does not
    // matter. In text mode nothing is saved.
    if (graphics_ && painter_.hasPicture()) window::report(saveScreenshotPng(painter_.rgb().data()));
}

}   // namespace torpak::windows
