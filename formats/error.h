// The one way torpak refuses: one line, naming the file (or the option,
// or the name) and what is wrong. Every reader and check throws it, and
// each boundary (a tool's exit, the page's line) turns it into its own.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace formats {

// what() is the line without any tool's prefix, e.g. "pic.pcx: colour planes is 3, needs 1".
class Refusal : public std::runtime_error {
public:
    // What is refused: what the run was given (a file, an option, a name:
    // a tool's status 2), what it could not make (status 1), or, unsaid,
    // whatever the place that meets it says.
    enum class Of { unsaid, input, output };

    explicit Refusal(const std::string& line, Of of = Of::unsaid) : std::runtime_error(line), of_(of) {}
    Of of() const { return of_; }
    // The same line, said to be of `of` unless it already says.
    Refusal as(Of of) const { return Refusal(what(), of_ == Of::unsaid ? of : of_); }

private:
    Of of_;
};

// `text` (a file name, a title) as it may stand in a one-line message: a
// backslash, control characters and bytes that are not valid UTF-8 come out
// as C escapes (\\, \n, \t, \033, \xFF), so no name can break the line or
// send a terminal its escape codes; valid UTF-8 letters stay as they are.
std::string escapedName(std::string_view text);

// One piece of a message: text, or a whole number written in decimal, so
// that a message is written as the list of its pieces:
// refuse(name, {"is ", size, " bytes"}).
class MessagePart {
public:
    MessagePart(std::string_view text) : text_(text) {}
    MessagePart(const char* text) : text_(text) {}
    MessagePart(const std::string& text) : text_(text) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) MessagePart(T number)
        : number_(static_cast<uint64_t>(number)), isNumber_(true) {
        if constexpr (std::is_signed_v<T>) {
            negative_ = number < 0;
            if (negative_) number_ = 0 - number_;
        }
    }

    void appendTo(std::string& out) const;

private:
    std::string_view text_;
    uint64_t number_ = 0;
    bool isNumber_ = false;
    bool negative_ = false;
};

// Whether `bytes` of memory can be had now, asked of malloc: for a reader
// that would rather refuse a file in its own words than have the
// allocation it is about to make fail.
bool memoryFor(size_t bytes);

// The pieces joined: message({name, ": ", count, " bytes"}).
std::string message(std::initializer_list<MessagePart> parts);
// Throws Refusal(message(parts)).
[[noreturn]] void refuse(std::initializer_list<MessagePart> parts);
// The refusal of the file called `name`: Refusal("<name>: " and the
// pieces joined), for a reader that keeps the name and is handed the rest.
[[noreturn]] void refuse(std::string_view name, std::initializer_list<MessagePart> parts);

}   // namespace formats
