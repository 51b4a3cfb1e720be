// torpak-make: any picture (PNG, JPEG, GIF, BMP, PCX) into a self-displaying
// program: fitted to the screen, its bright band or mask shimmering in the
// ramp, the rest dithered in the default palette within the decoder's budget.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/error.h"
#include "formats/files.h"
#include "formats/packed_file.h"
#include "maker/program.h"
#include "tools/make/html_page.h"
#include "tools/make/preview.h"
#include "torpak/version.h"

namespace {

constexpr int exitFailure = 1;
constexpr int exitBadInput = 2;
constexpr const char* selfName = "torpak!.exe";

struct Options {
    std::string input, output = selfName, mask, preview, html;
    std::string program;
    bool dos = false, quiet = false, thresholdGiven = false, outputGiven = false;
    maker::MakeOptions make;
};

// A refusal of what the user gave: one line, exit 2.
class BadInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void printUsage(std::FILE* stream) {
    std::fputs(
        "usage: torpak-make [OPTIONS] PICTURE\n"
        "Makes a self-displaying program of PICTURE (PNG, JPEG, GIF, BMP or PCX, at most\n"
        "20000 pixels on a side and 40 million pixels): fitted to the 4:3 screen, the\n"
        "band the bar sweeps (rows 17..65) shimmering where it is bright, the rest in the\n"
        "VGA's default colours, dithered as finely as 32,766 bytes of picture data allow.\n"
        "  -o, --output FILE     the program to write (default torpak!.exe); it finds its\n"
        "                        picture only when it runs under the name torpak!.exe\n"
        "  --dos                 a DOS program instead of a Linux one\n"
        "  --html FILE           write a web page instead: the DOS program inside the\n"
        "                        web build's player (torpak-player.html, from\n"
        "                        ../share/torpak beside this tool when installed, else\n"
        "                        from the web build), playing by a double click\n"
        "  --crop                fill the screen, cropping the picture (default: letterbox)\n"
        "  --background RRGGBB   letterbox colour, under transparent pixels (default 000000)\n"
        "  --dither MODE         diffusion (default) or none\n"
        "  --threshold N         band pixels brighter than N (0..255, default 192) shimmer\n"
        "  --shimmer MASK        a mask instead: white shimmers (the picture's size or\n"
        "                        320x200; only its band counts)\n"
        "  --title TEXT          a line of shimmering text in the band; then only the\n"
        "                        title shimmers unless --threshold or --shimmer is given\n"
        "  --preview FILE        also write how the program shows it: .gif, its first\n"
        "                        seconds; .png, its screen one second in\n"
        "  --program FILE        the bare executable to pack (default: torpak-bin, or\n"
        "                        torpak-dos.elf with --dos, from ../lib/torpak beside\n"
        "                        this tool when installed, else from its build)\n"
        "  -q, --quiet           print nothing but errors\n"
        "  -h, --help            show this help\n"
        "  --version             show the version\n"
        "Exit status: 0 done, 1 could not write, 2 bad usage or a picture that cannot be read.\n",
        stream);
}

bool parseRgb(const std::string& text, maker::Rgb8& rgb) {
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 16);
    rgb = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return true;
}

bool parseOptions(int argc, char** argv, Options& o) {
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "torpak-make: %s needs a value\n", arg.c_str());
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            printUsage(stdout);
            std::exit(0);
        } else if (arg == "-o" || arg == "--output") {
            if (!value(o.output)) return false;
            o.outputGiven = true;
        } else if (arg == "--html") {
            if (!value(o.html)) return false;
        } else if (arg == "--version") {
            std::printf("torpak-make %s\n", TORPAK_VERSION);
            std::exit(0);
        } else if (arg == "--dos") {
            o.dos = true;
        } else if (arg == "--crop") {
            o.make.fit = maker::Fit::crop;
        } else if (arg == "-q" || arg == "--quiet") {
            o.quiet = true;
        } else if (arg == "--background") {
            if (!value(v)) return false;
            if (!parseRgb(v, o.make.background)) {
                std::fprintf(stderr, "torpak-make: --background %s: needs six hex digits, RRGGBB\n", v.c_str());
                return false;
            }
        } else if (arg == "--dither") {
            if (!value(v)) return false;
            if (v != "none" && v != "diffusion") {
                std::fprintf(stderr, "torpak-make: --dither %s: needs diffusion or none\n", v.c_str());
                return false;
            }
            o.make.dither = v == "none" ? maker::Dither::none : maker::Dither::diffusion;
        } else if (arg == "--threshold") {
            if (!value(v)) return false;
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 0 || n > 255) {
                std::fprintf(stderr, "torpak-make: --threshold %s: needs a number 0..255\n", v.c_str());
                return false;
            }
            o.make.threshold = static_cast<int>(n);
            o.thresholdGiven = true;
        } else if (arg == "--shimmer") {
            if (!value(o.mask)) return false;
        } else if (arg == "--title") {
            if (!value(o.make.title)) return false;
        } else if (arg == "--preview") {
            if (!value(o.preview)) return false;
            if (!preview::previewNameAllowed(o.preview)) {
                std::fprintf(stderr, "torpak-make: --preview %s: needs a name ending in .gif or .png\n",
                             o.preview.c_str());
                return false;
            }
        } else if (arg == "--program") {
            if (!value(o.program)) return false;
        } else if (arg == "--") {
            for (++i; i < argc; ++i) paths.push_back(argv[i]);
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "torpak-make: unknown option %s\n", arg.c_str());
            return false;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 1) {
        std::fprintf(stderr, "torpak-make: needs one picture, got %zu\n", paths.size());
        return false;
    }
    o.input = paths[0];
    if (!o.html.empty() && o.outputGiven) {
        std::fprintf(stderr, "torpak-make: --html and -o: one output, the page or the program\n");
        return false;
    }
    if (!o.html.empty()) {
        o.dos = true;
        o.output = o.html;
    }
    o.make.thresholdShimmer = o.make.title.empty() || o.thresholdGiven;
    return true;
}

