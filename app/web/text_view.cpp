/*
 * Copies the machine's text cells and cursor position into a screen, has it rendered as RGB and
 * widens the result to RGBA for the page.
 */
#include "app/web/text_view.h"

#include "screen/screen_image.h"

namespace torpak::web {

const TextPicture& drawText(const vpc::VirtualPc& pc, bool cursorShown) {
    // Reused by each call: the returned reference stays valid, but the next call overwrites the
    // picture behind it.
    static TextPicture picture;
    vpc::TextScreen screen;
    screen.cells = pc.textScreen();
    std::tie(screen.cursorColumn, screen.cursorRow) = pc.cursor();
    screen.cursorShown = cursorShown;
    vpc::Image image(vpc::textDotsWide, vpc::textLines);
    vpc::renderText(screen, image);
    picture.width = image.width;
    picture.height = image.height;
    picture.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    for (size_t i = 0, n = static_cast<size_t>(image.width) * image.height; i < n; ++i) {
        picture.rgba[i * 4 + 0] = image.rgb[i * 3 + 0];
        picture.rgba[i * 4 + 1] = image.rgb[i * 3 + 1];
        picture.rgba[i * 4 + 2] = image.rgb[i * 3 + 2];
        // Opaque, as the source has no alpha: pixel 2 goes from bytes 6..8 to bytes 8..11.
        picture.rgba[i * 4 + 3] = 0xFF;
    }
    return picture;
}

}   // namespace torpak::web
