// The capture's failures are the tools' one error (tools/common/cli.h):
// CaptureError is a cli::Error of status 1 (an output that could not be
// made) unless a status is given.
#pragma once

#include <string_view>

#include "tools/common/cli.h"

namespace capture {

struct CaptureError : cli::Error {
    explicit CaptureError(std::string_view line, int status = cli::exitCannotWrite) : cli::Error(status, line) {}
};

}   // namespace capture
