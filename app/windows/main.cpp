// torpak!.exe on Windows: the program on the virtual PC, in a window on the
// desktop. Its standard output goes to the console it was started from (or
// wherever that redirected it); with none, a line it ends with is shown in a
// message box.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/windows/win32_window.h"
#include "pc/program.h"
#include "platform/host/launch.h"

namespace {

bool usable(HANDLE handle) {
    return handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A GUI program has no console of its own: standard output and error are the
// handles it was given (a redirection), else those of the console of the
// process that started it. Binary, so that the program's CR LF stay as written.
bool connectConsole() {
    const bool given = usable(GetStdHandle(STD_OUTPUT_HANDLE));
    if (!given) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
        std::freopen("CONOUT$", "w", stdout);
        if (!usable(GetStdHandle(STD_ERROR_HANDLE))) std::freopen("CONOUT$", "w", stderr);
    }
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return true;
}

std::wstring wide(const std::string& text) {
    std::wstring out(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                      static_cast<int>(out.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

}   // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const bool console = connectConsole();
    torpak::windows::catchConsoleBreak();
    torpak::windows::Win32Window window(instance);

    vpc::VirtualPc pc;
    window.attach(pc);   // the monitor, the keyboard and the real time
    if (console) pc.echoStandardOutput(stdout);
    const vpc::ProcessEnd end = torpak::launch(pc);
    if (window.opened() && !end.broken) {
        // The screen stays as the program left it until the user is done with it.
        window.endOnInput();
        pc.idle();
    }
    const bool shown = window.opened();
    window.close();
    if (!window.failure().empty()) {
        const std::string line = TORPAK_PROGRAM_FILE_NAME ": " + window.failure();
        if (console)
            std::fprintf(stderr, "%s\n", line.c_str());
        else
            MessageBoxW(nullptr, wide(line).c_str(), L"" TORPAK_PROGRAM_FILE_NAME, MB_ICONERROR);
        return 1;
    }
    if (!console && !shown && !pc.standardOutput().empty()) {
        // Nowhere to print the program's last words: a message box shows them.
        std::string text = pc.standardOutput();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        MessageBoxW(nullptr, wide(text).c_str(), L"" TORPAK_PROGRAM_FILE_NAME,
                    end.returnCode ? MB_ICONERROR : MB_ICONINFORMATION);
    }
    return end.returnCode;
}
