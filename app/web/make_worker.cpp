// The page's maker, a WebAssembly module of its own run in a Web Worker:
// a dropped picture into the DOS torpak!.exe that shows it, while the page
// goes on animating. It makes one program and ends, so its memory goes
// with it (a wasm heap never shrinks). It never waits for the browser, so
// it needs no Asyncify.
//
// A refusal met anywhere in the making, and memory running out, come back
// to torpak_make as exceptions (WebAssembly's own), which tells the
// worker's script the line of each.
#include <emscripten.h>

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/web/dos_image.h"
#include "app/web/make_program.h"
#include "formats/error.h"
#include "maker/image.h"

// The worker's script posts each stage of the making to the page.
extern "C" __attribute__((import_module("env"), import_name("progress"))) void tellProgress(const char* stage,
                                                                                            int pass);
// And the line the making was refused with, which it posts when torpak_make
// returns 0; `reading` when the maker's own reader refused the file, which
// the browser's decoder may still read.
extern "C" __attribute__((import_module("env"), import_name("refused"))) void tellRefusal(const char* line,
                                                                                          int reading);

namespace {

std::vector<uint8_t> input;
torpak::web::PageChoices choices;
torpak::web::MadeDosProgram made;
std::string summary;

// Where the making stands: the input given, its file read, the program made of its picture.
enum class Stage { given, reading, making } stage;

// Each stage on to the page, and noted for a refusal's line.
void progress(const char* step, int pass) {
    stage = std::string_view(step) == "reading" ? Stage::reading : Stage::making;
    tellProgress(step, pass);
}

}   // namespace

extern "C" {

// Where the page puts the picture's name, NUL-terminated.
EMSCRIPTEN_KEEPALIVE char* torpak_make_name() {
    static char name[256];
    return name;
}

// Where the page puts the title, NUL-terminated (UTF-8).
EMSCRIPTEN_KEEPALIVE char* torpak_make_title() {
    static char title[256];
    return title;
}

// The rest of the person's choices for the next making: layout 0 below, 1
// full; crop 0 letterbox, 1 crop; the background as 0xRRGGBB, or -1 for
// the maker's own choice (as torpak-make without --background); the
// threshold, 0..255, which counts under the full layout only.
EMSCRIPTEN_KEEPALIVE void torpak_make_choose(int layout, int crop, int background, int threshold) {
    choices.title = torpak_make_title();
    choices.layout = layout ? maker::Layout::full : maker::Layout::below;
    choices.fit = crop ? maker::Fit::crop : maker::Fit::letterbox;
    if (background < 0)
        choices.background.reset();
    else
        choices.background = maker::Rgb8{static_cast<uint8_t>(background >> 16), static_cast<uint8_t>(background >> 8),
                                         static_cast<uint8_t>(background)};
    choices.threshold = threshold < 0 ? 0 : threshold > 255 ? 255 : threshold;
}

// Whether a picture of width x height pixels is within the maker's limits.
EMSCRIPTEN_KEEPALIVE int torpak_make_allows(int width, int height) {
    return maker::sizeAllowed(width, height);
}

// Room for the file's bytes (or a decoded picture's R, G, B, A), or null when it cannot be had.
EMSCRIPTEN_KEEPALIVE uint8_t* torpak_make_input(double size) {
    input = {};   // the bytes before go first
    if (!(size <= static_cast<double>(input.max_size()))) return nullptr;
    try {
        input.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    static uint8_t noBytes;   // an empty file still gets somewhere to be put
    return input.empty() ? &noBytes : input.data();
}

// Who reads the file in the input: 0 not the maker (the browser's decoder
// may), 1 the maker, 2 the maker too, a JPEG, which where the maker's
// reader refuses it the browser's decoder may still read.
EMSCRIPTEN_KEEPALIVE int torpak_make_reader() {
    switch (maker::identifyPicture(input).format) {
        case maker::PictureFormat::jpeg:
            return 2;
        case maker::PictureFormat::png:
        case maker::PictureFormat::gif:
        case maker::PictureFormat::bmp:
        case maker::PictureFormat::pcx:
            return 1;
        default:
            return 0;
    }
}

// Makes the program of the input named `name`: a picture file when `width`
// is 0, else width x height decoded pixels. 1 when made; else 0, with the
// refusal told to the script.
EMSCRIPTEN_KEEPALIVE int torpak_make(const char* name, int width, int height) {
    stage = Stage::given;
    try {
        formats::Image picture;
        if (width == 0) {
            picture = torpak::web::readPicture(input, progress);
        } else {
            picture.width = width;
            picture.height = height;
            picture.channels = formats::Image::rgba;
            picture.pixels = std::move(input);
        }
        made = torpak::web::makeDosProgram(name, picture, torpak::web::dosImage.load(), choices, progress);
    } catch (const std::bad_alloc&) {   // what the making held is given back as it unwinds
        tellRefusal(torpak::web::memoryLine(name).c_str(), 0);
        return 0;
    } catch (const formats::Refusal& refusal) {
        const std::string line = torpak::web::refusalLine(name, refusal.what(), stage == Stage::making);
        tellRefusal(line.c_str(), stage == Stage::reading);
        return 0;
    }
    input = {};
    summary = torpak::web::madeSummary(made);
    return 1;
}

EMSCRIPTEN_KEEPALIVE const char* torpak_make_summary() {
    return summary.c_str();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* torpak_made() {
    return made.program.data();
}
EMSCRIPTEN_KEEPALIVE double torpak_made_size() {
    return static_cast<double>(made.program.size());
}
// The build constants of the program made, which the player plays it with.
EMSCRIPTEN_KEEPALIVE double torpak_made_picture_offset() {
    return made.constants.pictureOffset;
}
EMSCRIPTEN_KEEPALIVE int torpak_made_decode_budget() {
    return made.constants.decodeBudget;
}
}
