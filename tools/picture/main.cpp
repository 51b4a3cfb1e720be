// torpak-picture: draws the delivered picture and writes it as a PCX file,
// optionally with a PNG preview in the colours the program starts with.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "formats/files.h"
#include "formats/pcx.h"
#include "formats/png.h"
#include "maker/screen.h"
#include "tools/common/cli.h"
#include "tools/picture/artwork.h"

namespace {

constexpr const char* toolName = "torpak-picture";

constexpr const char* usageText =
    "usage: torpak-picture [--preview PNG] OUTPUT.pcx\n"
    "Draws the picture torpak carries and writes it as a 320x200 8-bit PCX file.\n"
    "  --preview PNG   also write a 640x400 preview in the start-up colours\n"
    "  -h, --help      show this help\n"
    "  --version       show the version\n"
    "Exit status: 0 done; 1 an output could not be written; 2 bad usage; 130, 143\n"
    "or 129 after SIGINT, SIGTERM or SIGHUP, with nothing written.\n";

const cli::Command command{toolName, usageText};

struct Options {
    std::string output;
    std::optional<std::string> preview;
};

// An empty result means that help or version text was printed and nothing is left to run. Bad
// usage leaves as an exception instead.
std::optional<Options> parseOptions(const std::vector<std::string>& args) {
    Options o;
    const std::vector<cli::Option> options = {
        {"preview", 0, true,
         [&](const std::string& v, const std::string& name) {
             cli::pictureOutput(name, v, {cli::PictureFormat::png});
             o.preview = v;
         }},
    };
    const cli::Parsed parsed = cli::parse(command, args, options);
    // Comes before the operand count, so that --help on its own is not rejected for lacking an
    // OUTPUT.pcx.
    if (cli::printHelpOrVersion(command, parsed)) return std::nullopt;
    if (parsed.operands.size() != 1)
        throw cli::usageError("needs one OUTPUT.pcx, got " + std::to_string(parsed.operands.size()) + " (see --help)");
    o.output = parsed.operands[0];
    return o;
}

// The picture as a PNG, each pixel drawn 2 x 2, in `palette`.
formats::Bytes previewPng(const formats::PicturePixels& pixels, const formats::Palette8& palette) {
    constexpr int zoom = 2;
    formats::Image preview(pc::screenWidth * zoom, pc::screenHeight * zoom, formats::Image::rgb);
    for (int y = 0; y < preview.height; ++y)
        for (int x = 0; x < preview.width; ++x) {
            // Integer division sends each 2 x 2 block back to one source pixel: preview (5, 3)
            // reads column 2 of row 1, which is element 322 at a width of 320.
            const uint8_t index = pixels[static_cast<size_t>(y / zoom) * pc::screenWidth + x / zoom];
            // The palette is flat, three bytes to an entry, so index 16 takes its red, green and
            // blue from bytes 48, 49 and 50.
            for (int c = 0; c < 3; ++c) preview.pixel(x, y)[c] = palette[index * 3 + c];
        }
    return formats::encodePng(preview, {}, "preview");
}

// Returns only 0; a failure leaves as an exception, before the lines that report what was written.
int run(const Options& o) {
    // Both outputs checked before drawing; the preview must not land on the picture.
    formats::WriteOptions pictureWrite;
    // Each output's options name the other output's path. The same two objects serve the early
    // checks and the later writes, so both work from the same lists.
    formats::WriteOptions previewWrite{.outputs = {o.output}};
    // Without a preview this list stays empty, as there is no second path to keep apart from.
    if (o.preview) pictureWrite.outputs = {*o.preview};
    cli::checkOutput("OUTPUT", o.output, pictureWrite);
    if (o.preview) cli::checkOutput("--preview", *o.preview, previewWrite);

    const formats::PicturePixels pixels = picture::drawArtwork();
    const formats::Palette8 palette = maker::startupPalette();
    const formats::Bytes pcx = formats::encodePcx(pixels, palette);
    // Reads the encoded bytes back before a file is opened; the layout also supplies the
    // compressed size printed at the end.
    const formats::PcxLayout layout = formats::checkPicture(pcx, "the drawn picture fails its own check");
    cli::asOutput([&] {
        // Both or neither.
        formats::AtomicFile pictureFile(o.output, pictureWrite);
        pictureFile.write(pcx);
        if (!o.preview) return pictureFile.commit();
        formats::AtomicFile previewFile(*o.preview, previewWrite);
        // The preview is encoded and written while the picture is still uncommitted, so an
        // exception here leaves before either file is committed.
        previewFile.write(previewPng(pixels, palette));
        formats::commitTogether({&pictureFile, &previewFile});
    });
    std::printf("torpak-picture: wrote %s (%zu bytes, %zu of compressed data)\n", cli::shown(o.output).c_str(),
                pcx.size(), layout.compressedBytes);
    if (o.preview) std::printf("torpak-picture: wrote %s\n", cli::shown(*o.preview).c_str());
    return 0;
}

}   // namespace

int main(int argc, char** argv) {
    return cli::toolMain(toolName, argc, argv, parseOptions, run);
}
