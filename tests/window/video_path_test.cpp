// TORPAK_VIDEO: the drawing path asked for, and one line for a value it does not take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/window/sdl_window.h"

using torpak::window::VideoPath;

// Matching is exact in case, so Surface is refused where surface is taken. An empty value counts
// as unset and gives no warning.
TEST(VideoPath, TakesSurfaceOrRendererAndWarnsOfAnythingElse) {
    struct Case {
        const char* value;   // null: unset
        VideoPath path;
        std::string warning;
    };
    const std::string bogusLine =
        "torpak!.exe: TORPAK_VIDEO=bogus is not a drawing path; it takes surface or renderer (choosing one itself)\n";
    const Case cases[] = {
        {nullptr, VideoPath::automatic, ""},
        {"", VideoPath::automatic, ""},
        {"surface", VideoPath::surface, ""},
        {"renderer", VideoPath::renderer, ""},
        {"bogus", VideoPath::automatic, bogusLine},
        {"Surface", VideoPath::automatic,
         "torpak!.exe: TORPAK_VIDEO=Surface is not a drawing path; it takes surface or "
         "renderer (choosing one itself)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("TORPAK_VIDEO", c.value, 1);
        else
            unsetenv("TORPAK_VIDEO");
        // Capture has to start before the call, and GetCapturedStderr ends it, so each case sees
        // its own output only.
        testing::internal::CaptureStderr();
        EXPECT_EQ(torpak::window::videoPathFromEnvironment(), c.path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    }
    // The environment belongs to the whole process; without this the last case's value would reach
    // later tests in the same binary.
    unsetenv("TORPAK_VIDEO");
}
