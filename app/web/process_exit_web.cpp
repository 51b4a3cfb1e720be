// The page's way out of a process (platform/host/process_exit.h), without
// C++ exceptions: Asyncify, which already gives the browser its thread while
// the program waits, saves the frames from main down to enterProcess as the
// process starts, and when it leaves, unwinds the process's frames and winds
// the saved ones back instead, with the stack pointer where it was. Every
// function between main and leaveProcess is in asyncify_only.txt.
#include <emscripten.h>
#include <emscripten/stack.h>

#include <cstdint>

#include "platform/host/process_exit.h"

// Sets the stack pointer (emscripten's compiler-rt, stack_ops.S).
extern "C" void stackRestore(uintptr_t pointer);

// Asyncify's data, as emscripten lays it out: at 0 the end of what is saved,
// at 4 its limit, at 8 the id of the export at the bottom of the stack (main),
// the saved frames from 12 on. What is kept is the id and the frames.

// Unwinds the stack, keeps the frames it saved, and winds them back at once:
// 0. Wound back from a leave: 1.
EM_ASYNC_JS(int, keepEntryFrames, (), {
    await null;   // the frames are saved once the stack has unwound
    var data = Asyncify.currData;
    (Module.torpakEntries = Module.torpakEntries || []).push(HEAPU8.slice(data + 8, HEAP32[data >> 2]));
    return 0;
});

EM_JS(void, dropEntryFrames, (), { Module.torpakEntries.pop(); });

// Unwinds the process's frames and winds the kept ones back in their place.
EM_ASYNC_JS(void, windBackEntryFrames, (), {
    await null;
    var data = Asyncify.currData, kept = Module.torpakEntries.pop();
    HEAPU8.set(kept, data + 8);   // the bottom function's id, then the frames
    HEAP32[data >> 2] = data + 8 + kept.length;
    return 1;
});

namespace vpc {

void enterProcess(void (*entry)()) {
    const uintptr_t stack = emscripten_stack_get_current();
    if (keepEntryFrames() != 0) {
        stackRestore(stack);   // the process's frames are gone: the stack is as it was here
        return;
    }
    entry();
    dropEntryFrames();
}

void leaveProcess() {
    windBackEntryFrames();
    __builtin_unreachable();   // the unwind never comes back here
}

}   // namespace vpc
