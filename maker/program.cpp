#include "maker/program.h"

#include <stdexcept>

namespace maker {

MadeProgram makeProgram(const formats::Image& picture, const MakeOptions& options, const std::string& pictureName,
                        const formats::Bytes& executable, const std::string& executableName,
                        formats::PackFormat format, const ToolParts& parts) {
    MadeProgram made;
    made.picture = makePicture(picture, options, parts);
    if (options.progress) options.progress("packing", 0);
    formats::PackInput in;
    in.picturePath = pictureName;
    in.picture = made.picture.pcx;
    in.pictureLayout = formats::checkPicture(in.picture);
    if (!in.pictureLayout.ok)
        throw std::logic_error("the made picture fails its own check: " + in.pictureLayout.problem);
    in.executablePath = executableName;
    in.executable = executable;
    made.program = formats::pack(in, format);
    return made;
}

}   // namespace maker
