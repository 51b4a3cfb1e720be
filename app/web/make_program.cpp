#include "app/web/make_program.h"

#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>

#include "formats/error.h"
#include "maker/program.h"

namespace torpak::web {

bool makeDosProgram(const std::string& name, const formats::Image& picture, const formats::DosLoadImage& dos,
                    MadeDosProgram& made, std::string& problem, MakeProgress progress) {
    try {
        if (!maker::sizeAllowed(picture.width, picture.height, problem)) {
            problem = formats::message({name, ": ", problem});
            return false;
        }
        maker::MakeOptions options;
        options.progress = progress;
        // The page gives no title and no mask: neither part is in its module.
        maker::MadeProgram program = maker::makeProgram(picture, options, name, dos, maker::noToolParts);
        made.program = std::move(program.program.bytes);
        made.constants = program.program.buildConstants;
        made.compressedBytes = program.picture.compressedBytes;
        made.colourError = program.picture.colourError;
        return true;
    } catch (const std::bad_alloc&) {
        problem = formats::message({name, ": too large for this page's memory"});
    } catch (const formats::FormatError& e) {
        problem = formats::message({name, ": ", e.what()});
    } catch (const std::exception& e) {
        problem = formats::message({name, ": cannot be made into a program: ", e.what()});
    }
    return false;
}

bool makeDosProgram(const std::string& name, const std::vector<uint8_t>& file, const formats::DosLoadImage& dos,
                    MadeDosProgram& made, std::string& problem, MakeProgress progress) {
    formats::Image picture;
    try {
        if (progress) progress("reading", 0);
        std::string why;
        if (!maker::decodePicture(file, picture, why)) {
            // Neither kind of file the page takes: say so for both.
            problem = formats::message(
                {name, why.starts_with("not a picture") ? ": neither an ELF program nor a DOS executable, and " : ": ",
                 why});
            return false;
        }
    } catch (const std::bad_alloc&) {
        problem = formats::message({name, ": too large for this page's memory"});
        return false;
    }
    return makeDosProgram(name, picture, dos, made, problem, progress);
}

std::string madeSummary(const MadeDosProgram& made) {
    const long hundredths = std::lround(made.colourError * 100);   // no printf in the page
    return formats::message({"picture data ", made.compressedBytes, " of ", maker::maxCompressedBytes,
                             " bytes, colour error ", hundredths / 100, hundredths % 100 < 10 ? ".0" : ".",
                             hundredths % 100});
}

}   // namespace torpak::web
