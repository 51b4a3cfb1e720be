// torpak!.exe: the program on the virtual PC, in a window on the desktop.
// The clock runs in real time; the window is the monitor and the keyboard.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/launch.h"
#include "app/window/sdl_window.h"

int main() {
    torpak::window::catchInterrupt();
    torpak::window::WindowOptions options;
    options.path = torpak::window::videoPathFromEnvironment();
    std::string error;
    std::unique_ptr<torpak::window::SdlWindow> window = torpak::window::SdlWindow::open(options, error);
    if (!window) {
        std::fprintf(stderr, "torpak!.exe: %s\n", error.c_str());
        return 1;
    }

    if (std::getenv("TORPAK_VIDEO"))
        std::fprintf(stderr, "torpak!.exe: drawing with %s\n", window->videoPathNote().c_str());

    vpc::VirtualPc pc;
    pc.setMonitor(window.get());
    pc.setPacing(vpc::Pacing::realTime);
    pc.echoStandardOutput(stdout);
    const vpc::ProcessEnd end = torpak::launch(pc);
    window.reset();   // a break ends with the picture still up: close it now
    return end.returnCode;
}
