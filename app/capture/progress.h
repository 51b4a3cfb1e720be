// A progress bar on a terminal: shown only when the stream is one and the
// work has taken more than a second, redrawn a few times a second.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace capture {

class ProgressBar {
public:
    ProgressBar(std::FILE* stream, bool wanted);
    ~ProgressBar();
    // fraction 0..1 of the work; note is shown after the bar.
    void update(double fraction, const std::string& note);
    void clear();

private:
    std::FILE* stream_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

}   // namespace capture
