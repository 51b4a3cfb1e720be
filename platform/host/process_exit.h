// How the machine takes a process off its stack when it ends: the program
// never returns (DOS's terminate, or a break, ends it from deep inside), so
// the host leaves its frames behind and goes on where the process was
// entered: a C++ exception (process_exit.cpp), on Linux, in the tools and in
// the web page alike.
#pragma once

namespace vpc {

// Calls `entry` and returns once the process leaves by leaveProcess(), or
// when `entry` returns.
void enterProcess(void (*entry)());

// Leaves the process entered last: its frames are abandoned (their
// destructors need not run) and enterProcess returns.
[[noreturn]] void leaveProcess();

}   // namespace vpc
