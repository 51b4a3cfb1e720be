#include "app/web/make_program.h"

#include <cmath>
#include <utility>

#include "formats/error.h"
#include "maker/program.h"

namespace torpak::web {

namespace {

// A refusal's words (a reader's, the title's) as the page says them to a
// person: what the file is and what to do, never a tool's or a build's name.
std::string forPeople(std::string_view what) {
    // A picture of a kind the maker does not read reaches it when the browser could not open it either.
    for (std::string_view unread : {", which torpak-make does not read", ", which this build does not read"}) {
        if (!what.ends_with(unread)) continue;
        const std::string_view kind = what.substr(0, what.size() - unread.size());
        if (kind == "a HEIC picture")
            return "an iPhone photo (HEIC) that this browser cannot open: save it as JPEG and try again";
        return formats::message({kind, " that this browser cannot open: save it as JPEG or PNG and try again"});
    }
    constexpr std::string_view noGlyph = "the font has no glyph for ";
    if (what.starts_with(noGlyph))
        return formats::message({"the title's lettering has no ", what.substr(noGlyph.size()),
                                 ": it takes the letters, digits and signs of an English keyboard"});
    if (what.starts_with("the title is ") && what.find("even in the smallest lettering") != std::string_view::npos)
        return "the title is too long for the screen, even in the smallest lettering: shorten it";
    return std::string(what);
}

}   // namespace

maker::MakeOptions makeOptions(const PageChoices& choices) {
    maker::MakeOptions options;
    options.title = choices.title;
    options.layout = choices.layout;
    options.fit = choices.fit;
    options.background = choices.background;
    // As torpak-make takes --threshold: under the full layout only; below, a
    // portrait's pixels in the band shimmer at the default.
    if (choices.layout == maker::Layout::full) options.threshold = choices.threshold;
    return options;
}

std::string refusalLine(const std::string& name, std::string_view what, bool making) {
    if (making) return formats::message({name, ": cannot be made into a program: ", forPeople(what)});
    // Neither kind of file the page takes: said for both.
    constexpr std::string_view notPicture = "not a picture";
    if (what.starts_with(notPicture))
        return formats::message({name, ": neither a picture nor a torpak program", what.substr(notPicture.size())});
    return formats::message({name, ": ", forPeople(what)});
}

std::string memoryLine(const std::string& name) {
    return formats::message({name, ": too large for this page's memory"});
}

MadeDosProgram makeDosProgram(const std::string& name, const formats::Image& picture, const formats::DosLoadImage& dos,
                              const PageChoices& choices, MakeProgress progress) {
    maker::checkSize(picture.width, picture.height);
    maker::MakeOptions options = makeOptions(choices);
    options.progress = progress;
    maker::MadeProgram program = maker::makeProgram(picture, options, name, dos);
    return {std::move(program.program.bytes), program.program.buildConstants, program.picture.compressedBytes,
            program.picture.colourError};
}

formats::Image readPicture(maker::ByteView file, MakeProgress progress) {
    if (progress) progress("reading", 0);
    return maker::decodePicture(file);
}

std::string madeSummary(const MadeDosProgram& made) {
    const long hundredths = std::lround(made.colourError * 100);
    return formats::message({"picture data ", made.compressedBytes, " of ", maker::maxCompressedBytes,
                             " bytes, colour error ", hundredths / 100, hundredths % 100 < 10 ? ".0" : ".",
                             hundredths % 100});
}

}   // namespace torpak::web
