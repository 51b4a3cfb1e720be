// The page's maker, a WebAssembly module of its own run in a Web Worker:
// a dropped picture into the DOS torpak!.exe that shows it, while the page
// goes on animating. It makes one program and ends, so its memory goes
// with it (a wasm heap never shrinks). It never waits for the browser, so
// it needs no Asyncify.
#include <emscripten.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "app/web/dos_image.h"
#include "app/web/make_program.h"
#include "maker/image.h"

// The worker's script posts each stage of the making to the page.
extern "C" __attribute__((import_module("env"), import_name("progress"))) void tellProgress(const char* stage, int pass);

namespace {

std::vector<uint8_t> input;
torpak::web::MadeDosProgram made;
std::string problem;
std::string summary;

}   // namespace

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
    try {
        input.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    static uint8_t noBytes;   // an empty file still gets somewhere to be put
    return input.empty() ? &noBytes : input.data();
}

// Makes the program of the input named `name`: a picture file when `width`
// is 0, else width x height decoded pixels. 1 when made, 0 with problem().
EMSCRIPTEN_KEEPALIVE int torpak_make(const char* name, int width, int height) {
    const formats::DosLoadImage dos = torpak::web::dosImage.load();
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
    if (ok) summary = torpak::web::madeSummary(made);
    return ok;
}

EMSCRIPTEN_KEEPALIVE const char* torpak_make_problem() {
    return problem.c_str();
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
