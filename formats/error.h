// The file-format library's one kind of failure: one line, naming the file
// and what is wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace formats {

// what() is the line without any tool's prefix, e.g. "pic.pcx: colour planes is 3, needs 1".
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}   // namespace formats
