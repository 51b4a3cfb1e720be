// torpak!.exe: the program on the virtual PC, in a window on the desktop.
// The clock runs in real time; the window is the monitor and the keyboard.
#include <cstdio>

#include "app/window/sdl_window.h"
#include "pc/program.h"
#include "platform/host/launch.h"

#if defined(__SANITIZE_ADDRESS__)
// libdbus, which SDL starts, keeps a buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

int main() {
    torpak::window::catchInterrupt();
    torpak::window::WindowOptions options;
    options.path = torpak::window::videoPathFromEnvironment();
    torpak::window::SdlWindow window(options);

    vpc::VirtualPc pc;
    window.attach(pc);   // the monitor, the keyboard and the real time
    pc.echoStandardOutput(stdout);
    const vpc::ProcessEnd end = torpak::launch(pc);
    // The window goes on showing the screen the program left (its text, the
    // cursor blinking) until the next key, a click or its close button; a
    // break ends with the picture still up.
    if (!end.broken && window.showEnd()) pc.idle();
    window.close();
    if (!window.failure().empty()) {
        std::fprintf(stderr, TORPAK_PROGRAM_FILE_NAME ": %s\n", window.failure().c_str());
        return 1;
    }
    if (window.endInterrupted()) return 130;   // Ctrl-C in the terminal meanwhile
    return end.returnCode;
}
