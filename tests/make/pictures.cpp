/*
 * Paints pictures by arithmetic and turns them into image files held in memory, some whole and
 * some whose headers declare more than their bytes hold. The painters compute a colour per pixel
 * and store it through put, which does the rounding and clamping. The encoders take such a picture
 * and either hand it to the stb writer or write header, palette and run-length data themselves.
 * The other functions write file bytes directly or edit an encoded JPEG or PNG, some by cutting a
 * JPEG into segments and joining them again. The functions share no state, so what they return
 * depends on their arguments alone.
 */
#include "tests/make/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <stdexcept>

#include <zlib.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace maketest {

namespace {

using formats::Image;

// Clamps while the value is still a long and narrows afterwards: 300 becomes 255 and -3 becomes 0,
// where narrowing first would wrap 300 to 44. The painters rely on this and let their sums
// overshoot.
uint8_t clamp8(double v) {
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// Needs a picture of four bytes per pixel, and x and y inside it: put does no check of its own.
// Alpha defaults to opaque.
void put(Image& im, int x, int y, double r, double g, double b, double a = 255) {
    uint8_t* p = im.pixel(x, y);
    p[0] = clamp8(r);
    p[1] = clamp8(g);
    p[2] = clamp8(b);
    p[3] = clamp8(a);
}

// Smooth value noise from an integer hash: the same numbers everywhere.
double hash(int x, int y, int seed) {
    // The casts to unsigned make negative coordinates and overflowing products wrap in a defined
    // way, which keeps the result equal on every machine.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    // Folding the high bits into the low ones matters because the result is taken from the low 16
    // bits.
    h = (h ^ (h >> 13)) * 1274126177u;
    // Dividing by 65535 rather than 65536 makes the range 0 to 1 with both ends included.
    return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// Blends the hashes of the four corners of the cell around (x, y), first along x, then along y. At
// whole coordinates the result is the corner's own hash; halfway between two corners it is their
// mean.
double noise(double x, double y, int seed) {
    // floor, not a plain cast: -0.5 has to land in cell -1 with fraction 0.5, while a cast would
    // give cell 0 and fraction -0.5.
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    // The curve 3t² - 2t³ is flat at 0 and 1, so neighbouring cells meet without a visible crease.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = hash(ix, iy, seed), b = hash(ix + 1, iy, seed);
    const double c = hash(ix, iy + 1, seed), d = hash(ix + 1, iy + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Adds five layers of noise, each twice as fine and half as strong as the one before. The weights
// 1/2 to 1/32 sum to 31/32, so the result lies between 0 and 0.96875; the thresholds in photoLike
// build on that range.
double fractal(double x, double y, int seed) {
    double sum = 0, amplitude = 0.5;
    for (int octave = 0; octave < 5; ++octave) {
        // Layers take consecutive seeds, so two calls whose seeds are less than five apart share
        // some of their hashes.
        sum += amplitude * noise(x, y, seed + octave);
        x *= 2;
        y *= 2;
        amplitude /= 2;
    }
    return sum;
}

// Takes the hue in turns and gives the colours as 0 to 255, unrounded. The hue must not be
// negative, since fmod keeps the sign and the table index would be negative too. Hue 0.5 at full s
// and v becomes 3, which picks the row p, q, v: 0, 255, 255, a cyan.
void hsv(double h, double s, double v, double& r, double& g, double& b) {
    h = std::fmod(h, 1.0) * 6;
    const int i = static_cast<int>(h);
    const double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const double table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    r = table[i % 6][0] * 255;
    g = table[i % 6][1] * 255;
    b = table[i % 6][2] * 255;
}

// Writes the low byte first and silently drops what lies above 16 bits: 0x1234 becomes 34 12.
void appendWord(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The low word goes first, which together with appendWord makes the four bytes little-endian.
void appendLong(std::vector<uint8_t>& out, uint32_t v) {
    appendWord(out, v & 0xFFFF);
    appendWord(out, v >> 16);
}

// The callback for the stb writers. They may deliver a file in several pieces, so it appends and
// never overwrites; context is the vector that the encoder passed along.
void appendToVector(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// PNG stores its numbers high byte first, unlike the BMP and PCX fields written by the helpers
// above.
void appendBig32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Takes 1 to 4 bytes, as a shift by 32 would be undefined. 20000 in two bytes becomes 20 4E.
void appendLittle(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}   // namespace

Image greyGradient(int width, int height) {
    Image im(width, height, Image::rgba);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Dividing by width - 1 brings the last column to exactly 255: a width of 16 gives
            // steps of 17. A single column would divide by zero and gets mid grey instead.
            const double v = width > 1 ? 255.0 * x / (width - 1) : 128;
            put(im, x, y, v, v, v);
        }
    return im;
}

Image colourGradient(int width, int height) {
    Image im(width, height, Image::rgba);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double r, g, b;
            // x / width stops short of 1, so the right edge does not come back to the red of the
            // left one. The brightness falls from 1 at the top towards 0.15, so the bottom row
            // still has colour.
            hsv(static_cast<double>(x) / width, 1.0, 1.0 - 0.85 * y / height, r, g, b);
            put(im, x, y, r, g, b);
        }
    return im;
}

// Paints from back to front within each pixel: sky, cloud, sun, far hills, near hills, lake. Later
// layers add to or replace r, g and b, so their order decides what hides what. Positions are
// fractions of the picture, which lets the scene scale to any size.
Image photoLike(int width, int height) {
    Image im(width, height, Image::rgba);
    const double horizon = 0.55;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
            double r, g, b;
            // Sky: deep blue overhead to orange at the horizon, thin clouds.
            const double t = std::clamp(v / horizon, 0.0, 1.0);
            // The squares keep the change slow overhead and fast near the horizon, where the
            // colour reaches 255, 170, 80.
            r = 40 + 215 * t * t;
            g = 60 + 110 * t * t;
            b = 140 - 60 * t;
            // Only noise above 0.55 shows as cloud, which leaves gaps of clear sky. The larger
            // factor on v squeezes the clouds into flat streaks.
            const double cloud = std::max(0.0, fractal(u * 6, v * 14, 7) - 0.55) * 2.5;
            r += cloud * 120;
            g += cloud * 90;
            b += cloud * 90;
            // The sun, low over the hills.
            const double sd = std::hypot((u - 0.68) * width / height, v - 0.40);
            if (sd < 0.06) {
                r = 255;
                g = 240;
                b = 200;
            } else if (sd < 0.16) {
                // Falls from 1 at the sun's rim to 0 at distance 0.16, so the halo ends without an
                // edge. At 0.11 it is 0.5 and adds 30, 25 and 10.
                const double glow = (0.16 - sd) / 0.10;
                r += glow * 60;
                g += glow * 50;
                b += glow * 20;
            }
            // Two ranges of hills, the nearer darker and greener.
            const double far = horizon - 0.10 - 0.12 * fractal(u * 3, 1.5, 11);
            const double nearRidge = horizon + 0.02 - 0.10 * fractal(u * 5, 4.5, 23);
            // v grows downwards, so a larger v is below the ridge. The plain assignments wipe out
            // sky, cloud and sun there.
            if (v > far) {
                const double shade = fractal(u * 20, v * 20, 31);
                r = 90 + 40 * shade;
                g = 80 + 30 * shade;
                b = 110 + 30 * shade;
            }
            if (v > nearRidge) {
                const double shade = fractal(u * 40, v * 40, 41);
                r = 30 + 50 * shade;
                g = 70 + 70 * shade;
                b = 25 + 30 * shade;
            }
            // A lake in front, mirroring the sky with ripples.
            if (v > 0.78) {
                // The sine makes horizontal bands and the noise in its phase bends them; the
                // result is brought into 0 to 1.
                const double ripple = 0.5 + 0.5 * std::sin(v * 300 + 8 * fractal(u * 8, v * 30, 53));
                // Falls from 1 at the shore to 0 at the bottom edge; v = 0.89 gives 0.5.
                const double mirror = std::clamp((1.0 - v) / (1 - 0.78), 0.0, 1.0);
                r = 40 + 150 * mirror * (0.7 + 0.3 * ripple);
                g = 50 + 80 * mirror * (0.7 + 0.3 * ripple);
                b = 90 + 40 * ripple;
            }
            put(im, x, y, r, g, b);
        }
    return im;
}

Image translucentDisc(int width, int height) {
    Image im(width, height, Image::rgba);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The added 0.5 measures from the pixel's centre, which keeps the disc symmetrical.
            const double dx = (x + 0.5) / width - 0.5, dy = (y + 0.5) / height - 0.5;
            // Doubling makes the distance 1 at the middle of each side. Both axes are fractions of
            // their own side, so the disc turns into an ellipse when width and height differ.
            const double d = std::hypot(dx, dy) * 2;
            double r, g, b;
            // atan2 gives -π to π; the division and the shift bring it to 0 to 1, as hsv cannot
            // take a negative hue.
            hsv(std::atan2(dy, dx) / (2 * M_PI) + 0.5, 0.8, 0.9, r, g, b);
            // The factor 1.5 lifts the centre past 255, where put clamps it: the disc is opaque up
            // to d = 1/3 and fades from there. At d = 0.6 alpha is 153.
            put(im, x, y, r, g, b, 255 * std::clamp(1.0 - d, 0.0, 1.0) * 1.5);
        }
    return im;
}

// The pixels must be RGBA with no gap between rows, as the row stride passed here is width * 4.
// The writer reports failure by returning zero, which becomes an exception.
std::vector<uint8_t> encodePng(const Image& image) {
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(appendToVector, &out, image.width, image.height, 4, image.pixels.data(),
                                image.width * 4))
        throw std::runtime_error("cannot encode a PNG");
    return out;
}

std::vector<uint8_t> encodeBmp(const Image& image) {
    std::vector<uint8_t> out;
    if (!stbi_write_bmp_to_func(appendToVector, &out, image.width, image.height, 4, image.pixels.data()))
        throw std::runtime_error("cannot encode a BMP");
    return out;
}

// JPEG has no alpha, so the fourth channel is ignored and translucent pixels come out in their
// plain colour.
std::vector<uint8_t> encodeJpeg(const Image& image) {
    std::vector<uint8_t> out;
    if (!stbi_write_jpg_to_func(appendToVector, &out, image.width, image.height, 4, image.pixels.data(), 92))
        throw std::runtime_error("cannot encode a JPEG");
    return out;
}

// Numbers the colours in the order they first appear, then writes the header, the packed rows and
// the palette, which in this format comes last. Alpha is ignored, so pixels that differ in alpha
// alone share an index.
std::vector<uint8_t> encodePcx8(const Image& image) {
    std::map<uint32_t, uint8_t> colours;
    std::vector<uint8_t> indices;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const uint32_t rgb = image.pixels[i] << 16 | image.pixels[i + 1] << 8 | image.pixels[i + 2];
        // The index is the map's size before the insertion. A 257th colour would wrap to index 0,
        // but the next line throws before that index is used.
        auto [it, added] = colours.try_emplace(rgb, static_cast<uint8_t>(colours.size()));
        if (added && colours.size() > 256) throw std::invalid_argument("more than 256 colours");
        indices.push_back(it->second);
    }
    const int bytesPerLine = image.width + (image.width & 1);   // even, as the format asks
    std::vector<uint8_t> out = {0x0A, 5, 1, 8};
    appendWord(out, 0);
    appendWord(out, 0);
    // The header holds the last column and row, not the size, hence the minus one.
    appendWord(out, image.width - 1);
    appendWord(out, image.height - 1);
    appendWord(out, 72);
    appendWord(out, 72);
    // The header has fixed positions: the number of planes at byte 65, the bytes per line at 66,
    // and the pixel data at 128. The resizes fill the gaps with zeros.
    out.resize(65, 0);
    out.push_back(1);
    appendWord(out, bytesPerLine);
    appendWord(out, 1);
    out.resize(128, 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < bytesPerLine;) {
            // With an odd width, x reaches image.width once per row and yields the padding byte.
            const uint8_t value = x < image.width ? indices[static_cast<size_t>(y) * image.width + x] : 0;
            int run = 1;
            // A count shares its byte with two flag bits, so it ends at 63. Stopping at
            // image.width keeps the lookup inside the row and leaves the padding byte out of the
            // run.
            while (x + run < image.width && run < 63 &&
                   indices[static_cast<size_t>(y) * image.width + x + run] == value)
                ++run;
            // A byte of 0xC0 or more reads as a count, so such an index needs a count even when it
            // stands alone: index 200 becomes C1 C8. Five pixels of index 3 become C5 03, and a
            // single one just 03.
            if (run > 1 || value >= 0xC0) out.push_back(static_cast<uint8_t>(0xC0 | run));
            out.push_back(value);
            x += run;
        }
    // Readers look for this mark 769 bytes before the end, so the palette takes its full 768 bytes
    // even when few colours are used.
    out.push_back(0x0C);
    std::vector<uint8_t> palette(768, 0);
    for (auto [rgb, index] : colours) {
        palette[index * 3] = static_cast<uint8_t>(rgb >> 16);
        palette[index * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
        palette[index * 3 + 2] = static_cast<uint8_t>(rgb);
    }
    out.insert(out.end(), palette.begin(), palette.end());
    return out;
}

// Expects bits to be 8 or 4. The rows are packed first, because the headers written afterwards
// state their size; the palette goes between the two.
std::vector<uint8_t> encodeBmpRle(const Image& image, int bits) {
    const size_t colourLimit = size_t{1} << bits;
    std::map<uint32_t, uint8_t> colours;
    std::vector<uint8_t> indices;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        const uint32_t rgb = image.pixels[i] << 16 | image.pixels[i + 1] << 8 | image.pixels[i + 2];
        auto [it, added] = colours.try_emplace(rgb, static_cast<uint8_t>(colours.size()));
        if (added && colours.size() > colourLimit) throw std::invalid_argument("too many colours for the BMP");
        indices.push_back(it->second);
    }
    auto at = [&](int x, int y) { return indices[static_cast<size_t>(y) * image.width + x]; };
    std::vector<uint8_t> data;
    for (int y = image.height - 1; y >= 0; --y) {   // the bottom row first
        // Each step writes either a run, as a count and its colour, or an escape with literal
        // pixels, and moves x past what it wrote.
        for (int x = 0; x < image.width;) {
            // A run: one colour in RLE8; in RLE4 two alternating ones.
            int run = 1;
            while (x + run < image.width && run < 255 && at(x + run, y) == at(x + (bits == 4 ? run % 2 : 0), y)) ++run;
            // A shorter run is still taken when it reaches the end of the row, as there is nothing
            // left to join it to a literal.
            if (run >= 3 || x + run == image.width) {
                data.push_back(static_cast<uint8_t>(run));
                // In RLE4 the byte holds the two alternating colours, the first in the high half:
                // 5 2 5 2 5 becomes 05 52. A run of one may sit in the last column, where reading
                // x + 1 would leave the row.
                data.push_back(bits == 8 ? at(x, y)
                                         : static_cast<uint8_t>(at(x, y) << 4 | (run > 1 ? at(x + 1, y) : 0)));
                x += run;
                continue;
            }
            // A literal stretch: up to the next run of three, at least three long.
            int count = 0;
            // The first three pixels are taken unchecked, as a literal needs that many. The RLE8
            // row 1 2 3 4 4 4 4 stops at count 3, where three equal pixels start, and so becomes a
            // literal of three and a run of four.
            while (x + count < image.width && count < 255 &&
                   (count < 3 || !(x + count + 2 < image.width && at(x + count, y) == at(x + count + 1, y) &&
                                   at(x + count, y) == at(x + count + 2, y))))
                ++count;
            // A zero followed by 0, 1 or 2 means end of line, end of picture or a jump, so these
            // counts cannot introduce a literal.
            if (count < 3) {   // too short for a literal: runs of one
                for (int i = 0; i < count; ++i) {
                    data.push_back(1);
                    data.push_back(bits == 8 ? at(x + i, y) : static_cast<uint8_t>(at(x + i, y) << 4));
                }
                x += count;
                continue;
            }
            data.push_back(0);
            // The count is in pixels, not bytes: in RLE4 five pixels fill three bytes.
            data.push_back(static_cast<uint8_t>(count));
            const size_t start = data.size();
            for (int i = 0; i < count; ++i) {
                if (bits == 8)
                    data.push_back(at(x + i, y));
                else if (i % 2 == 0)
                    data.push_back(static_cast<uint8_t>(at(x + i, y) << 4));
                else
                    data.back() |= at(x + i, y);
            }
            // A literal has to fill an even number of bytes. The padding is not part of its count.
            if ((data.size() - start) % 2) data.push_back(0);
            x += count;
        }
        data.insert(data.end(), {0, 0});   // end of the line
    }
    // Turns the final pair 0 0 into 0 1. It needs at least one row, or data would be empty.
    data.back() = 1;   // the last line's end is the picture's
    std::vector<uint8_t> out = {'B', 'M'};
    // The palette is written at full size, so the pixel data starts at 1078 for RLE8 and at 118
    // for RLE4, however many colours there are.
    const uint32_t paletteBytes = static_cast<uint32_t>(colourLimit * 4), offset = 14 + 40 + paletteBytes;
    appendLong(out, static_cast<uint32_t>(offset + data.size()));
    appendLong(out, 0);
    appendLong(out, offset);
    appendLong(out, 40);
    appendLong(out, static_cast<uint32_t>(image.width));
    // A positive height means that the bottom row comes first, which matches the row loop above.
    appendLong(out, static_cast<uint32_t>(image.height));
    appendWord(out, 1);
    appendWord(out, static_cast<unsigned>(bits));
    // The compression field: 1 stands for RLE8, 2 for RLE4.
    appendLong(out, bits == 8 ? 1 : 2);
    appendLong(out, static_cast<uint32_t>(data.size()));
    appendLong(out, 2835);
    appendLong(out, 2835);
    appendLong(out, static_cast<uint32_t>(colours.size()));
    appendLong(out, 0);
    std::vector<uint8_t> palette(paletteBytes, 0);
    for (auto [rgb, index] : colours) {
        // BMP entries run blue, green, red and a zero byte, where the PCX palette starts with red.
        palette[index * 4] = static_cast<uint8_t>(rgb);
        palette[index * 4 + 1] = static_cast<uint8_t>(rgb >> 8);
        palette[index * 4 + 2] = static_cast<uint8_t>(rgb >> 16);
    }
    out.insert(out.end(), palette.begin(), palette.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Builds the TIFF block first, since the segment length depends on it, then wraps it and puts it
// right behind the start marker. The JPEG must have at least those two bytes.
std::vector<uint8_t> withExifOrientation(const std::vector<uint8_t>& jpeg, int orientation, bool bigEndian) {
    std::vector<uint8_t> tiff;
    auto put16 = [&](unsigned v) {
        if (bigEndian)
            tiff.insert(tiff.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        else
            tiff.insert(tiff.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    };
    auto put32 = [&](uint32_t v) {
        if (bigEndian) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        } else {
            put16(v & 0xFFFF);
            put16(v >> 16);
        }
    };
    tiff.insert(tiff.end(),
                bigEndian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
    put16(42);
    // The offset of the first directory counts from the byte order mark, so 8 is the byte right
    // after this field.
    put32(8);
    put16(2);   // two entries: a resolution unit first, then the orientation
    // An entry is tag, type 3 for a 16-bit number, count and a four-byte value field. The number
    // fills the first two bytes of that field in both byte orders, hence two put16 calls and not
    // one put32.
    put16(0x0128), put16(3), put32(1), put16(2), put16(0);
    put16(0x0112), put16(3), put32(1), put16(static_cast<unsigned>(orientation)), put16(0);
    put32(0);
    std::vector<uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // The length counts its own two bytes but not the marker. With 38 bytes of TIFF the segment
    // has 48, so 46 is stored.
    segment[2] = static_cast<uint8_t>((segment.size() - 2) >> 8);
    segment[3] = static_cast<uint8_t>(segment.size() - 2);
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);   // the start marker
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Compresses the zeros in slices of 1 MiB, so building the file takes memory for the packed data
// and not for inflatedBytes. Width and height go into the header as given, with no check against
// that amount.
std::vector<uint8_t> pngBomb(uint32_t width, uint32_t height, uint64_t inflatedBytes) {
    auto chunk = [&](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
        // The length covers the body alone, while the checksum covers type and body; that is why
        // the two are joined in typed.
        appendBig32(out, static_cast<uint32_t>(body.size()));
        std::vector<uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        out.insert(out.end(), typed.begin(), typed.end());
        appendBig32(out, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    };
    std::vector<uint8_t> header;
    appendBig32(header, width);
    appendBig32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflateInit");
    const std::vector<uint8_t> zeros(1 << 20, 0);
    std::vector<uint8_t> data, buffer(1 << 16);
    // Has no condition here, so that a total of zero bytes still makes one pass and finishes the
    // stream.
    for (uint64_t left = inflatedBytes;;) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        left -= take;
        z.next_in = const_cast<Bytef*>(zeros.data());
        z.avail_in = static_cast<uInt>(take);
        // The finish goes with the last slice: 2.5 MiB is fed as 1, 1 and 0.5 MiB, the third with
        // Z_FINISH.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&z, flush);
            // A full buffer may mean that more output is waiting, so deflate is called again until
            // it leaves room, and on the last slice until it reports the end of the stream.
            data.insert(data.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", data);
    chunk(out, "IEND", {});
    return out;
}

// A PNG signature and header chunk that claims width x height, and no pixels.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R'};
    appendBig32(chunk, width);
    appendBig32(chunk, height);
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});   // 8-bit RGBA, no interlace
    // 13 is the body's length, two sizes and five single bytes; the type is not counted. The
    // checksum below is correct, so the claimed size is the one thing at odds with the file.
    appendBig32(out, 13);
    out.insert(out.end(), chunk.begin(), chunk.end());
    appendBig32(out, static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    return out;
}

// A JPEG whose Huffman table claims 16 x 255 codes; behind fill bytes, the
// start marker counts as well.
std::vector<uint8_t> jpegOverfullTable(int fill) {
    // Everything starts as 255, so the 16 code counts need no writing. The length 19 covers
    // itself, the table number and these counts, leaving no room for the 4080 symbols they
    // announce.
    std::vector<uint8_t> out(7 + 16 + 2, 255);
    const uint8_t start[] = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 19, 0x00};
    std::copy(std::begin(start), std::end(start), out.begin());
    out[out.size() - 1] = 0xD9;
    // The fill bytes go in front of the start marker, so with fill = 3 the file begins FF FF FF FF
    // D8.
    out.insert(out.begin(), fill, 0xFF);
    return out;
}

// A good PNG header, then a chunk that claims a gigabyte the file does not hold.
std::vector<uint8_t> pngChunkPastTheEnd() {
    std::vector<uint8_t> out = pngHeaderOnly(5, 4);
    appendBig32(out, 1u << 30);
    out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C, 0, 0});
    return out;
}

// A 70-byte BMP whose header says 2000 x 20000 in 24-bit colour.
std::vector<uint8_t> bmpHeaderOnly() {
    std::vector<uint8_t> out = {'B', 'M'};
    // 70 is 54 bytes of headers and 16 of pixels, against the 120,000,000 that 20000 rows of 6000
    // bytes would take.
    appendLittle(out, 70, 4);
    appendLittle(out, 0, 4);
    appendLittle(out, 54, 4);
    appendLittle(out, 40, 4);
    appendLittle(out, 2000, 4);
    appendLittle(out, 20000, 4);
    appendLittle(out, 1, 2);
    appendLittle(out, 24, 2);
    out.resize(70, 0);
    return out;
}

// An RLE8 BMP of 20000 x 2000 whose data ends after ten lines.
std::vector<uint8_t> rleBmpCut() {
    // Starts from a valid small file, so what is not patched below stays well formed. Bytes 18 and
    // 22 are where encodeBmpRle puts width and height.
    std::vector<uint8_t> out = encodeBmpRle(greyGradient(16, 2), 8);
    for (int at : {18, 22}) std::fill(out.begin() + at, out.begin() + at + 4, 0);
    out[18] = 0x20, out[19] = 0x4E;   // 20000
    out[22] = 0xD0, out[23] = 0x07;   // 2000
    // Keeps the headers and the full palette and drops the packed rows. The ten pairs that follow
    // are ends of line, with no end of the picture after them.
    out.resize(14 + 40 + 256 * 4);
    for (int i = 0; i < 10; ++i) out.insert(out.end(), {0, 0});
    return out;
}

// A 35-byte GIF whose only frame says 20000 x 2000 and holds one code.
std::vector<uint8_t> gifFrameHeaderOnly() {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    appendLittle(out, 20000, 2);
    appendLittle(out, 2000, 2);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});   // two colours
    out.push_back(0x2C);
    appendLittle(out, 0, 4);
    appendLittle(out, 20000, 2);
    appendLittle(out, 2000, 2);
    // No frame flags, a minimum code size of 2, a block of two bytes, its terminator and the
    // trailer. Read in three bits from the low end, 4C 01 is 4, 1, 5: clear, one pixel code, end.
    out.insert(out.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    out.resize(35, 0x3B);
    return out;
}

// A JPEG of a 6000 x 4000 frame header and no scan.
std::vector<uint8_t> jpegNoScan() {
    // The frame header puts the height first: 0F A0 is 4000 and 17 70 is 6000. Its length 17 is 8
    // plus 3 for each of the three components.
    return {0xFF, 0xD8, 0xFF, 0xC0, 0,    17, 8, 0x0F, 0xA0, 0x17, 0x70, 3,
            1,    0x11, 0,    2,    0x11, 0,  3, 0x11, 0,    0xFF, 0xD9};
}

// A PCX header of 20000 x 2000 in 24-bit colour, and a few bytes.
std::vector<uint8_t> pcxHeaderOnly() {
    std::vector<uint8_t> out = {0x0A, 5, 1, 8};
    appendLittle(out, 0, 4);
    appendLittle(out, 19999, 2);
    appendLittle(out, 1999, 2);
    out.resize(65, 0);
    out.push_back(3);
    appendLittle(out, 20000, 2);
    // Fills the rest of the header as well as 64 bytes of data. As data, C1 C1 reads as a run of
    // one, so these bytes decode to very little.
    out.resize(128 + 64, 0xC1);
    return out;
}

// A WebP whose extended header says a canvas of 10000 x 10000.
std::vector<uint8_t> webpLyingCanvas() {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
    appendLittle(out, 10, 4);
    appendLittle(out, 0, 4);
    // The canvas fields hold the size minus one, in three bytes.
    appendLittle(out, 9999, 3);
    appendLittle(out, 9999, 3);
    // The RIFF size counts what follows its own field, 22 of the 30 bytes, and is filled in once
    // the length is known.
    const uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return out;
}

// Steps from marker to marker by the length fields, so the JPEG must be well formed: the lengths
// are not checked against the file's size. The end marker goes into no segment, which is why
// jpegOf adds one.
std::vector<std::vector<uint8_t>> jpegSegments(const std::vector<uint8_t>& j) {
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 2; at + 4 <= j.size() && j[at + 1] != 0xD9;) {
        // The length includes its own two bytes but not the marker, hence the extra 2.
        size_t end = at + 2 + (size_t{j[at + 2]} << 8 | j[at + 3]);
        // The length of a scan covers its header alone, so the end of its data has to be searched
        // for. FF 00 is a data byte of FF and FF D0 to FF D7 are restarts; neither ends the scan.
        if (j[at + 1] == 0xDA)   // the coded data, up to a marker that is not a restart
            while (end + 1 < j.size() &&
                   !(j[end] == 0xFF && j[end + 1] != 0 && !(j[end + 1] >= 0xD0 && j[end + 1] <= 0xD7)))
                ++end;
        out.emplace_back(j.begin() + static_cast<std::ptrdiff_t>(at), j.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
    }
    return out;
}

namespace {

std::vector<uint8_t> jpegOf(const std::vector<std::vector<uint8_t>>& segments) {
    std::vector<uint8_t> out = {0xFF, 0xD8};
    for (const auto& s : segments) out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

}   // namespace

// Takes the last segment for the last scan, so nothing but the end marker may follow that scan,
// and there must be at least one segment.
std::vector<uint8_t> jpegLastScanRepeated(const std::vector<uint8_t>& jpeg, int times) {
    std::vector<std::vector<uint8_t>> segments = jpegSegments(jpeg);
    const std::vector<uint8_t> last = segments.back();
    segments.insert(segments.end(), static_cast<size_t>(times), last);
    return jpegOf(segments);
}

// Works on its own copy and patches the first frame header of type C0 to C2. That header comes
// before the first scan, so the walk by lengths stops before it reaches coded data.
std::vector<uint8_t> jpegClaiming(std::vector<uint8_t> jpeg, int width, int height) {
    for (size_t at = 2; at + 9 <= jpeg.size(); at += 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]))
        if (jpeg[at + 1] >= 0xC0 && jpeg[at + 1] <= 0xC2) {
            jpeg[at + 5] = static_cast<uint8_t>(height >> 8), jpeg[at + 6] = static_cast<uint8_t>(height);
            jpeg[at + 7] = static_cast<uint8_t>(width >> 8), jpeg[at + 8] = static_cast<uint8_t>(width);
            break;
        }
    return jpeg;
}

