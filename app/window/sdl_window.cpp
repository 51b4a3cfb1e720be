#include "app/window/sdl_window.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <unistd.h>

#include "app/window/display_probe.h"
#include "app/window/screenshot.h"
#include "app/window/screenshot_dir.h"
#include "pc/pc.h"
#include "pc/program.h"
#include "screen/screen_image.h"

namespace torpak::window {

namespace {

volatile std::sig_atomic_t interrupted = 0;
constexpr unsigned breakGraceSeconds = 2;   // for a break to reach a refresh boundary
constexpr int breakExitCode = 130;

// A break ends the program at the next refresh boundary; should it be held
// in a system call meanwhile, the alarm (or a second Ctrl-C) ends it there.
void onInterrupt(int) {
    if (interrupted) _exit(breakExitCode);
    interrupted = 1;
    alarm(breakGraceSeconds);
}

void onBreakOverdue(int) {
    _exit(breakExitCode);
}

const char* nonEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

constexpr uint32_t glRendererName = 0x1F01;   // GL_RENDERER

bool contains(const char* text, const char* part) {
    return text && std::strstr(text, part);
}

// Mesa's CPU rasterisers: a GL renderer on them costs more than our own scaling.
bool isSoftwareGl(const char* name) {
    return contains(name, "llvmpipe") || contains(name, "softpipe") || contains(name, "Software") ||
           contains(name, "swrast") || contains(name, "SWR") || contains(name, "lavapipe");
}

// Writes rows first..last of a streaming texture `width` pixels wide, each by
// `fill(row, y)`; false when the texture cannot be locked.
template <typename Fill>
bool writeRows(SDL_Texture* texture, int width, int first, int last, Fill fill) {
    void* pixels = nullptr;
    int pitch = 0;
    const SDL_Rect rows{0, first, width, last - first + 1};
    if (SDL_LockTexture(texture, &rows, &pixels, &pitch) != 0) return false;
    for (int y = first; y <= last; ++y)
        fill(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + static_cast<size_t>(y - first) * pitch), y);
    SDL_UnlockTexture(texture);
    return true;
}

// Paints the window's surface (through `staging` when there is one) by
// `paint(target)`, which gives the rectangle it painted, and shows that.
template <typename Paint>
void paintSurface(SDL_Window* window, SDL_Surface* surface, SDL_Surface* staging, Paint paint) {
    SDL_Surface* target = staging ? staging : surface;
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    const Rect r = paint(*target);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (r.w == 0) return;
    if (staging) SDL_BlitSurface(staging, nullptr, surface, nullptr);
    if (r == Rect{0, 0, surface->w, surface->h}) {
        SDL_UpdateWindowSurface(window);
        return;
    }
    const SDL_Rect around{r.x, r.y, r.w, r.h};
    SDL_UpdateWindowSurfaceRects(window, &around, 1);
}

}   // namespace

VideoPath videoPathFromEnvironment() {
    const char* value = std::getenv("TORPAK_VIDEO");
    if (!value) return VideoPath::automatic;
    if (std::strcmp(value, "surface") == 0) return VideoPath::surface;
    if (std::strcmp(value, "renderer") == 0) return VideoPath::renderer;
    if (*value)
        std::fprintf(stderr,
                     TORPAK_PROGRAM_FILE_NAME
                     ": TORPAK_VIDEO=%s is not a drawing path; it takes surface or renderer "
                     "(choosing one itself)\n",
                     value);
    return VideoPath::automatic;
}

void catchInterrupt() {
    // No SA_RESTART: a call that waits on the system returns at a Ctrl-C.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onBreakOverdue;
    sigaction(SIGALRM, &action, nullptr);
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
}

bool interruptRequested() {
    return interrupted != 0;
}

SdlWindow::SdlWindow(const WindowOptions& options) : options_(options) {}

void SdlWindow::attach(vpc::VirtualPc& pc) {
    pc.setMonitor(this);
    pc.setHostClock(this);
}

