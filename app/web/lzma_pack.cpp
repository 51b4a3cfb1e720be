// A build step of the pages: a file packed as the .lzma stream the pages
// unpack (unlzma.cpp), by liblzma at its strongest. With a dictionary (a
// file the page holds unpacked already: the player's module, for the
// maker's), the stream may refer back into it, as if the dictionary had
// just been unpacked; such a stream has no position bits, which keeps
// "where" out of the question of where the dictionary starts.
//
// With --split, a WebAssembly module is laid out for packing instead
// (wasm_streams.h): its split form, checked to join back to the module.
//
// usage: torpak-lzma INPUT OUTPUT [DICTIONARY]
//        torpak-lzma --split MODULE OUTPUT
#include <lzma.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "app/web/wasm_streams.h"
#include "formats/error.h"
#include "formats/files.h"

namespace {

// 13 bytes, as .lzma files begin: the properties byte ((pb * 5 + lp) * 9 + lc), the dictionary size and the
// unpacked size, little-endian.
formats::Bytes header(const lzma_options_lzma& options, uint64_t size) {
    formats::Bytes out;
    out.push_back(static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(options.dict_size >> (8 * i)));
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    return out;
}

formats::Bytes pack(const formats::Bytes& input, const formats::Bytes* dictionary) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) throw formats::FormatError("liblzma has no preset 9e");
    // No position bits: WebAssembly's and x86's bytes show no period of 2 or 4 that pays for them.
    // A module's split form's streams say less of the next byte by the last: one bit of it.
    const bool split = torpak::wasm::joinedSize(input.data(), static_cast<uint32_t>(input.size())) != 0;
    options.lc = split ? 1 : 3, options.lp = 0, options.pb = 0;
    options.nice_len = 273;
    if (dictionary && !dictionary->empty()) {
        options.preset_dict = dictionary->data();
        options.preset_dict_size = static_cast<uint32_t>(dictionary->size());
    }
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK) throw formats::FormatError("liblzma refuses the settings");
    formats::Bytes out = header(options, input.size());
    const size_t start = out.size();
    out.resize(start + input.size() + input.size() / 2 + 4096);
    stream.next_in = input.data();
    stream.avail_in = input.size();
    stream.next_out = out.data() + start;
    stream.avail_out = out.size() - start;
    const lzma_ret result = lzma_code(&stream, LZMA_FINISH);
    const size_t written = out.size() - stream.avail_out;
    lzma_end(&stream);
    if (result != LZMA_STREAM_END) throw formats::FormatError(formats::message({"liblzma failed (", int(result), ")"}));
    out.resize(written);
    return out;
}

// The split form of `module`, which must join back to it.
formats::Bytes split(const formats::Bytes& module, const std::string& name) {
    if (module.size() > 0x7FFFFFFFu) throw formats::FormatError(name + ": too large to split");
    formats::Bytes out(module.size() + torpak::wasm::splitHeaderSize);
    const auto size = static_cast<uint32_t>(module.size());
    if (!torpak::wasm::splitModule(module.data(), size, out.data()))
        throw formats::FormatError(name + ": not a WebAssembly module whose code the packer knows");
    formats::Bytes joined(size);
    if (!torpak::wasm::joinModule(out.data(), static_cast<uint32_t>(out.size()), joined.data(), size) ||
        joined != module)
        throw formats::FormatError(name + ": its split form does not join back to it");
    return out;
}

}   // namespace

int main(int argc, char** argv) {
    const bool splitting = argc == 4 && std::strcmp(argv[1], "--split") == 0;
    if (splitting) ++argv, --argc;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: torpak-lzma INPUT OUTPUT [DICTIONARY]\n       torpak-lzma --split MODULE OUTPUT\n");
        return 2;
    }
    try {
        constexpr size_t limit = 64u << 20;
        formats::WriteOptions write{.mode = 0644, .inputs = {argv[1]}};
        if (splitting) {
            formats::writeFileAtomically(argv[2], split(formats::readWholeFile(argv[1], limit), argv[1]), write);
            return 0;
        }
        const formats::Bytes input = formats::readWholeFile(argv[1], limit);
        formats::Bytes dictionary;
        if (argc == 4) {
            dictionary = formats::readWholeFile(argv[3], limit);
            write.inputs.push_back(argv[3]);
        }
        formats::writeFileAtomically(argv[2], pack(input, argc == 4 ? &dictionary : nullptr), write);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "torpak-lzma: %s\n", e.what());
        return 2;
    }
    return 0;
}
