// The page's maker, a WebAssembly module of its own run in a Web Worker:
// a dropped picture into the DOS torpak!.exe that shows it, while the page
// goes on animating. It makes one program and ends, so its memory goes
// with it (a wasm heap never shrinks). It never waits for the browser, so
// it needs no Asyncify.
//
// Nor does it unwind: it is compiled without exceptions, and the worker
// throws the instance away after one making, so a refusal met anywhere in
// the making (formats::stop) or memory running out tells the worker's
// script its line and ends the module where it stands.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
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
// returns 0 or the module ends; `reading` when the maker's own reader
// refused the file, which the browser's decoder may still read.
extern "C" __attribute__((import_module("env"), import_name("refused"))) void tellRefusal(const char* line,
                                                                                          int reading);

namespace {

std::vector<uint8_t> input;
torpak::web::PageChoices choices;
torpak::web::MadeDosProgram made;
std::string summary;
// While a making runs: its picture's name, and the line for memory running
// out, written beforehand, as then there may be none to write it in.
const char* making;
std::string outOfMemory;
bool reading;   // the making is at its first stage, the file's reading

[[noreturn]] void end(const char* line, bool readerRefused = false) {
    if (line) tellRefusal(line, readerRefused ? 1 : 0);
    __builtin_trap();
}

// Each stage on to the page, the reading's end noted.
void progress(const char* stage, int pass) {
    reading = std::string_view(stage) == "reading";
    tellProgress(stage, pass);
}

}   // namespace

[[noreturn]] void formats::stop(Failure failure, std::string_view what) {
    if (!making) end(nullptr);   // outside a making: the script's own error
    if (failure == Failure::memory) end(outOfMemory.c_str());
    // Once the file is read, a refusal is the making's (as makeDosProgram says it).
    const Failure said = failure == Failure::refused && !reading ? Failure::other : failure;
    end(torpak::web::refusalLine(making, said, what).c_str(), reading && failure == Failure::refused);
}

// Memory running out ends the making with the page's line for it.
void* operator new(size_t size) {
    if (void* block = std::malloc(size ? size : 1)) return block;
    formats::stop(formats::Failure::memory, {});
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}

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
    if (!(size <= static_cast<double>(input.max_size())) || !formats::memoryFor(static_cast<size_t>(size)))
        return nullptr;
    input.assign(static_cast<size_t>(size), 0);
    static uint8_t noBytes;   // an empty file still gets somewhere to be put
    return input.empty() ? &noBytes : input.data();
}

// Makes the program of the input named `name`: a picture file when `width`
// is 0, else width x height decoded pixels. 1 when made; else 0, or no
// return at all, with the refusal told to the script.
EMSCRIPTEN_KEEPALIVE int torpak_make(const char* name, int width, int height) {
    making = name;
    reading = width == 0;
    outOfMemory = torpak::web::refusalLine(name, formats::Failure::memory, {});
    const formats::DosLoadImage dos = torpak::web::dosImage.load();
    std::string problem;
    bool ok;
    if (width == 0) {
        ok = torpak::web::makeDosProgram(name, input, dos, choices, made, problem, progress);
    } else {
        formats::Image picture;
        picture.width = width;
        picture.height = height;
        picture.channels = formats::Image::rgba;
        picture.pixels = std::move(input);
        ok = torpak::web::makeDosProgram(name, picture, dos, choices, made, problem, progress);
    }
    input = {};
    if (!ok) {
        tellRefusal(problem.c_str(), reading ? 1 : 0);
        return 0;
    }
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
}
