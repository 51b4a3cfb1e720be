// torpak-make --html: a page that plays a made DOS program by itself, the
// web build's player with the program inside, byte for byte the page the
// site's "Download page" saves for the same program.
#pragma once

#include <string>

#include "formats/bytes.h"

namespace htmlpage {

// The player's text, read from `path` and checked to hold the one place a
// program goes; throws formats::Refusal naming `path` otherwise.
std::string readPlayer(const std::string& path);

// The page: `player` with `program` in its place, in base64.
std::string pageWith(const std::string& player, formats::ByteView program);

}   // namespace htmlpage