// The bare executable to pack: installed beside the tool, or where the build made it.
std::string defaultProgram(bool dos) {
    const char* name = dos ? "torpak-dos.elf" : "torpak-bin";
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path installed = self.parent_path().parent_path() / "lib" / "torpak" / name;
        if (std::filesystem::is_regular_file(installed, error)) return installed.string();
    }
    return dos ? TORPAK_MAKE_DOS_PROGRAM : TORPAK_MAKE_LINUX_PROGRAM;
}

maker::RgbaImage readPicture(const std::string& path) {
    formats::Bytes bytes;
    try {
        bytes = formats::readWholeFile(path, maker::maxPictureFileBytes);
    } catch (const formats::FormatError& e) {
        throw BadInput(e.what());
    }
    maker::RgbaImage image;
    std::string problem;
    if (!maker::decodePicture(bytes, image, problem)) throw BadInput(path + ": " + problem);
    return image;
}

// The preview must be neither an input nor the program.
formats::WriteOptions previewWrite(const Options& o, formats::WriteOptions write) {
    write.mode = 0644;
    write.inputs.push_back(o.output);
    return write;
}

int run(Options o) {
    if (o.program.empty()) o.program = defaultProgram(o.dos);
    // None of the inputs may be the output, under whatever name; refused before the work.
    formats::WriteOptions write{.mode = 0755, .inputs = {o.input, o.program}};
    if (!o.mask.empty()) write.inputs.push_back(o.mask);
    std::string player;
    try {
        if (!o.html.empty()) {
            write.mode = 0644;
            write.inputs.push_back(htmlpage::findPlayer());
            player = htmlpage::readPlayer(write.inputs.back());
        }
        formats::checkWriteTarget(o.output, write);
        if (!o.preview.empty()) {
            if (std::filesystem::weakly_canonical(o.preview) == std::filesystem::weakly_canonical(o.output))
                throw BadInput(o.preview + ": is also the output");
            formats::checkWriteTarget(o.preview, previewWrite(o, write));
        }
    } catch (const formats::FormatError& e) {
        throw BadInput(e.what());
    }
    const auto start = std::chrono::steady_clock::now();
    const maker::RgbaImage picture = readPicture(o.input);
    maker::RgbaImage mask;
    maker::MakeOptions make = o.make;
    if (!o.mask.empty()) {
        mask = readPicture(o.mask);
        make.shimmerMask = &mask;
    }
    const formats::Bytes program = formats::readWholeFile(o.program, formats::maxExecutableBytes);
    maker::MadeProgram made;
    try {
        made = maker::makeProgram(picture, make, o.input, program, o.program,
                                  o.dos ? formats::PackFormat::dosMz : formats::PackFormat::linuxElf);
    } catch (const maker::TitleProblem& e) {
        throw BadInput(std::string("--title: ") + e.what());
    } catch (const maker::MaskProblem& e) {
        throw BadInput(o.mask + ": " + e.what());
    }
    const formats::PackedFile& out = made.program;
    const std::string page = o.html.empty() ? std::string() : htmlpage::pageWith(player, out.bytes);
    if (o.html.empty())
        formats::writeFileAtomically(o.output, out.bytes, write);
    else
        formats::writeFileAtomically(o.output, formats::ByteView(reinterpret_cast<const uint8_t*>(page.data()), page.size()),
                                     write);
    if (!o.preview.empty()) preview::writePreview(o.preview, made.picture.pcx, previewWrite(o, write));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!o.quiet) {
        if (o.html.empty())
            std::printf("torpak-make: wrote %s (%s, %zu bytes) in %.2f s\n", o.output.c_str(), o.dos ? "DOS" : "Linux",
                        out.bytes.size(), seconds);
        else
            std::printf("torpak-make: wrote %s (a page playing the DOS program of %zu bytes, %zu bytes) in %.2f s\n",
                        o.output.c_str(), out.bytes.size(), page.size(), seconds);
        std::printf("  picture data %zu of %zu bytes, colour error %.2f, %zu pixels shimmer\n",
                    made.picture.compressedBytes, maker::maxCompressedBytes, made.picture.colourError,
                    made.picture.rampPixels);
        if (!o.preview.empty()) std::printf("  preview %s\n", o.preview.c_str());
        if (o.html.empty() && std::filesystem::path(o.output).filename() != selfName)
            std::printf("  note: the program finds its picture only when it runs as %s\n", selfName);
    }
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs("Try torpak-make --help.\n", stderr);
        return exitBadInput;
    }
    try {
        return run(options);
    } catch (const BadInput& e) {
        std::fprintf(stderr, "torpak-make: %s\n", e.what());
        return exitBadInput;
    } catch (const formats::FormatError& e) {
        std::fprintf(stderr, "torpak-make: %s\n", e.what());
        return exitFailure;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "torpak-make: out of memory\n");
        return exitFailure;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torpak-make: %s\n", e.what());
        return exitFailure;
    }
}