bool SdlWindow::connect() {
    connectTried_ = true;
    // Our own SIGINT handling; SDL's would turn Ctrl-C into a quit event only.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window surface as the X server's own image (XShm), not a GL texture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    if (!startVideo()) return false;
    Rect size{0, 0, options_.width, options_.height};
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) size = firstWindowSize(size.w, size.h, usable.w, usable.h);
    window_ = SDL_CreateWindow(pc::programFileName, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h,
                               SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!window_) {
        failure_ = std::string("cannot open a window: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, 160, 120);
    ceiling_ = drawingCeiling();
    SDL_SetWindowMaximumSize(window_, ceiling_.w, ceiling_.h);   // for a window manager to keep to
    SDL_StopTextInput();                                         // keys, not text: no input method in between
    chooseVideoPath();
    if (std::getenv("TORPAK_VIDEO"))
        std::fprintf(stderr, TORPAK_PROGRAM_FILE_NAME ": drawing with %s\n", pathNote_.c_str());
    return true;
}

// A desktop's display only: X11 first (SDL's own preference, and XWayland's
// too), then Wayland. Left alone, SDL would go on to KMS/DRM and draw on no
// screen anyone looks at.
bool SdlWindow::startVideo() {
    if (nonEmpty("SDL_VIDEODRIVER")) {   // the user's choice stands
        if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
        failure_ = std::string("cannot open a window: ") + SDL_GetError();
        return false;
    }
    std::string tried;
    const std::pair<const char*, const char*> desktops[] = {{"x11", "DISPLAY"}, {"wayland", "WAYLAND_DISPLAY"}};
    for (const auto& [driver, variable] : desktops) {
        const char* display = nonEmpty(variable);
        if (!display) continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
        if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
        tried += std::string(tried.empty() ? "" : ", nor ") + (driver == std::string("x11") ? "X11" : "Wayland") +
                 " display " + display + " (" + SDL_GetError() + ")";
        SDL_Quit();
    }
    failure_ = tried.empty() ? "no display to open a window on (DISPLAY is not set); "
                               "run it on an X11 or Wayland desktop, or under xvfb-run"
                             : "cannot open a window: no answer from " + tried;
    return false;
}

bool SdlWindow::startRenderer(bool acceptSoftware) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) return false;
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    const char* gl = nullptr;
    if (contains(info.name, "opengl")) {
        using GetString = const unsigned char* (*)(uint32_t);
        if (auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")))
            gl = reinterpret_cast<const char*>(getString(glRendererName));
    }
    const bool software =
        !(info.flags & SDL_RENDERER_ACCELERATED) || std::strcmp(info.name, "software") == 0 || isSoftwareGl(gl);
    pathNote_ = std::string("SDL renderer ") + info.name + (gl ? std::string(" on ") + gl : std::string());
    if (!software || acceptSoftware)
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                     ScreenPainter::width, ScreenPainter::lines);
    if (!texture_) {   // a software renderer not wanted, or no texture
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
        return false;
    }
    format_ = PixelFormat{};   // RGB888: 0x00RRGGBB
    useRenderer_ = true;
    return true;
}

void SdlWindow::chooseVideoPath() {
    std::string why;
    switch (options_.path) {
        case VideoPath::renderer:
            if (startRenderer(true)) return;
            why = "no SDL renderer";
            break;
        case VideoPath::surface:
            why = "as asked";
            break;
        case VideoPath::automatic:
            if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0 && !xServerRendersDirectly(window_)) {
                why = "no direct rendering on this X server";
            } else if (startRenderer(false)) {
                return;
            } else {
                why = pathNote_.empty() ? "no accelerated renderer" : pathNote_ + " is software";
            }
            break;
    }
    pathNote_ = "window surface, scaled by torpak (" + why + ")";
    useRenderer_ = false;
}

SdlWindow::~SdlWindow() {
    close();
    SDL_Quit();
}

