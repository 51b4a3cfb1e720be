#include "maker/program.h"

#include <stdexcept>

#include "formats/error.h"

namespace maker {

namespace {

// What the packer is to be given of the made picture.
formats::PackInput packInput(const MadePicture& made, const MakeOptions& options, const std::string& pictureName) {
    if (options.progress) options.progress("packing", 0);
    formats::PackInput in{{}, {}, pictureName, made.pcx, formats::checkPicture(made.pcx), {}, {}};
    if (!in.pictureLayout.ok)
        throw std::logic_error(formats::message({"the made picture fails its own check: ", in.pictureLayout.problem}));
    return in;
}

}   // namespace

MadeProgram makeProgram(const formats::Image& picture, const MakeOptions& options, const std::string& pictureName,
                        const formats::Bytes& executable, const std::string& executableName, formats::PackFormat format,
                        const ToolParts& parts) {
    formats::PackInput programs;
    programs.executablePath = executableName;
    programs.executable = executable;
    return makeProgram(picture, options, pictureName, programs, format, parts);
}

MadeProgram makeProgram(const formats::Image& picture, const MakeOptions& options, const std::string& pictureName,
                        const formats::PackInput& programs, formats::PackFormat format, const ToolParts& parts) {
    MadeProgram made{.picture = makePicture(picture, options, parts)};
    formats::PackInput in = packInput(made.picture, options, pictureName);
    in.executablePath = programs.executablePath;
    in.executable = programs.executable;
    in.dosLinkPath = programs.dosLinkPath;
    in.dosLink = programs.dosLink;
    made.program = formats::pack(in, format);
    return made;
}

MadeProgram makeProgram(const formats::Image& picture, const MakeOptions& options, const std::string& pictureName,
                        const formats::DosLoadImage& dos, const ToolParts& parts) {
    MadeProgram made{.picture = makePicture(picture, options, parts)};
    made.program = formats::packDos(dos, packInput(made.picture, options, pictureName));
    return made;
}

}   // namespace maker
