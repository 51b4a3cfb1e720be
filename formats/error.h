// The file-format library's one kind of failure: one line, naming the file
// and what is wrong.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace formats {

// what() is the line without any tool's prefix, e.g. "pic.pcx: colour planes is 3, needs 1".
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `text` (a file name, a title) as it may stand in a one-line message: a
// backslash, control characters and bytes that are not valid UTF-8 come out
// as C escapes (\\, \n, \t, \033, \xFF), so no name can break the line or
// send a terminal its escape codes; valid UTF-8 letters stay as they are.
std::string escapedName(std::string_view text);

}   // namespace formats