void SdlWindow::close() {
    if (textTexture_) SDL_DestroyTexture(textTexture_);
    textTexture_ = nullptr;
    if (staging_) SDL_FreeSurface(staging_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    staging_ = nullptr;
    surface_ = nullptr;
    texture_ = nullptr;
    renderer_ = nullptr;
    if (window_) SDL_QuitSubSystem(SDL_INIT_VIDEO);   // lets go of the display at once
    window_ = nullptr;
}

// --- the screen ----------------------------------------------------------

void SdlWindow::present(const vpc::Refresh& refresh) {
    // The display is opened for the first picture: a program that never
    // shows one (its own file not found) needs none.
    if (!window_ && (connectTried_ || !connect())) return;
    if (!shown_) {
        SDL_ShowWindow(window_);
        shown_ = true;
        repaintAll_ = true;
    }
    if (!withinCeiling()) return;
    if (!useRenderer_ && !prepareSurface()) {
        // No window surface at the first picture (Wayland without a GPU, say):
        // the automatic choice takes any renderer. Once drawn, the path stays.
        if (surfaceSeen_) return;
        if (options_.path == VideoPath::surface) {
            failure_ = std::string("TORPAK_VIDEO=surface: no window surface on this display (") + SDL_GetError() + ")";
            return;
        }
        if (!startRenderer(true)) return;
        pathNote_ += " (no window surface)";
        repaintAll_ = true;
    }
    if (!useRenderer_) surfaceSeen_ = true;
    // A refresh like the one on the screen costs nothing more.
    const bool changed = painter_.convert(refresh, format_);
    if (changed || repaintAll_) draw(repaintAll_);
}

bool SdlWindow::prepareSurface() {
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_) return false;
    const SDL_PixelFormat* f = surface_->format;
    if (f->BytesPerPixel == 4 && f->Rloss == 0 && f->Gloss == 0 && f->Bloss == 0) {
        format_ = PixelFormat{f->Rshift, f->Gshift, f->Bshift, f->Amask};
        if (staging_) SDL_FreeSurface(staging_);
        staging_ = nullptr;
        return true;
    }
    // An unusual visual: paint 0x00RRGGBB and let SDL convert while copying.
    format_ = PixelFormat{};
    if (!staging_ || staging_->w != surface_->w || staging_->h != surface_->h) {
        if (staging_) SDL_FreeSurface(staging_);
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32, SDL_PIXELFORMAT_RGB888);
        repaintAll_ = true;
    }
    return staging_ != nullptr;
}

// A window made larger than the ceiling (by a window manager that ignores the
// maximum, or none at all) is not drawn at that size.
bool SdlWindow::withinCeiling() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return w <= ceiling_.w && h <= ceiling_.h;
}

// Sized back once for each resize beyond the ceiling, not at every refresh:
// a request made again before the first has come back would undo a later resize.
void SdlWindow::keepWithinCeiling() {
    if (withinCeiling()) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_SetWindowSize(window_, std::min(w, ceiling_.w), std::min(h, ceiling_.h));
    repaintAll_ = true;
}

void SdlWindow::draw(bool everything) {
    if (textMode_) {
        if (textPresented_) drawText();
        return;
    }
    if (!withinCeiling()) return;
    repaintAll_ = false;
    if (useRenderer_)
        drawWithRenderer(everything);
    else if (prepareSurface())
        drawToSurface(everything);
}

void SdlWindow::drawWithRenderer(bool everything) {
    if (painter_.hasPicture()) {
        const int first = everything ? 0 : painter_.firstChangedLine();
        const int last = everything ? ScreenPainter::lines - 1 : painter_.lastChangedLine();
        if (last >= first)
            writeRows(texture_, ScreenPainter::width, first, last,
                      [&](uint32_t* row, int l) { painter_.line(l, row); });
    }
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const Rect r = fitFourByThree(w, h);
    presentTexture(painter_.hasPicture() ? texture_ : nullptr, r);
}

