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
extern "C" __attribute__((import_module("env"), import_name("progress"))) void tellProgress(const char* stage, int pass);
// And the line the making was refused with, which it posts when torpak_make
// returns 0 or the module ends.
extern "C" __attribute__((import_module("env"), import_name("refused"))) void tellRefusal(const char* line);

namespace {

std::vector<uint8_t> input;
torpak::web::MadeDosProgram made;
std::string summary;
// While a making runs: its picture's name, and the line for memory running
// out, written beforehand, as then there may be none to write it in.
const char* making;
std::string outOfMemory;

[[noreturn]] void end(const char* line) {
    if (line) tellRefusal(line);
    __builtin_trap();
}

}   // namespace

[[noreturn]] void formats::stop(Failure failure, std::string_view what) {
    if (!making) end(nullptr);   // outside a making: the script's own error
    if (failure == Failure::memory) end(outOfMemory.c_str());
    end(torpak::web::refusalLine(making, failure, what).c_str());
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

// Whether a picture of width x height pixels is within the maker's limits.
EMSCRIPTEN_KEEPALIVE int torpak_make_allows(int width, int height) {
    std::string unused;
    return maker::sizeAllowed(width, height, unused);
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
    outOfMemory = torpak::web::refusalLine(name, formats::Failure::memory, {});
    const formats::DosLoadImage dos = torpak::web::dosImage.load();
    std::string problem;
    bool ok;
    if (width == 0) {
        ok = torpak::web::makeDosProgram(name, input, dos, made, problem, tellProgress);
    } else {
        formats::Image picture;
        picture.width = width;
        picture.height = height;
        picture.channels = formats::Image::rgba;
        picture.pixels = std::move(input);
        ok = torpak::web::makeDosProgram(name, picture, dos, made, problem, tellProgress);
    }
    input = {};
    if (!ok) {
        tellRefusal(problem.c_str());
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
