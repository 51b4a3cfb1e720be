// What the page makes of a file dropped on it that is not a packed one: a
// picture into the DOS torpak!.exe as torpak-make --dos makes it, anything
// else refused in one line naming the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/web/make_program.h"
#include "formats/files.h"
#include "formats/mz.h"
#include "formats/packed_file.h"
#include "maker/image.h"
#include "maker/program.h"

namespace {

// A width x height 24-bit BMP, bottom-up rows padded to 4 bytes, in colours that vary over it.
std::vector<uint8_t> bmp(int width, int height) {
    const int row = (width * 3 + 3) / 4 * 4;
    const uint32_t size = 54 + static_cast<uint32_t>(row * height);
    std::vector<uint8_t> f(size);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, width, 4), put(22, height, 4);
    put(26, 1, 2), put(28, 24, 2), put(34, size - 54, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &f[54 + static_cast<size_t>(y) * row + x * 3];
            p[0] = static_cast<uint8_t>(x * 255 / width), p[1] = static_cast<uint8_t>(y * 255 / height),
            p[2] = static_cast<uint8_t>((x + y) * 7);
        }
    return f;
}

const formats::Bytes& dosElf() {
    static const formats::Bytes elf = formats::readWholeFile(TORPAK_DOS_ELF, formats::maxExecutableBytes);
    return elf;
}

// The load image the page's maker carries, laid out from the link as its build lays it out.
const formats::DosLoadImage& dos() {
    static const formats::DosLoadImage load = formats::readDosLoadImage(dosElf(), TORPAK_DOS_ELF);
    return load;
}

// Whether the making of refusalOf's file is past its reading, as its stages tell.
bool making;

// The page's line for the making of `file` under `choices`, as the maker's worker says it: a refusal
// met after the file was read is one of the making's. Empty when the program is made.
std::string refusalOf(const std::string& name, const std::vector<uint8_t>& file,
                      const torpak::web::PageChoices& choices = {}) {
    making = false;
    try {
        const torpak::web::MakeProgress progress = [](const char* stage, int) {
            making = std::string(stage) != "reading";
        };
        torpak::web::makeDosProgram(name, torpak::web::readPicture(file, progress), dos(), choices, progress);
    } catch (const std::exception& refusal) {
        return torpak::web::refusalLine(name, refusal.what(), making);
    }
    return {};
}

}   // namespace

TEST(PageMakesProgram, RefusesWhatIsNeitherPackedNorAPicture) {
    const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto png = [&](std::vector<uint8_t> chunks) {
        chunks.insert(chunks.begin(), signature.begin(), signature.end());
        return chunks;
    };
    // The header chunk of a 4 x 4 picture and nothing after it; a PNG whose first chunk is not the header.
    const std::vector<uint8_t> cut =
        png({0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 4, 0, 0, 0, 4, 8, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<uint8_t> headless =
        png({0, 0, 0, 13, 'I', 'D', 'A', 'T', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"notes.txt", {'h', 'i', '\n'}, "neither a picture nor a torpak program: a text file"},
        {"empty", {}, "neither a picture nor a torpak program: an empty file"},
        // What the browser could not open either, said with what to do; never a tool's name.
        {"IMG_0001.HEIC",
         {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'},
         "an iPhone photo (HEIC) that this browser cannot open: save it as JPEG and try again"},
        {"drawing.svg",
         {'<', 's', 'v', 'g', ' ', 'x', '=', '"', '1', '"', '/', '>', '\n'},
         "an SVG drawing that this browser cannot open: save it as JPEG or PNG and try again"},
        {"cut.png", cut, "truncated PNG"},
        {"headless.png", headless, "neither a picture nor a torpak program: a PNG without its header chunk"},
    };
    for (const Case& c : cases) {
        const std::string problem = refusalOf(c.name, c.file);
        EXPECT_FALSE(problem.empty()) << c.name;
        EXPECT_EQ(problem.rfind(std::string(c.name) + ": ", 0), 0u) << problem;
        EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
        EXPECT_EQ(problem.find("torpak-make"), std::string::npos) << problem;
        EXPECT_EQ(problem.find("build"), std::string::npos) << problem;
    }
}

// The page's program is the tool's: the same call with the tool's defaults, and a packed DOS file.
TEST(PageMakesProgram, MakesTheDosProgramTorpakMakeMakes) {
    const std::vector<uint8_t> file = bmp(64, 40);
    const torpak::web::MadeDosProgram made =
        torpak::web::makeDosProgram("mine.bmp", torpak::web::readPicture(file), dos(), {});

    const formats::Image picture = maker::decodePicture(file);
    formats::PackInput dosLink;
    dosLink.executablePath = "torpak-dos.elf";
    dosLink.executable = dosElf();
    const maker::MadeProgram tool =
        maker::makeProgram(picture, maker::MakeOptions{}, "mine.bmp", dosLink, formats::PackFormat::dosMz);
    EXPECT_EQ(made.program, tool.program.bytes);
    EXPECT_EQ(formats::readBuildConstants(made.program, "made"), made.constants);
    EXPECT_EQ(made.compressedBytes, tool.picture.compressedBytes);
    EXPECT_LE(made.compressedBytes, maker::maxCompressedBytes);
    EXPECT_DOUBLE_EQ(made.colourError, tool.picture.colourError);
}

// A title the lettering cannot hold is refused with the page's words, naming the picture.
TEST(PageMakesProgram, RefusesATitleTheLetteringCannotHold) {
    const struct {
        const char* title;
        const char* line;
    } cases[] = {
        {"Caf\xC3\xA9",
         "mine.bmp: cannot be made into a program: the title's lettering has no '\xC3\xA9': it takes the "
         "letters, digits and signs of an English keyboard"},
        {"A title far too long for the three hundred and twenty columns of the screen",
         "mine.bmp: cannot be made into a program: the title is too long for the screen, even in the smallest "
         "lettering: shorten it"},
    };
    for (const auto& c : cases) {
        torpak::web::PageChoices choices;
        choices.title = c.title;
        EXPECT_EQ(refusalOf("mine.bmp", bmp(64, 40), choices), c.line);
    }
}
