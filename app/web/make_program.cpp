#include "app/web/make_program.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "maker/program.h"

namespace torpak::web {

namespace {

// `make`'s answer, or false with the refusal of `name` in `problem` when it
// throws. Compiled without exceptions nothing comes back to be caught: a
// failure stops the program with the same line (see formats::stop).
template <class Make>
bool refusing(const std::string& name, std::string& problem, Make make) {
#if __cpp_exceptions
    try {
        return make();
    } catch (const std::bad_alloc&) {
        problem = refusalLine(name, formats::Failure::memory, {});
    } catch (const formats::FormatError& e) {
        problem = refusalLine(name, formats::Failure::refused, e.what());
    } catch (const std::exception& e) {
        problem = refusalLine(name, formats::Failure::other, e.what());
    }
    return false;
#else
    (void)name, (void)problem;
    return make();
#endif
}

}   // namespace

std::string refusalLine(const std::string& name, formats::Failure failure, std::string_view what) {
    switch (failure) {
        case formats::Failure::refused:
            return formats::message({name, ": ", what});
        case formats::Failure::memory:
            return formats::message({name, ": too large for this page's memory"});
        case formats::Failure::other:
            break;
    }
    return formats::message({name, ": cannot be made into a program: ", what});
}

bool makeDosProgram(const std::string& name, const formats::Image& picture, const formats::DosLoadImage& dos,
                    MadeDosProgram& made, std::string& problem, MakeProgress progress) {
    if (!maker::sizeAllowed(picture.width, picture.height, problem)) {
        problem = formats::message({name, ": ", problem});
        return false;
    }
    return refusing(name, problem, [&] {
        maker::MakeOptions options;
        options.progress = progress;
        // The page gives no title and no mask: neither part is in its module.
        maker::MadeProgram program = maker::makeProgram(picture, options, name, dos, maker::noToolParts);
        made.program = std::move(program.program.bytes);
        made.constants = program.program.buildConstants;
        made.compressedBytes = program.picture.compressedBytes;
        made.colourError = program.picture.colourError;
        return true;
    });
}

bool makeDosProgram(const std::string& name, const std::vector<uint8_t>& file, const formats::DosLoadImage& dos,
                    MadeDosProgram& made, std::string& problem, MakeProgress progress) {
    formats::Image picture;
    const bool read = refusing(name, problem, [&] {
        if (progress) progress("reading", 0);
        std::string why;
        if (maker::decodePicture(file, picture, why)) return true;
        // Neither kind of file the page takes: say so for both.
        problem = formats::message(
            {name, why.starts_with("not a picture") ? ": neither an ELF program nor a DOS executable, and " : ": ",
             why});
        return false;
    });
    return read && makeDosProgram(name, picture, dos, made, problem, progress);
}

std::string madeSummary(const MadeDosProgram& made) {
    const long hundredths = std::lround(made.colourError * 100);   // no printf in the page
    return formats::message({"picture data ", made.compressedBytes, " of ", maker::maxCompressedBytes,
                             " bytes, colour error ", hundredths / 100, hundredths % 100 < 10 ? ".0" : ".",
                             hundredths % 100});
}

}   // namespace torpak::web
