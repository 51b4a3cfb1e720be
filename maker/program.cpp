#include "maker/program.h"

#include <stdexcept>

namespace maker {

namespace {

// The picture made, and what the packer is to be given of it.
formats::PackInput madePicture(MadeProgram& made, const formats::Image& picture, const MakeOptions& options,
                               const std::string& pictureName, const ToolParts& parts) {
    made.picture = makePicture(picture, options, parts);
    if (options.progress) options.progress("packing", 0);
    formats::PackInput in{{}, {}, pictureName, made.picture.pcx, formats::checkPicture(made.picture.pcx)};
    if (!in.pictureLayout.ok)
        throw std::logic_error("the made picture fails its own check: " + in.pictureLayout.problem);
    return in;
}

}   // namespace

MadeProgram makeProgram(const formats::Image& picture, const MakeOptions& options, const std::string& pictureName,
                        const formats::Bytes& executable, const std::string& executableName,
                        formats::PackFormat format, const ToolParts& parts) {
    MadeProgram made;
    formats::PackInput in = madePicture(made, picture, options, pictureName, parts);
    in.executablePath = executableName;
    in.executable = executable;
    made.program = formats::pack(in, format);
    return made;
}

MadeProgram makeProgram(const formats::Image& picture, const MakeOptions& options, const std::string& pictureName,
                        const formats::DosLoadImage& dos, const ToolParts& parts) {
    MadeProgram made;
    made.program = formats::packDos(dos, madePicture(made, picture, options, pictureName, parts));
    return made;
}

}   // namespace maker
