#include "platform/host/pacer.h"

#include <chrono>
#include <thread>

namespace vpc {

namespace {
constexpr double psPerMs = 1e9;
}

double SteadyClock::nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::waitUntil(double ms) {
    const double wait = ms - nowMs();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
}

void Pacer::restart(Picoseconds atPs) {
    basePs_ = atPs;
    baseMs_ = clock_.nowMs();
}

double Pacer::dueMs(Picoseconds atPs) const {
    return baseMs_ + static_cast<double>(static_cast<int64_t>(atPs - basePs_)) / psPerMs;
}

void Pacer::pace(Picoseconds atPs, const std::function<bool()>& stop) {
    const double due = dueMs(atPs);
    double now = clock_.nowMs();
    while (now < due) {
        if (stop && stop()) return;
        clock_.waitUntil(due);
        now = clock_.nowMs();
    }
    if (now - due > maxLagMs) {
        basePs_ = atPs;
        baseMs_ = now - maxLagMs;
    }
}

}   // namespace vpc
