// The packer's failures: one line each, naming the file and what is wrong.
#pragma once

#include <stdexcept>
#include <string>

namespace pack {

// what() is the line without the tool's prefix, e.g. "pic.pcx: planes is 3, needs 1".
class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}   // namespace pack
