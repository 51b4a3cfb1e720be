#include "maker/program.h"

#include <stdexcept>

#include "formats/error.h"

namespace maker {

namespace {

// The picture made, and what the packer is to be given of it.
formats::PackInput madePicture(MadeProgram& made, const formats::Image& picture, const MakeOptions& options,
                               const std::string& pictureName, const ToolParts& parts) {
    made.picture = makePicture(picture, options, parts);
    if (options.progress) options.progress("packing", 0);
    formats::PackInput in;
    in.picturePath = pictureName;
    in.picture = made.picture.pcx;
    in.pictureLayout = formats::checkPicture(in.picture);
    if (!in.pictureLayout.ok)
        formats::fail<std::logic_error>(
            formats::message({"the made picture fails its own check: ", in.pictureLayout.problem}));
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
