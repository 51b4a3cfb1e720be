// torpak-make: any picture (PNG, JPEG, GIF, BMP, PCX, WebP, AVIF, HEIC) into a
// self-displaying program: fitted to the screen, its bright band or mask shimmering in the
// ramp, the rest dithered in the default palette within the decoder's budget.
//
// All or nothing: every input and output is checked before any work; the
// program and its preview are written to temporaries and renamed together
// only once both are complete; a signal at any stage leaves neither.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "formats/error.h"
#include "formats/files.h"
#include "formats/packed_file.h"
#include "maker/native_readers.h"
#include "maker/program.h"
#include "pc/program.h"
#include "tools/common/cli.h"
#include "tools/make/html_page.h"
#include "tools/make/own_files.h"
#include "tools/make/preview.h"

namespace {

// Makes one program, or one web page holding it, from one picture. main hands parseOptions and run
// to cli::toolMain; parseOptions gathers the command line into an Options, and run does the work
// from it. run first checks the paths, then reads the picture, any mask and the bare executables
// into memory, has maker::makeProgram join them, and writes the result through temporaries. The
// format from formatOf decides which bare executable is looked up and what the report calls the
// result. The calls to stage mark points where a test can halt the run.
constexpr const char* toolName = "torpak-make";

// An empty mask, preview, html or program means the option was not given; run fills in program
// itself. output starts with a default name, so it cannot show whether the user chose it, and
// outputGiven records that instead.
struct Options {
    std::string input, output = pc::programFileName, mask, preview, html;
    std::string program;
    bool dos = false, windows = false, quiet = false, outputGiven = false;
    maker::MakeOptions make;
};

// The limits and defaults here are plain text: a change to a check in parseOptions, such as the
// 0..255 of --threshold, has to be made here by hand too.
constexpr const char* usageText =
    "usage: torpak-make [OPTIONS] PICTURE\n"
    "Makes a self-displaying program of PICTURE (PNG, JPEG, GIF, BMP, PCX, WebP,\n"
    "AVIF or HEIC; at most 40 million pixels, 20,000 on a side): fitted to the 4:3\n"
    "screen below the band the bar sweeps (rows 17..65), in the VGA's default\n"
    "colours, dithered as finely as 32,766 bytes of picture data allow.\n"
    "  --layout LAYOUT       below (default): the whole picture in rows 66..199, the\n"
    "                        band above it holding the title and the bar (a portrait\n"
    "                        picture in the whole height when more of it shows so);\n"
    "                        full: the whole screen, the band shimmering where it is\n"
    "                        bright and the rest of it lost to the bar\n"
    "  -o, --output FILE     the program to write (default torpak!.exe); it finds its\n"
    "                        picture only when it runs under the name torpak!.exe\n"
    "  --dos                 a DOS program instead of a Linux one\n"
    "  --windows             one program for Windows and DOS instead: the Windows\n"
    "                        program behind the DOS one, the picture behind both\n"
    "  --html FILE           write a web page instead: the DOS program inside the\n"
    "                        web build's player (torpak-player.html, from\n"
    "                        ../share/torpak/web beside this tool when installed,\n"
    "                        else from its build's web/player), playing by a\n"
    "                        double click\n"
    "  --crop                fill the picture's part of the screen, cropping the\n"
    "                        picture (default: letterbox)\n"
    "  --background RRGGBB   the colour around the picture and under its transparent\n"
    "                        pixels, as the nearest default colour (default 000000,\n"
    "                        or FFFFFF for a dark picture with transparent pixels)\n"
    "  --dither MODE         ordered (default: flat parts in a regular pattern where\n"
    "                        that fits and is as close), diffusion or none\n"
    "  --threshold N         with --layout full, band pixels brighter than N (0..255,\n"
    "                        default 192) shimmer\n"
    "  --shimmer MASK        a mask instead: white shimmers (320x200, or with --layout\n"
    "                        full the picture's size; only its band counts)\n"
    "  --title TEXT          a line of shimmering text in the band; then only the\n"
    "                        title shimmers unless --threshold or --shimmer is given\n"
    "  --preview FILE        also write how the program shows it: .gif, its first\n"
    "                        seconds; .png, its screen one second in; the program and\n"
    "                        the preview are written both or neither\n"
    "  --program FILE        the bare executable to pack (default: torpak-bin,\n"
    "                        torpak-dos.elf with --dos, torpak-windows.exe with\n"
    "                        --windows, from ../lib/torpak beside this tool when\n"
    "                        installed, else from its build); --windows takes the\n"
    "                        DOS program from torpak-dos.elf, found so too\n"
    "  -q, --quiet           print nothing but errors\n"
    "  -h, --help            show this help\n"
    "  --version             show the version\n"
    "Exit status: 0 done; 1 an output could not be written; 2 bad usage, or an input\n"
    "that cannot be read; 130, 143 or 129 after SIGINT, SIGTERM or SIGHUP, with\n"
    "nothing written.\n";

const cli::Command command{toolName, usageText};

bool parseRgb(const std::string& text, maker::Rgb8& rgb) {
    // strtoul would also take a sign, leading blanks or a 0x prefix and would stop quietly at a
    // bad character, so length and digits are checked first. Six hex digits always fit an unsigned
    // long.
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 16);
    // Each cast keeps the low eight bits: FF8000 gives 0xFF, then 0xFF80 cut to 0x80, then 0x00.
    rgb = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    return true;
}

