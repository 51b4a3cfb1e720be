// torpak-make --html's page: the player with the program in base64 in its one
// place for it, which the site's "Download page" writes the same way.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/error.h"
#include "tests/support/scratch_dir.h"
#include "tools/make/html_page.h"

// Covers both steps of making the page: readPlayer accepts a player file only if it holds the
// @PROGRAM@ mark exactly once, and pageWith puts the program's base64 in place of that mark.
TEST(HtmlPage, PutsTheProgramInItsPlaceInBase64) {
    struct Case {
        std::vector<uint8_t> program;
        const char* base64;
    } cases[] = {
        {{}, ""},
        {{'M'}, "TQ=="},
        {{'M', 'Z'}, "TVo="},
        {{'M', 'Z', 0x90}, "TVqQ"},
        {{0x00, 0xFF, 0xFE, 0x7F}, "AP/+fw=="},
        {{0xFB, 0xEF, 0xBE, 0x3F, 0x00}, "++++PwA="},
    };
    // Lengths 0 to 5 reach each padding case: 'M','Z' is 4D 5A, cut into 19, 21 and 40, giving
    // "TVo" and one "=". The "$&" must come out untouched, though some replacement syntaxes read
    // it as the matched text.
    for (const Case& c : cases)
        EXPECT_EQ(htmlpage::pageWith("<p>$&@PROGRAM@</p>\n", c.program), std::string("<p>$&") + c.base64 + "</p>\n");
}

TEST(HtmlPage, RefusesAPlayerWithoutOnePlaceForTheProgram) {
    testsupport::ScratchDir dir("html-page");
    struct Case {
        const char* name;
        const char* text;
        bool taken;
    } cases[] = {
        {"player.html", "<script>@PROGRAM@</script>", true},
        {"none.html", "<script></script>", false},
        {"two.html", "@PROGRAM@ @PROGRAM@", false},
    };
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(c.text, f);
        // Closing flushes the text to disk; readPlayer opens the file by its path and could
        // otherwise find it empty.
        std::fclose(f);
        if (c.taken) {
            // The text comes back with its mark still in place.
            EXPECT_EQ(htmlpage::readPlayer(path), c.text);
            continue;
        }
        try {
            htmlpage::readPlayer(path);
            ADD_FAILURE() << c.name << " was taken";
        } catch (const formats::Refusal& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(path), std::string::npos) << what;
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
}
