// What the display behind an SDL window can do, asked without loading more
// libraries than SDL already has.
#pragma once

#include <SDL2/SDL_video.h>

namespace torpak::window {

// Whether the X server offers direct rendering (DRI2, DRI3 or NVIDIA's), i.e.
// has a GPU driver behind it; true for displays that are not X11. Asked
// through the libX11 that SDL has already loaded, so that no GL library is
// loaded on a server without one (Xvfb, a remote display).
bool xServerRendersDirectly(SDL_Window* window);

// The largest drawing the window takes: the box around all displays (a window
// may span them), and never more than fixedCeiling a side, a 256 MiB surface,
// well inside the 2 GiB of an SDL surface and what an X request can carry.
struct DrawingCeiling {
    int w = 0, h = 0;
};
inline constexpr int fixedCeiling = 8192;
DrawingCeiling drawingCeiling();

// Whether the window is within `ceiling` as the X server has it now, which
// may be ahead of what SDL has heard (a GL driver sizes its buffers by the
// server's figure); true for displays that are not X11.
bool xWindowWithin(SDL_Window* window, DrawingCeiling ceiling);

}   // namespace torpak::window