// The command line; std::nullopt when it asked for --help or --version.
std::optional<Options> parseOptions(const std::vector<std::string>& args) {
    Options o;
    const auto into = [](std::string& slot) {
        // The handler refers to the Options field passed in, not to the parameter, so it still
        // works after into has returned. It must not outlive `o`.
        return [&slot](const std::string& value, const std::string&) { slot = value; };
    };
    const std::vector<cli::Option> options = {
        {"output", 'o', true,
         [&](const std::string& v, const std::string&) {
             o.output = v;
             // Lets the --html check below refuse an explicit --output, even one that repeats the
             // default name.
             o.outputGiven = true;
         }},
        {"html", 0, true, into(o.html)},
        {"dos", 0, false, [&](const std::string&, const std::string&) { o.dos = true; }},
        {"windows", 0, false, [&](const std::string&, const std::string&) { o.windows = true; }},
        {"layout", 0, true,
         [&](const std::string& v, const std::string& name) {
             if (v != "below" && v != "full")
                 throw cli::usageError(name + " " + cli::shown(v) + ": needs below or full");
             // Only the two names accepted above get here, so whatever is not full is below.
             o.make.layout = v == "full" ? maker::Layout::full : maker::Layout::below;
         }},
        {"crop", 0, false, [&](const std::string&, const std::string&) { o.make.fit = maker::Fit::crop; }},
        {"quiet", 'q', false, [&](const std::string&, const std::string&) { o.quiet = true; }},
        {"background", 0, true,
         [&](const std::string& v, const std::string& name) {
             maker::Rgb8 rgb;
             if (!parseRgb(v, rgb))
                 throw cli::usageError(name + " " + cli::shown(v) + ": needs six hex digits, RRGGBB");
             o.make.background = rgb;
         }},
        {"dither", 0, true,
         [&](const std::string& v, const std::string& name) {
             if (v != "ordered" && v != "diffusion" && v != "none")
                 throw cli::usageError(name + " " + cli::shown(v) + ": needs ordered, diffusion or none");
             o.make.dither = v == "none"        ? maker::Dither::none
                             : v == "diffusion" ? maker::Dither::diffusion
                                                : maker::Dither::ordered;
         }},
        {"threshold", 0, true,
         [&](const std::string& v, const std::string& name) {
             const auto n = cli::parseUnsigned(v, 255);
             // A value written with 0x is refused even when parseUnsigned can read it, which keeps
             // the option to the plain decimal form the help shows.
             if (!n || v.starts_with("0x"))
                 throw cli::usageError(name + " " + cli::shown(v) + ": needs a number 0..255");
             o.make.threshold = static_cast<int>(*n);
         }},
        {"shimmer", 0, true, into(o.mask)},
        {"title", 0, true,
         [&](const std::string& v, const std::string& name) {
             o.make.title = v;
             o.make.titleName = name;
         }},
        {"preview", 0, true,
         [&](const std::string& v, const std::string& name) {
             // Called for its check alone, as the result is dropped. writePreview takes any target
             // that is not a GIF for a PNG, so the name has to be narrowed to these two formats
             // here.
             cli::pictureOutput(name, v, {cli::PictureFormat::gif, cli::PictureFormat::png});
             o.preview = v;
         }},
        {"program", 0, true, into(o.program)},
    };
    const cli::Parsed parsed = cli::parse(command, args, options);
    // Comes before the operand count is checked, so that --help or --version works without a
    // picture.
    if (cli::printHelpOrVersion(command, parsed)) return std::nullopt;
    if (parsed.operands.size() != 1)
        throw cli::usageError("needs one picture, got " + std::to_string(parsed.operands.size()) + " (see --help)");
    o.input = parsed.operands[0];
    // The checks on combined options wait until the whole line is parsed, so the order in which
    // the options were typed does not matter.
    if (o.make.threshold && o.make.layout == maker::Layout::below)
        throw cli::usageError(
            "--threshold: needs --layout full (below, only a portrait picture stands in the band, at the default)");
    // Has to come before the --html block, which sets dos itself. Giving --dos along with --html
    // is accepted, since the page needs the DOS program anyway.
    if (o.windows && o.dos) throw cli::usageError("--dos and --windows: one kind of program");
    if (o.windows && !o.html.empty())
        throw cli::usageError("--html and --windows: the page plays the DOS program, made without --windows");
    if (!o.html.empty()) {
        if (o.outputGiven) throw cli::usageError("--html and --output: one output, the page or the program");
        o.dos = true;
        // From here on the page is the output: run checks, writes and reports o.output without a
        // separate path for it.
        o.output = o.html;
    }
    return o;
}

