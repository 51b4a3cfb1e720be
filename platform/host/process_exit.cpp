// A process leaves by a throw through its stack to enterProcess's catch.
#include "platform/host/process_exit.h"

namespace vpc {

namespace {
struct ProcessLeft {};
}   // namespace

void enterProcess(void (*entry)()) {
    try {
        entry();
    } catch (const ProcessLeft&) {}
}

void leaveProcess() {
    throw ProcessLeft{};
}

}   // namespace vpc