// The fraction must lie between 0 and 1. With the end marker added, the file's last bytes no
// longer show that it was cut.
std::vector<uint8_t> jpegCutWithEnd(const std::vector<uint8_t>& jpeg, double fraction) {
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * fraction));
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

std::vector<uint8_t> jpegWithStrayBytes(const std::vector<uint8_t>& jpeg, int count) {
    std::vector<std::vector<uint8_t>> segments = jpegSegments(jpeg);
    for (auto& s : segments)
        if (s[1] == 0xDB) {
            // Put in front of the marker, the bytes land between two segments, where a reader
            // expects FF.
            s.insert(s.begin(), static_cast<size_t>(count), 0x20);
            break;
        }
    return jpegOf(segments);
}

// Writes a frame and 200 scans: 11 for the DC values and 63 for each of the three components.
// There are no tables and no coded data.
std::vector<uint8_t> jpegManyScans(int width, int height) {
    std::vector<std::vector<uint8_t>> segments;
    segments.push_back({0xFF, 0xC2, 0, 17, 8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                        static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 3, 1, 0x11, 0, 2, 0x11, 0, 3,
                        0x11, 0});
    auto scan = [&](std::vector<uint8_t> components, int ss, int se, int ah, int al) {
        // The length is 6 plus 2 per component: 12 for the joint scans, 8 for the single ones.
        std::vector<uint8_t> s = {0xFF, 0xDA, 0, static_cast<uint8_t>(6 + 2 * components.size()),
                                  static_cast<uint8_t>(components.size())};
        for (uint8_t c : components) s.insert(s.end(), {c, 0});
        s.insert(s.end(), {static_cast<uint8_t>(ss), static_cast<uint8_t>(se), static_cast<uint8_t>(ah << 4 | al)});
        segments.push_back(s);
    };
    // The first scan brings the DC values down to bit 10 with ah 0; each later one refines by a
    // bit, so its ah is the previous al. At al = 9 the packed byte is A9.
    for (int al = 10; al >= 0; --al) scan({1, 2, 3}, 0, 0, al == 10 ? 0 : al + 1, al);
    // In a progressive JPEG an AC scan may hold just one component, so these go one by one, a
    // single coefficient at a time.
    for (uint8_t c = 1; c <= 3; ++c)
        for (int k = 1; k <= 63; ++k) scan({c}, k, k, 0, 0);
    return jpegOf(segments);
}

