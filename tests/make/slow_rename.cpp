// Loaded into a tool with LD_PRELOAD by tests/make/paired_outputs.py: every
// rename(2) waits a while first, 0 to 40 ms at random, as a process on a
// loaded machine may wait for the processor between two calls. Two runs'
// renames, microseconds long, then overlap in every order.
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <random>

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const Rename next = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    static std::minstd_rand random(static_cast<unsigned>(getpid()) * 7919u + static_cast<unsigned>(time(nullptr)));
    const timespec wait{0, static_cast<long>(random() % 40) * 1'000'000};
    nanosleep(&wait, nullptr);
    return next(from, to);
}