void SdlWindow::presentTexture(SDL_Texture* texture, const Rect& where) {
    const SDL_Rect target{where.x, where.y, where.w, where.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (texture) SDL_RenderCopy(renderer_, texture, nullptr, &target);
    // Resized beyond the ceiling and SDL not told yet: a GL driver sizes its
    // buffers by the server's figure, asked as it presents, so ask just before.
    if (!xWindowWithin(window_, ceiling_)) {
        repaintAll_ = true;
        return;
    }
    SDL_RenderPresent(renderer_);
}

void SdlWindow::drawToSurface(bool everything) {
    paintSurface(window_, surface_, staging_, [&](SDL_Surface& target) {
        return painter_.paint(static_cast<uint32_t*>(target.pixels), target.pitch / 4, target.w, target.h, everything);
    });
}

void SdlWindow::modeSet(uint8_t mode) {
    // A window that is up goes on with the text screen; before the first
    // picture, what the program prints belongs to the terminal alone.
    textMode_ = mode != videoMode13h;
    textPresented_ = false;
    repaintAll_ = true;
    painter_.invalidate();
}

// --- the text screen -------------------------------------------------------

void SdlWindow::presentText(const vpc::TextRefresh& text) {
    if (!window_ || !shown_ || !textMode_) return;
    // Only a refresh that shows something new is drawn: the cursor turns 9 times a second.
    if (!text.changed && textPresented_ && !repaintAll_) return;
    text_ = text.screen;
    textPresented_ = true;
    drawText();
}

// The text screen as screen/ renders it for the capture, at the size of the
// window's 4:3 rectangle, so the window shows exactly the capture's pixels;
// an image kept for each phase of the cursor, so that its blinking costs no
// rendering.
const formats::Image& SdlWindow::renderText(int width, int height) {
    TextImage& t = textImages_[text_.cursorShown ? 1 : 0];
    const bool sized = t.image.width == width && t.image.height == height;   // and so made before
    if (!sized || !(t.screen == text_)) {
        if (!sized) t.image = formats::Image(width, height, formats::Image::rgb);
        vpc::renderText(text_, t.image);
        t.screen = text_;
    }
    return t.image;
}

void SdlWindow::drawText() {
    if (!withinCeiling()) return;
    int w = 0, h = 0;
    if (useRenderer_) {
        SDL_GetRendererOutputSize(renderer_, &w, &h);
    } else {
        if (!prepareSurface()) return;
        w = surface_->w;
        h = surface_->h;
    }
    const Rect where = fitFourByThree(w, h);
    if (where.w <= 0 || where.h <= 0) return;
    const bool everything = repaintAll_ || !(where == textOnScreenAt_);
    repaintAll_ = false;
    const formats::Image& image = renderText(where.w, where.h);
    // Only the rows that differ from those on the screen: the cursor's, as it blinks.
    int first = 0, last = where.h - 1;
    if (!everything) {
        const size_t rowBytes = static_cast<size_t>(where.w) * 3;
        const auto same = [&](int y) {
            return std::memcmp(image.pixel(0, y), textOnScreen_.pixel(0, y), rowBytes) == 0;
        };
        while (first <= last && same(first)) ++first;
        while (last >= first && same(last)) --last;
        if (first > last) return;
    }
    textOnScreen_ = image;
    textOnScreenAt_ = where;
    if (useRenderer_)
        showTextWithRenderer(where, first, last);
    else
        showTextOnSurface(where, first, last, everything);
}

void SdlWindow::showTextWithRenderer(const Rect& where, int first, int last) {
    int tw = 0, th = 0;
    if (textTexture_) SDL_QueryTexture(textTexture_, nullptr, nullptr, &tw, &th);
    if (!textTexture_ || tw != where.w || th != where.h) {
        if (textTexture_) SDL_DestroyTexture(textTexture_);
        textTexture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, where.w, where.h);
        if (!textTexture_) return;
        first = 0;
        last = where.h - 1;
    }
    const bool written = writeRows(textTexture_, where.w, first, last, [&](uint32_t* row, int y) {
        for (int x = 0; x < where.w; ++x) row[x] = formats::packRgb(textOnScreen_.pixel(x, y));
    });
    if (written) presentTexture(textTexture_, where);
}

