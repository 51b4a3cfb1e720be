// The capture's failures are the tools' one error (tools/common/cli.h):
// CaptureError is a cli::Error of status 1 (an output that could not be
// made) unless a status is given.
#pragma once

#include <string_view>

#include "tools/common/cli.h"

namespace capture {

struct CaptureError : formats::Refusal {
    explicit CaptureError(std::string_view line, int status = cli::exitCannotWrite)
        : formats::Refusal(std::string(line), status == cli::exitCannotWrite ? Of::output : Of::input) {}
};

}   // namespace capture
