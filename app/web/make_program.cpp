#include "app/web/make_program.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "maker/program.h"

namespace torpak::web {

namespace {

// `make`'s answer, or false with the refusal of `name` in `problem` when it
// throws, a formats::Refusal said as `refused` (the file's, or once it is
// read, the making's: Failure::other). Compiled without exceptions nothing
// comes back to be caught: a failure stops the program with the same line
// (see formats::stop).
template <class Make>
bool refusing(const std::string& name, std::string& problem, Make make,
              formats::Failure refused = formats::Failure::refused) {
#if __cpp_exceptions
    try {
        return make();
    } catch (const std::bad_alloc&) {
        problem = refusalLine(name, formats::Failure::memory, {});
    } catch (const formats::Refusal& e) {
        problem = refusalLine(name, refused, e.what());
    } catch (const std::exception& e) {
        problem = refusalLine(name, formats::Failure::other, e.what());
    }
    return false;
#else
    (void)name, (void)problem, (void)refused;
    return make();
#endif
}

}   // namespace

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

maker::MakeOptions makeOptions(const PageChoices& choices) {
    maker::MakeOptions options;
    options.title = choices.title;
    options.layout = choices.layout;
    options.fit = choices.fit;
    options.background = choices.background;
    // As torpak-make takes --threshold: under the full layout only; below, a
    // portrait's pixels in the band shimmer at the default.
    if (choices.layout == maker::Layout::full) options.threshold = choices.threshold;
    // As torpak-make --title sets it: with a title, only the title shimmers, unless a threshold is given.
    options.thresholdShimmer = choices.title.empty() || choices.layout == maker::Layout::full;
    return options;
}

std::string refusalLine(const std::string& name, formats::Failure failure, std::string_view what) {
    switch (failure) {
        case formats::Failure::refused:
            return formats::message({name, ": ", forPeople(what)});
        case formats::Failure::memory:
            return formats::message({name, ": too large for this page's memory"});
        case formats::Failure::other:
            break;
    }
    return formats::message({name, ": cannot be made into a program: ", forPeople(what)});
}

bool makeDosProgram(const std::string& name, const formats::Image& picture, const formats::DosLoadImage& dos,
                    const PageChoices& choices, MadeDosProgram& made, std::string& problem, MakeProgress progress) {
    if (!refusing(name, problem, [&] {
            maker::checkSize(picture.width, picture.height);
            return true;
        }))
        return false;
    return refusing(
        name, problem,
        [&] {
            maker::MakeOptions options = makeOptions(choices);
            options.progress = progress;
            maker::MadeProgram program = maker::makeProgram(picture, options, name, dos);
            made.program = std::move(program.program.bytes);
            made.constants = program.program.buildConstants;
            made.compressedBytes = program.picture.compressedBytes;
            made.colourError = program.picture.colourError;
            return true;
        },
        formats::Failure::other);
}

bool makeDosProgram(const std::string& name, const std::vector<uint8_t>& file, const formats::DosLoadImage& dos,
                    const PageChoices& choices, MadeDosProgram& made, std::string& problem, MakeProgress progress) {
    formats::Image picture;
    const bool read = refusing(name, problem, [&] {
        if (progress) progress("reading", 0);
        // Neither kind of file the page takes: say so for both.
        const maker::PictureKind kind = maker::identifyPicture(file);
        const std::string_view what = kind.what;
        constexpr std::string_view notPicture = "not a picture";
        if (what.starts_with(notPicture)) {
            problem =
                formats::message({name, ": neither a picture nor a torpak program", what.substr(notPicture.size())});
            return false;
        }
        picture = maker::decodePicture(file);
        return true;
    });
    return read && makeDosProgram(name, picture, dos, choices, made, problem, progress);
}

std::string madeSummary(const MadeDosProgram& made) {
    const long hundredths = std::lround(made.colourError * 100);   // no printf in the page
    return formats::message({"picture data ", made.compressedBytes, " of ", maker::maxCompressedBytes,
                             " bytes, colour error ", hundredths / 100, hundredths % 100 < 10 ? ".0" : ".",
                             hundredths % 100});
}

}   // namespace torpak::web
