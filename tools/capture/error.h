// The capture's one kind of failure: a message for the user, one line.
#pragma once

#include <stdexcept>
#include <string>

namespace capture {

struct CaptureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}   // namespace capture
