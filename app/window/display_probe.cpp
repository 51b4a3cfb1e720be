/*
 * Asks the X server about its extensions and a window's size through the libX11 already in the
 * process, and asks SDL for the box around the displays. Where an X question cannot be put, the
 * answer is true, so doubt never counts against the display.
 */
#include "app/window/display_probe.h"

#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <initializer_list>

namespace torpak::window {

bool xServerRendersDirectly(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo reads the version the caller was built with from here and fails without
    // it.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    // RTLD_NOLOAD gives a handle only if the library is already loaded; the handle still counts as
    // a reference, which dlclose drops below.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return true;
    using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
    auto query = reinterpret_cast<QueryExtension>(dlsym(x11, "XQueryExtension"));
    bool direct = true;
    if (query) {
        int opcode = 0, event = 0, error = 0;
        direct = false;
        for (const char* extension : {"DRI3", "DRI2", "NV-GLX"})   // NV-GLX: NVIDIA's own driver
            direct = direct || query(info.info.x11.display, extension, &opcode, &event, &error);
    }
    dlclose(x11);
    return direct;
}

bool xWindowWithin(SDL_Window* window, DrawingCeiling ceiling) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return true;
    using GetGeometry = int (*)(Display*, ::Window, ::Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    auto getGeometry = reinterpret_cast<GetGeometry>(dlsym(x11, "XGetGeometry"));
    bool within = true;
    ::Window root;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (getGeometry && getGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth))
        within = w <= static_cast<unsigned>(ceiling.w) && h <= static_cast<unsigned>(ceiling.h);
    dlclose(x11);
    return within;
}

DrawingCeiling drawingCeiling() {
    int left = 0, top = 0, right = 0, bottom = 0;
    const int displays = SDL_GetNumVideoDisplays();
    for (int d = 0; d < displays; ++d) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(d, &b) != 0) continue;
        // An empty box means no display has been taken yet. Merging the first one with the zeros
        // would stretch the box to the origin: a lone display from x = 1920 to 3840 would count as
        // 3840 wide, not 1920.
        if (right == left) {
            left = b.x, top = b.y, right = b.x + b.w, bottom = b.y + b.h;
            continue;
        }
        left = std::min(left, b.x), top = std::min(top, b.y);
        right = std::max(right, b.x + b.w), bottom = std::max(bottom, b.y + b.h);
    }
    // Reached with an empty box when SDL reports no displays or none gives its bounds.
    if (right <= left || bottom <= top) return {fixedCeiling, fixedCeiling};
    return {std::min(right - left, fixedCeiling), std::min(bottom - top, fixedCeiling)};
}

}   // namespace torpak::window
