#include "app/window/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/error.h"
#include "formats/png.h"

namespace torpak::window {

namespace {

constexpr int shotWidth = 320;
constexpr int shotRows = 200;   // of the 400 lines, every row is scanned twice
constexpr int lastNumber = 99999;

std::string errnoText() {
    return std::strerror(errno);
}

}   // namespace

std::vector<uint8_t> encodeScreenshotPng(const uint32_t* refresh) {
    std::vector<uint8_t> rgb(static_cast<size_t>(shotWidth) * shotRows * 3);
    for (int y = 0; y < shotRows; ++y)
        for (int x = 0; x < shotWidth; ++x) {
            const uint32_t c = refresh[static_cast<size_t>(2 * y) * shotWidth + x];
            uint8_t* p = &rgb[(static_cast<size_t>(y) * shotWidth + x) * 3];
            p[0] = static_cast<uint8_t>(c >> 16);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c);
        }
    // Mode 13h pixels are 1.2 times as tall as wide on a 4:3 monitor.
    return formats::encodePng({shotWidth, shotRows, rgb.data()}, {.xPixelsPerUnit = 6, .yPixelsPerUnit = 5},
                              "screenshot");
}

bool writeScreenshotPng(const uint32_t* refresh, const std::filesystem::path& file, std::string& error) {
    std::vector<uint8_t> png;
    try {
        png = encodeScreenshotPng(refresh);
    } catch (const formats::FormatError& e) {
        error = e.what();
        return false;
    }
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) {
        error = errnoText();
        return false;
    }
    const bool written = std::fwrite(png.data(), 1, png.size(), out) == png.size() && std::fflush(out) == 0;
    const int writeErrno = errno;
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        if (!written) errno = writeErrno;
        error = errnoText();
        return false;
    }
    return true;
}

SavedScreenshot saveScreenshot(const uint32_t* refresh, const std::filesystem::path& directory) {
    SavedScreenshot result;
    std::string temporary = (directory / ".torpak-shot-XXXXXX").string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        result.error = "cannot write in " + directory.string() + ": " + errnoText();
        return result;
    }
    // mkstemp makes the file private; a screenshot gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    if (!writeScreenshotPng(refresh, temporary, result.error)) {
        unlink(temporary.c_str());
        return result;
    }
    // Claim the first free name; link and O_EXCL both fail on an existing file.
    for (int n = 1; n <= lastNumber; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "torpak-%04d.png", n);
        const std::filesystem::path target = directory / name;
        if (link(temporary.c_str(), target.c_str()) == 0) {
            unlink(temporary.c_str());
            result.saved = true;
            result.path = target;
            return result;
        }
        if (errno == EEXIST) continue;
        // No hard links here (some file systems): reserve the name, then move onto it.
        const int reserved = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (reserved < 0) {
            if (errno == EEXIST) continue;
            result.error = "cannot create " + target.string() + ": " + errnoText();
            break;
        }
        close(reserved);
        if (std::rename(temporary.c_str(), target.c_str()) == 0) {
            result.saved = true;
            result.path = target;
            return result;
        }
        result.error = "cannot create " + target.string() + ": " + errnoText();
        unlink(target.c_str());
        break;
    }
    if (result.error.empty()) result.error = "every name up to torpak-99999.png is taken in " + directory.string();
    unlink(temporary.c_str());
    return result;
}

}   // namespace torpak::window