formats::PackFormat formatOf(const Options& o) {
    // parseOptions has refused --windows with --dos, so the order of the tests settles no
    // conflict. With --html, dos is set and the result is dosMz.
    return o.windows ? formats::PackFormat::windows
           : o.dos   ? formats::PackFormat::dosMz
                     : formats::PackFormat::linuxElf;
}

// What the report calls the program of `format`, and the bare executable
// packed for it (for windows, the Windows program; the DOS link is dosMz's).
struct Kind {
    const char* name;
    ownfiles::File program;
};
Kind kindOf(formats::PackFormat format) {
    switch (format) {
        case formats::PackFormat::windows:
            return {"Windows and DOS", ownfiles::File::windowsProgram};
        case formats::PackFormat::dosMz:
            return {"DOS", ownfiles::File::dosProgram};
        // Linux is returned after the switch, which gives the function a value on every path.
        // Without a default label, a compiler that checks enum switches can point out a format
        // added later and not handled here.
        case formats::PackFormat::linuxElf:
            break;
    }
    return {"Linux", ownfiles::File::linuxProgram};
}

// That executable beside the tool in its build tree or its installation.
std::string defaultProgram(formats::PackFormat format) {
    // Only works out the path; whether the file is there and readable is found by checkInput in
    // run.
    return ownfiles::place(kindOf(format).program).path.string();
}

// The web player --html fills, from the same place; the one line naming it when it is missing.
std::string findPlayer() {
    const ownfiles::Place player = ownfiles::place(ownfiles::File::player);
    std::error_code error;
    // The overload with an error code returns false for a missing or unreachable file instead of
    // throwing, so both end in the message below. inBuildTree picks the hint that suits where the
    // tool runs from.
    if (std::filesystem::is_regular_file(player.path, error)) return player.path.string();
    throw cli::inputError(cli::shown(player.path.string()) + ": no web player to put the program in (" +
                          (player.inBuildTree ? "the build makes it where emscripten is installed: scripts/deps"
                                              : "this installation has no web page") +
                          ")");
}

// The stages a signal test stops the tool at (tests/tools/signals_test.cpp).
void stage(const char* name) {
    // The environment is read once, at the first call; without the variable every stage passes
    // straight through.
    static const char* stopAt = std::getenv("TORPAK_MAKE_TEST_STOP_AT");
    // SIGSTOP cannot be caught or ignored, so the process halts exactly here, with its temporaries
    // as they are, until it is continued or killed.
    if (stopAt && std::string_view(stopAt) == name) std::raise(SIGSTOP);
}

formats::Image readPicture(const std::string& path) {
    // Its first bytes say what it is and how large it may be, before the
    // whole file is read (run has checked that it can be read).
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> head(maker::pictureHeadBytes);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A file shorter than the head ends the read early, and gcount tells how much arrived: a
    // 20-byte file leaves 20 bytes, and one that did not open leaves none. Without this,
    // checkPictureFile would see the padding zeros as file content.
    head.resize(static_cast<size_t>(in.gcount()));
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    // The maker's refusals name no file: this names it, for both.
    const auto named = [&](auto read) {
        try {
            return read();
        } catch (const formats::Refusal& refusal) {
            throw cli::inputError(cli::shown(path) + ": " + refusal.what());
        }
    };
    // When the size cannot be told, the early check is skipped, and the limit given to readInput
    // below is what bounds the read.
    if (!error) named([&] { maker::checkPictureFile(head, size); });
    const formats::Bytes bytes = cli::readInput(path, maker::maxPictureFileBytes);
    stage("reading");
    return named([&] { return maker::readPicture(bytes); });
}

