// The whole of a build step that makes one text file, a source for the
// build, from one input file: "tool INPUT OUTPUT".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/files.h"
#include "tools/common/cli.h"

namespace cli {

// The tool's main: --help and --version, exactly two operands (else "needs
// 2 paths (<operands>), got N (see --help)"), INPUT readable and OUTPUT
// writable before any work; then the text `make(input)` gives, its
// refusals of the input, written whole or not at all, mode 0644.
template <typename Make>
int textOutputMain(const char* tool, const char* usage, const char* operands, int argc, char** argv, Make make) {
    const Command command{tool, usage};
    const auto parsePaths = [&](const std::vector<std::string>& args) -> std::optional<std::vector<std::string>> {
        const Parsed parsed = parse(command, args, {});
        if (printHelpOrVersion(command, parsed)) return std::nullopt;
        return paths(parsed, operands);
    };
    const auto write = [&](const std::vector<std::string>& paths) {
        const std::string &input = paths[0], &output = paths[1];
        const formats::WriteOptions options{.mode = 0644, .inputs = {input}};
        checkInput(input);
        checkOutput("OUTPUT", output, options);
        const std::string text = asInput([&] { return make(input); });
        asOutput([&] {
            formats::writeFileAtomically(
                output, formats::ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()), options);
        });
        return exitDone;
    };
    return toolMain(tool, argc, argv, parsePaths, write);
}

}   // namespace cli
