// Ties the virtual PC's clock to the host's real time. The front end says
// what "now" is and how to wait (a window: the steady clock and a sleep its
// events cut short; a web page: performance.now() and the next animation
// frame); the pacer decides how long, with one lag rule for every host.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/host/cost_model.h"

namespace vpc {

// The host's real time, as a front end has it.
class HostClock {
public:
    virtual ~HostClock() = default;
    // Real time in milliseconds since any fixed moment.
    virtual double nowMs() = 0;
    // Gives the host its thread until real time `ms`, or less (an event came,
    // which the host may handle meanwhile). The pacer asks again as needed.
    virtual void waitUntil(double ms) = 0;
};

// The steady clock and a plain sleep, which a signal cuts short: what a host
// that looks at its events at refresh boundaries needs.
class SteadyClock : public HostClock {
public:
    double nowMs() override;
    void waitUntil(double ms) override;
};

// Whether a wait is to end early: a callable the caller keeps alive for the
// call (a lambda), or none.
class StopCheck {
public:
    StopCheck(std::nullptr_t) {}
    template <class F>
    requires(!std::is_same_v<F, StopCheck>) StopCheck(const F& f)
        : object_(&f), call_([](const void* o) { return (*static_cast<const F*>(o))(); }) {}
    bool operator()() const { return call_ && call_(object_); }

private:
    const void* object_ = nullptr;
    bool (*call_)(const void*) = nullptr;
};

class Pacer {
public:
    // How far the machine may lag behind real time before the rest is given
    // up (a slow host, a stalled one, a debugger): it catches up at most this.
    static constexpr double maxLagMs = 250;

    explicit Pacer(HostClock& clock) : clock_(clock) {}
    HostClock& clock() { return clock_; }

    // From the host's present moment on, counts from virtual time `atPs`:
    // at a start, and after the machine stood held, so nothing is made up.
    void restart(Picoseconds atPs);
    // The real time at which virtual time `atPs` is due.
    double dueMs(Picoseconds atPs) const;
    // The machine stands at `atPs`: waits while it is ahead of real time
    // (until `stop` says otherwise), then gives up lag beyond maxLagMs.
    void pace(Picoseconds atPs, StopCheck stop);

private:
    HostClock& clock_;
    Picoseconds basePs_ = 0;   // virtual time due at baseMs_
    double baseMs_ = 0;
};

}   // namespace vpc
