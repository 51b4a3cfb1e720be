// Progress of a long capture, shown once the work has taken more than a
// second: a bar redrawn in place on a terminal; elsewhere (a log, a pipe, a
// CI job) a plain line every few seconds, so it reads the same afterwards.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace capture {

class ProgressBar {
public:
    enum class Form { none, bar, lines };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A bar on a terminal, lines anywhere else, nothing when not wanted.
    static Form formFor(std::FILE* stream, bool wanted);

    // label starts each line ("torpak-capture").
    ProgressBar(std::FILE* stream, Form form, std::string label, Clock clock = std::chrono::steady_clock::now);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // fraction 0..1 of the work; note is shown after it.
    void update(double fraction, const std::string& note);
    // Takes the bar off the terminal before other output; lines stay.
    void clear();

private:
    std::FILE* stream_;
    Form form_;
    std::string label_;
    Clock clock_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

}   // namespace capture
