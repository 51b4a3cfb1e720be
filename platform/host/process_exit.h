// How the machine takes a process off its stack when it ends: the program
// never returns (DOS's terminate, or a break, ends it from deep inside), so
// the host leaves its frames behind and goes on where the process was
// entered. Chosen when linking: a C++ exception on Linux and in the tools
// (process_exit.cpp); in the web page, Asyncify's saved frames, which keeps
// exceptions out of the player's module (app/web/process_exit_web.cpp).
#pragma once

namespace vpc {

// Calls `entry` and returns once the process leaves by leaveProcess(), or
// when `entry` returns.
void enterProcess(void (*entry)());

// Leaves the process entered last: its frames are abandoned (their
// destructors need not run) and enterProcess returns.
[[noreturn]] void leaveProcess();

}   // namespace vpc