// One block of 12-bit grey: a DC difference of category 0 and an end of
// block, each coded by a table of one one-bit code.
std::vector<uint8_t> jpeg12Bit() {
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    // Quantisation steps of 1 leave the coefficients as they are.
    out.insert(out.end(), 64, 1);
    out.insert(out.end(), {0xFF, 0xC1, 0, 11, 12, 0, 8, 0, 8, 1, 1, 0x11, 0});
    // The high half of the table number is its class: 0x00 is DC table 0 and 0x10 is AC table 0.
    for (uint8_t table : {0x00, 0x10}) {
        out.insert(out.end(), {0xFF, 0xC4, 0, 20, table, 1});
        out.insert(out.end(), 15, 0);
        out.push_back(0);   // the one symbol: category 0, or the end of block
    }
    out.insert(out.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0});
    out.insert(out.end(), {0x3F, 0xFF, 0xD9});   // 0, 0, then ones to the byte's end
    return out;
}

std::vector<uint8_t> withPngComment(const std::vector<uint8_t>& png, size_t bytes) {
    std::vector<uint8_t> chunk = {'t', 'E', 'X', 't', 'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    // The size is set so that the chunk's body is exactly `bytes` long, keyword and its zero
    // included; fewer than 8 would cut into them.
    chunk.resize(4 + bytes, 'x');
    // The end chunk has no body, just length, type and checksum of four bytes each. The PNG must
    // therefore end right after it.
    std::vector<uint8_t> out(png.begin(), png.end() - 12);   // all but the end chunk
    appendBig32(out, static_cast<uint32_t>(chunk.size() - 4));
    out.insert(out.end(), chunk.begin(), chunk.end());
    appendBig32(out, static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
    out.insert(out.end(), png.end() - 12, png.end());
    return out;
}

}   // namespace maketest
