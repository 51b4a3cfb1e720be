/*
 * Virtual time maps to host milliseconds through one pair, basePs_ and baseMs_, which restart sets
 * and pace moves only when the machine lags too far.
 */
#include "platform/host/pacer.h"

#include <time.h>

#include <chrono>

namespace vpc {

namespace {
constexpr double psPerMs = static_cast<double>(milliseconds(1));
}

double SteadyClock::nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::waitUntil(double ms) {
    const double wait = ms - nowMs();
    if (wait <= 0) return;
    // One sleep, which a signal ends early (a Ctrl-C to be looked at).
    const auto ns = static_cast<long long>(wait * 1e6);
    const timespec span{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    nanosleep(&span, nullptr);
}

void Pacer::restart(Picoseconds atPs) {
    basePs_ = atPs;
    baseMs_ = clock_.nowMs();
}

double Pacer::dueMs(Picoseconds atPs) const {
    // The signed cast lets a time before basePs_ come out due before baseMs_.
    return baseMs_ + static_cast<double>(static_cast<int64_t>(atPs - basePs_)) / psPerMs;
}

void Pacer::pace(Picoseconds atPs, StopCheck stop) {
    const double due = dueMs(atPs);
    double now = clock_.nowMs();
    while (now < due) {
        if (stop()) return;
        clock_.waitUntil(due);
        now = clock_.nowMs();
    }
    if (now - due > maxLagMs) {
        // At 1000 ms late, atPs is rebased as due 250 ms ago, so 750 ms are dropped and the rest
        // can still be caught up.
        basePs_ = atPs;
        baseMs_ = now - maxLagMs;
    }
}

}   // namespace vpc