int run(Options o) {
    const formats::PackFormat format = formatOf(o);
    // `o` is taken by value because the default is filled in here. A path given with --program is
    // used as it stands, for any format.
    if (o.program.empty()) o.program = defaultProgram(format);
    // Stays empty except for --windows, the one format that packs two executables. --program
    // replaces only the Windows one; the DOS link is looked up beside the tool.
    const std::string dosLink = o.windows ? defaultProgram(formats::PackFormat::dosMz) : std::string();
    // Everything checked before any work: the inputs can be read, and no
    // output is an input or the other output, under whatever name.
    formats::WriteOptions write{.mode = 0755, .inputs = {o.input}};
    if (!o.mask.empty()) write.inputs.push_back(o.mask);
    write.inputs.push_back(o.program);
    if (o.windows) write.inputs.push_back(dosLink);
    for (const std::string& input : write.inputs) cli::checkInput(input);
    std::string player;   // --html: the page the program goes in
    if (!o.html.empty()) {
        // The player joins the inputs after the loop above has run, so it needs its own
        // checkInput. Being in the list also keeps the output from overwriting it.
        write.inputs.push_back(findPlayer());
        cli::checkInput(write.inputs.back());
        player = cli::asInput([&] { return htmlpage::readPlayer(write.inputs.back()); });
        // A page is opened in a browser, not executed, so it gets no execute bits.
        write.mode = 0644;
    }
    // Copied only now, when the list of inputs is complete with the mask, the DOS link and the
    // player; a copy taken earlier would let the preview overwrite one of those added later.
    formats::WriteOptions previewWrite = write;
    previewWrite.mode = 0644;
    previewWrite.outputs = {o.output};
    // Each output's options name the other output, so that --output and --preview on the same file
    // are refused whichever is checked first.
    if (!o.preview.empty()) write.outputs = {o.preview};
    cli::checkOutput("--output", o.output, write);
    if (!o.preview.empty()) cli::checkOutput("--preview", o.preview, previewWrite);

    // The clock starts after the checks, so the reported time covers reading, making, previewing
    // and writing. A steady clock is not moved by changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    const formats::Image picture = readPicture(o.input);
    // Declared outside the block because make.shimmerMask points at it, and it has to live until
    // makeProgram has returned.
    formats::Image mask;
    maker::MakeOptions make = o.make;
    if (!o.mask.empty()) {
        mask = readPicture(o.mask);
        make.shimmerMask = &mask;
        make.maskName = cli::shown(o.mask);
    }
    formats::PackInput programs;
    programs.executablePath = o.program;
    programs.executable = cli::readInput(o.program, formats::maxExecutableBytes);
    if (o.windows) {
        programs.dosLinkPath = dosLink;
        programs.dosLink = cli::readInput(dosLink, formats::maxExecutableBytes);
    }
    stage("mapping");
    const maker::MadeProgram made =
        cli::asInput([&] { return maker::makeProgram(picture, make, o.input, std::move(programs), format); });
    const formats::PackedFile& out = made.program;
    // Base64 turns every 3 bytes into 4 characters, so a program of 30,000 bytes adds 40,000
    // characters to the player's text.
    const std::string page = o.html.empty() ? std::string() : htmlpage::pageWith(player, out.bytes);
    // A view without a copy: it points into made.program or into `page`, and both must stay alive
    // and unchanged until the write below is done.
    const formats::ByteView written =
        o.html.empty() ? formats::ByteView(out.bytes)
                       : formats::ByteView(reinterpret_cast<const uint8_t*>(page.data()), page.size());

    // Both written to their temporaries, then renamed together.
    cli::asOutput([&] {
        // Nothing appears under the output's name until a commit. An exception from the write or
        // the preview skips the commits below.
        formats::AtomicFile programFile(o.output, write);
        programFile.write(written);
        stage("packing");
        if (o.preview.empty()) {
            programFile.commit();
            // Leaves only the lambda; run goes on to the report.
            return;
        }
        formats::AtomicFile previewFile(o.preview, previewWrite);
        stage("preview");
        // The preview runs the program itself, also with --html, where the file being written is
        // the page around it. It comes before any commit, so a program that ends too early for its
        // preview leaves no output behind.
        preview::writePreview(previewFile, made.program);
        formats::commitTogether({&programFile, &previewFile});
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!o.quiet) {
        if (o.html.empty())
            std::printf("torpak-make: wrote %s (%s, %zu bytes) in %.2f s\n", cli::shown(o.output).c_str(),
                        kindOf(format).name, out.bytes.size(), seconds);
        else
            std::printf("torpak-make: wrote %s (a page playing the DOS program of %zu bytes, %zu bytes) in %.2f s\n",
                        cli::shown(o.output).c_str(), out.bytes.size(), page.size(), seconds);
        std::printf("  picture data %zu of %zu bytes, colour error %.2f, %zu pixels shimmer\n",
                    made.picture.compressedBytes, maker::maxCompressedBytes, made.picture.colourError,
                    made.picture.rampPixels);
        if (!o.preview.empty()) std::printf("  preview %s\n", cli::shown(o.preview).c_str());
        // Only the last part of the path counts: out/torpak!.exe gives no note, while cat.exe
        // does. A page may have any name, so --html skips the note.
        if (o.html.empty() && std::filesystem::path(o.output).filename() != pc::programFileName)
            std::printf("  note: the program finds its picture only when it runs as %s\n", pc::programFileName);
    }
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    return cli::toolMain(toolName, argc, argv, parseOptions, run);
}
