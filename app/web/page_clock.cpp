/*
 * Converts real milliseconds to virtual picoseconds, counting from a base pair that holds and
 * restarts move.
 */
#include "app/web/page_clock.h"

namespace torpak::web {

namespace {
constexpr double psPerMs = 1e9;
}

vpc::Picoseconds PageClock::due(double realMs) const {
    if (!running() || realMs <= baseMs_) return basePs_;
    return basePs_ + static_cast<vpc::Picoseconds>((realMs - baseMs_) * psPerMs);
}

void PageClock::hold(bool& flag, bool value, double realMs) {
    if (flag == value) return;
    // Taken before the flag changes, because due() on a stopped clock returns just the old base.
    const vpc::Picoseconds standing = due(realMs);
    flag = value;
    basePs_ = standing;
    baseMs_ = realMs;
}

void PageClock::restartAt(vpc::Picoseconds nowPs, double realMs) {
    basePs_ = nowPs;
    baseMs_ = realMs;
}

void PageClock::limitLag(vpc::Picoseconds nowPs, double realMs) {
    const vpc::Picoseconds limit = static_cast<vpc::Picoseconds>(maxLagMs * psPerMs);
    // With the machine at 1000 ms and 1400 ms due, the clock drops back to 1250 ms.
    if (due(realMs) > nowPs + limit) restartAt(nowPs + limit, realMs);
}

}   // namespace torpak::web
