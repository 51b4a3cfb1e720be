#include "app/window/display_probe.h"

#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <initializer_list>

namespace torpak::window {

bool xServerRendersDirectly(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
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

}   // namespace torpak::window