void SdlWindow::showTextOnSurface(const Rect& where, int first, int last, bool everything) {
    paintSurface(window_, surface_, staging_, [&](SDL_Surface& target) {
        const auto row = [&](int y) {
            return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target.pixels) +
                                               static_cast<size_t>(y) * target.pitch);
        };
        if (everything) fillAround(row(0), target.pitch / 4, target.w, target.h, where, format_.pixel(0, 0, 0));
        for (int y = first; y <= last; ++y) {
            uint32_t* r = row(where.y + y) + where.x;
            const uint8_t* p = textOnScreen_.pixel(0, y);
            for (int x = 0; x < where.w; ++x, p += 3) r[x] = format_.pixel(p[0], p[1], p[2]);
        }
        return everything ? Rect{0, 0, target.w, target.h} : Rect{where.x, where.y + first, where.w, last - first + 1};
    });
}

bool SdlWindow::showEnd() {
    if (!window_ || !shown_ || !failure_.empty()) return false;
    ending_ = true;
    return true;
}

// --- the keyboard and the window's own events ------------------------------

vpc::KeyUsage keyUsageOf(SDL_Scancode scancode) {
    if (scancode == SDL_SCANCODE_MODE) return vpc::usage::rightAlt;
    return scancode <= SDL_SCANCODE_RGUI ? static_cast<vpc::KeyUsage>(scancode) : vpc::usage::none;
}

vpc::LockState locksOf(uint16_t modifiers) {
    vpc::LockState locks;
    locks.capsLock = modifiers & KMOD_CAPS;
    locks.numLock = modifiers & KMOD_NUM;
#if SDL_VERSION_ATLEAST(2, 0, 18)
    locks.scrollLock = modifiers & KMOD_SCROLL;
#endif
    return locks;
}

void SdlWindow::poll(vpc::VirtualPc& pc) {
    if (interruptRequested() || !failure_.empty()) {
        endInterrupted_ = ending_ && interruptRequested();
        pc.requestBreak();
        return;
    }
    SDL_Event event;
    while (window_ && SDL_PollEvent(&event)) handle(event, pc);
}

bool SdlWindow::handleWindowEvent(const SDL_Event& event, vpc::VirtualPc& pc) {
    if (event.type == SDL_QUIT) {
        pc.requestBreak();
        return true;
    }
    if (event.type != SDL_WINDOWEVENT) return false;
    switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            pc.requestBreak();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            keepWithinCeiling();
            if (shown_) draw(true);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            if (shown_) draw(true);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            pc.releaseKeys();   // the key-ups go to another window
            break;
        default:
            break;
    }
    return true;
}

void SdlWindow::handle(const SDL_Event& event, vpc::VirtualPc& pc) {
    if (handleWindowEvent(event, pc)) return;
    // The program has ended: a click, or a key other than the window's own
    // and the shift keys, lets the window go.
    if (ending_ && event.type == SDL_MOUSEBUTTONDOWN) {
        pc.requestBreak();
        return;
    }
    if (event.type == SDL_KEYUP) {
        pc.keyUp(keyUsageOf(event.key.keysym.scancode));
        return;
    }
    if (event.type == SDL_KEYDOWN)
        vpc::pressKey(pc, keyUsageOf(event.key.keysym.scancode), event.key.repeat != 0, locksOf(event.key.keysym.mod),
                      *this, ending_);
}

void SdlWindow::toggleFullscreen() {
    const bool full = SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    repaintAll_ = true;
    draw(true);
}

void SdlWindow::saveScreenshot() {
    const std::filesystem::path directory =
        options_.screenshotDirectory.empty() ? screenshotDirectory() : options_.screenshotDirectory;
    if (textMode_) {
        if (textPresented_) report(torpak::window::saveScreenshot(text_, directory));
        return;
    }
    if (painter_.hasPicture()) report(torpak::window::saveScreenshot(painter_.rgb().data(), directory));
}

}   // namespace torpak::window
