// A JPEG checked before any decoder sees it: its markers walked, its frame
// and scans read, the work its scans ask bounded, and its Huffman-coded data
// walked through every block, so that a file cut short (with an end marker
// after the cut or not) or one whose frame claims more blocks than its data
// holds is refused rather than decoded into zeros.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/error.h"
#include "maker/readers.h"

namespace maker {

namespace {

struct Component {
    unsigned id = 0, h = 1, v = 1;
    int64_t blocksX = 0, blocksY = 0;   // its blocks, without the MCUs' padding
    int64_t paddedX = 0;                // blocks a row, padded to whole MCUs
    // Progressive JPEGs: the bits each coefficient still lacks (-1 until its
    // first scan), and which coefficients of each block are not zero.
    std::array<int, 64> bitsLeft;
    std::vector<uint64_t> nonzero;
};

struct Frame {
    unsigned type = 0;   // the SOF marker's low nibble
    unsigned precision = 8;
    int64_t width = 0, height = 0;
    std::vector<Component> components;   // 1, 3 or 4 (readFrame)
    unsigned hMax = 1, vMax = 1;
    int64_t mcusX = 0, mcusY = 0;
    bool progressive() const { return type == 2 || type == 6 || type == 10 || type == 14; }
    bool arithmetic() const { return type >= 8; }
};

struct Scan {
    size_t dataBegin = 0, dataEnd = 0;   // its coded data, up to the next marker but a restart
    std::vector<unsigned> components;    // indexes into the frame's
    std::array<unsigned, 4> dcTable{}, acTable{};
    unsigned ss = 0, se = 63, ah = 0, al = 0;
};

// A Huffman table for decoding: a 9-bit look-up, then code lengths 10 to 16
// by their canonical ranges.
struct HuffmanTable {
    bool defined = false;
    std::array<uint8_t, 17> counts{};
    std::array<uint8_t, 256> symbols{};
    std::array<uint16_t, 512> fast{};    // symbol << 4 | length, 0 where longer than 9 bits
    std::array<int32_t, 18> maxCode{};   // the largest code of each length, -1 for none
    std::array<int32_t, 17> firstIndex{};
    std::array<int32_t, 17> firstCode{};

    void build() {
        std::fill(fast.begin(), fast.end(), 0);
        int32_t code = 0, index = 0;
        for (int length = 1; length <= 16; ++length) {
            firstIndex[length] = index;
            firstCode[length] = code;
            for (unsigned i = 0; i < counts[length]; ++i, ++code, ++index) {
                if (length <= 9) {
                    const int32_t from = code << (9 - length), to = (code + 1) << (9 - length);
                    for (int32_t f = from; f < to && f < 512; ++f)
                        fast[f] = static_cast<uint16_t>(symbols[index & 255] << 4 | length);
                }
            }
            maxCode[length] = counts[length] ? code - 1 : -1;
            code <<= 1;
        }
        maxCode[17] = INT32_MAX;
    }
};

// The coded data of a scan, bit by bit: stuffed bytes taken as FF, and the
// end of the data (a marker) read as zeros, counted as missing.
class BitReader {
public:
    BitReader(ByteView f, size_t begin, size_t end) : f_(f), at_(begin), end_(end) {}

    // The next 16 bits, without taking them.
    uint32_t peek16() {
        fill(16);
        return static_cast<uint32_t>(buffer_ >> (count_ - 16)) & 0xFFFF;
    }
    void skip(unsigned n) {
        fill(n);
        count_ -= n;
    }
    uint32_t bits(unsigned n) {
        if (n == 0) return 0;
        fill(n);
        count_ -= n;
        return static_cast<uint32_t>(buffer_ >> count_) & ((1u << n) - 1);
    }
    // Bits taken past the end of the data.
    int64_t missing() const { return missing_ > count_ ? missing_ - count_ : 0; }
    // At a restart: the rest of the byte dropped, the marker passed. False
    // when the data holds no restart marker here.
    bool restart() {
        count_ = 0;
        missing_ = 0;
        while (at_ + 1 < end_ && !(f_[at_] == 0xFF && f_[at_ + 1] >= 0xD0 && f_[at_ + 1] <= 0xD7)) ++at_;
        if (at_ + 1 >= end_) return false;
        at_ += 2;
        return true;
    }

private:
    void fill(unsigned n) {
        if (count_ < static_cast<int64_t>(n)) refill(n);
    }

    // As many whole bytes as the buffer holds, then zeros where the data
    // ends before `n` bits.
    void refill(unsigned n) {
        while (count_ <= 56 && at_ < end_) {
            uint32_t byte = f_[at_];
            if (byte == 0xFF) {
                if (at_ + 1 < end_ && f_[at_ + 1] != 0x00) break;   // a marker
                at_ += 2;                                           // FF 00 stands for FF
            } else {
                ++at_;
            }
            buffer_ = buffer_ << 8 | byte;
            count_ += 8;
        }
        while (count_ < static_cast<int64_t>(n)) {   // at a marker, or the end of the data
            buffer_ <<= 8;
            count_ += 8;
            missing_ += 8;
        }
    }

    ByteView f_;
    size_t at_, end_;
    uint64_t buffer_ = 0;
    int64_t count_ = 0;     // bits in the buffer
    int64_t missing_ = 0;   // zeros put in the buffer past the end
};

// A symbol of `table`, or -1 for a code it lacks.
int decodeSymbol(BitReader& bits, const HuffmanTable& table, int64_t& steps) {
    ++steps;
    const uint32_t peeked = bits.peek16();
    const uint16_t fast = table.fast[peeked >> 7];
    if (fast) {
        bits.skip(fast & 15);
        return fast >> 4;
    }
    for (int length = 10; length <= 16; ++length) {
        const int32_t code = static_cast<int32_t>(peeked >> (16 - length));
        if (code <= table.maxCode[length]) {
            bits.skip(static_cast<unsigned>(length));
            return table.symbols[(table.firstIndex[length] + code - table.firstCode[length]) & 255];
        }
    }
    return -1;
}

// Ways a walk through coded data ends.
enum class Walked { whole, cut, badCode, tooMuchWork };

// One scan's coded data walked block by block; `row` the picture's row
// where it stopped short.
class ScanWalker {
public:
    // `steps` counts the decoding steps of every scan walked.
    ScanWalker(ByteView f, Frame& frame, const Scan& scan, const std::array<HuffmanTable, 8>& tables,
               unsigned restartInterval, int64_t& steps)
        : frame_(frame),
          scan_(scan),
          tables_(tables),
          restartInterval_(restartInterval),
          bits_(f, scan.dataBegin, scan.dataEnd),
          steps_(steps) {}

    Walked walk(int64_t& row) {
        const bool single = scan_.components.size() == 1;
        const Component& first = frame_.components[scan_.components[0]];
        const int64_t mcusX = single ? first.blocksX : frame_.mcusX;
        const int64_t mcusY = single ? first.blocksY : frame_.mcusY;
        // A band's first bits end blocks in runs that need no bits of theirs.
        const bool runsSkip = frame_.progressive() && scan_.ss > 0 && scan_.ah == 0;
        for (int64_t my = 0, mcu = 0; my < mcusY; ++my) {
            for (int64_t mx = 0; mx < mcusX; ++mx, ++mcu) {
                if (restartInterval_ && mcu > 0 && mcu % restartInterval_ == 0) {
                    if (!bits_.restart()) return stopped(row, my, single, first);
                    eobRun_ = 0;
                }
                if (runsSkip && eobRun_ > 1) {
                    int64_t n = std::min(eobRun_, mcusX - mx);
                    if (restartInterval_) n = std::min(n, restartInterval_ - mcu % restartInterval_);
                    eobRun_ -= n;
                    steps_ += n;
                    mx += n - 1;
                    mcu += n - 1;
                    continue;
                }
                for (size_t i = 0; i < scan_.components.size(); ++i) {
                    Component& c = frame_.components[scan_.components[i]];
                    const unsigned bh = single ? 1 : c.h, bv = single ? 1 : c.v;
                    for (unsigned y = 0; y < bv; ++y)
                        for (unsigned x = 0; x < bh; ++x) {
                            const int64_t bx = single ? mx : mx * c.h + x, by = single ? my : my * c.v + y;
                            if (!block(i, c, by * c.paddedX + bx)) return Walked::badCode;
                        }
                }
                if (bits_.missing() > 8) return stopped(row, my, single, first);
                if (steps_ > maxJpegSteps) return Walked::tooMuchWork;
            }
        }
        return Walked::whole;
    }

private:
    Walked stopped(int64_t& row, int64_t mcuRow, bool single, const Component& c) const {
        row = single ? mcuRow * 8 * frame_.vMax / c.v : mcuRow * 8 * frame_.vMax;
        row = std::min(row, frame_.height);
        return Walked::cut;
    }

    const HuffmanTable& dc(size_t i) const { return tables_[scan_.dcTable[i]]; }
    const HuffmanTable& ac(size_t i) const { return tables_[4 + scan_.acTable[i]]; }

    bool block(size_t i, Component& c, int64_t index) {
        ++steps_;
        // A sequential block is a progressive one's first DC and AC bits
        // together, with no runs of blocks ended and no state to keep.
        const bool sequential = !frame_.progressive();
        if (sequential || scan_.ss == 0) {   // DC: its difference, or one bit of refinement
            if (sequential || scan_.ah == 0) {
                const int s = decodeSymbol(bits_, dc(i), steps_);
                if (s < 0) return false;
                bits_.skip(static_cast<unsigned>(s & 15));
            } else {
                bits_.skip(1);
            }
            if (!sequential) return true;
        }
        uint64_t unused = 0;
        uint64_t& nonzero = sequential ? unused : c.nonzero[static_cast<size_t>(index)];
        const auto mark = [&](int k) { nonzero |= uint64_t{1} << std::min(k, 63); };
        const auto isNonzero = [&](int k) { return nonzero >> k & 1; };
        int k = sequential ? 1 : static_cast<int>(scan_.ss);
        const int se = sequential ? 63 : static_cast<int>(scan_.se);
        if (sequential || scan_.ah == 0) {   // the first bits of a band
            if (eobRun_ > 0) {
                --eobRun_;
                return true;
            }
            for (; k <= se; ++k) {
                const int rs = decodeSymbol(bits_, ac(i), steps_);
                if (rs < 0) return false;
                const int r = rs >> 4, s = rs & 15;
                if (s) {
                    k += r;
                    bits_.skip(static_cast<unsigned>(s));
                    mark(k);
                } else if (r == 15) {
                    k += 15;
                } else {
                    if (!sequential) eobRun_ = (int64_t{1} << r) + bits_.bits(static_cast<unsigned>(r)) - 1;
                    break;
                }
            }
            return true;
        }
        // A refinement: a bit for each coefficient already begun, and new
        // ones of magnitude one between them.
        if (eobRun_ == 0) {
            for (; k <= se; ++k) {
                const int rs = decodeSymbol(bits_, ac(i), steps_);
                if (rs < 0) return false;
                int r = rs >> 4;
                const int s = rs & 15;
                if (s) {
                    bits_.skip(1);
                } else if (r != 15) {
                    eobRun_ = (int64_t{1} << r) + bits_.bits(static_cast<unsigned>(r));
                    break;
                }
                for (; k <= se; ++k) {
                    if (isNonzero(k)) {
                        bits_.skip(1);
                        ++steps_;
                    } else if (--r < 0) {
                        break;
                    }
                }
                if (s) mark(k);
            }
        }
        if (eobRun_ > 0) {   // a bit for each coefficient begun from k to the band's end
            if (k <= se) {
                const uint64_t band =
                    (se == 63 ? ~uint64_t{0} : (uint64_t{1} << (se + 1)) - 1) & ~((uint64_t{1} << k) - 1);
                int count = std::popcount(nonzero & band);
                steps_ += count;
                for (; count > 0; count -= 32) bits_.skip(static_cast<unsigned>(std::min(count, 32)));
            }
            --eobRun_;
        }
        return true;
    }

    Frame& frame_;
    const Scan& scan_;
    const std::array<HuffmanTable, 8>& tables_;
    int64_t restartInterval_;
    BitReader bits_;
    int64_t& steps_;
    int64_t eobRun_ = 0;
};

void readFrame(ByteView f, size_t at, size_t length, unsigned type, Frame& frame) {
    frame.type = type;
    frame.precision = f[at];
    frame.height = big16(f, at + 1);
    frame.width = big16(f, at + 3);
    const unsigned count = f[at + 5];
    if (count == 0 || length < 8 + 3 * count)
        formats::refuse({"damaged JPEG: a frame header too short for its components"});
    if (count != 1 && count != 3 && count != 4)
        formats::refuse({"a JPEG of ", count, " colour components, which torpak-make does not read"});
    for (unsigned i = 0; i < count; ++i) {
        Component c;
        c.id = f[at + 6 + 3 * i];
        c.h = f[at + 7 + 3 * i] >> 4;
        c.v = f[at + 7 + 3 * i] & 15;
        if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
            formats::refuse({"damaged JPEG: a component sampled outside 1 to 4"});
        c.bitsLeft.fill(-1);
        frame.hMax = std::max(frame.hMax, c.h);
        frame.vMax = std::max(frame.vMax, c.v);
        frame.components.push_back(c);
    }
}

// The frame's blocks laid out, once its size is allowed.
void layOut(Frame& frame) {
    frame.mcusX = (frame.width + 8 * frame.hMax - 1) / (8 * frame.hMax);
    frame.mcusY = (frame.height + 8 * frame.vMax - 1) / (8 * frame.vMax);
    for (Component& c : frame.components) {
        c.blocksX = ((frame.width * c.h + frame.hMax - 1) / frame.hMax + 7) / 8;
        c.blocksY = ((frame.height * c.v + frame.vMax - 1) / frame.vMax + 7) / 8;
        c.paddedX = frame.mcusX * c.h;
    }
}

int64_t blocksOf(const Frame& frame, const Scan& scan) {
    if (scan.components.size() == 1) {
        const Component& c = frame.components[scan.components[0]];
        return c.blocksX * c.blocksY;
    }
    int64_t perMcu = 0;
    for (const unsigned i : scan.components) perMcu += frame.components[i].h * frame.components[i].v;
    return perMcu * frame.mcusX * frame.mcusY;
}

void readScan(ByteView f, size_t at, size_t length, Frame& frame, Scan& scan) {
    const unsigned count = f[at];
    if (count < 1 || count > 4 || length < 6 + 2 * count)
        formats::refuse({"damaged JPEG: a scan header too short for its components"});
    for (unsigned i = 0; i < count; ++i) {
        const unsigned id = f[at + 1 + 2 * i];
        const auto c = std::find_if(frame.components.begin(), frame.components.end(),
                                    [&](const Component& k) { return k.id == id; });
        if (c == frame.components.end()) formats::refuse({"damaged JPEG: a scan of a component its frame lacks"});
        scan.components.push_back(static_cast<unsigned>(c - frame.components.begin()));
        scan.dcTable[i] = f[at + 2 + 2 * i] >> 4 & 3;
        scan.acTable[i] = f[at + 2 + 2 * i] & 3;
    }
    scan.ss = f[at + 1 + 2 * count];
    scan.se = f[at + 2 + 2 * count];
    scan.ah = f[at + 3 + 2 * count] >> 4;
    scan.al = f[at + 3 + 2 * count] & 15;
    if (!frame.progressive()) return;
    if (scan.ss > scan.se || scan.se > 63 || (scan.ss == 0 && scan.se != 0) || (scan.ss > 0 && count != 1) ||
        scan.al > 13 || (scan.ah != 0 && scan.al + 1 != scan.ah))
        formats::refuse({"damaged JPEG: a progressive scan of bands or bits no JPEG has"});
}

// Whether a progressive scan brings some coefficient the next of its bits:
// the first ones of a coefficient not yet begun, or the one bit after those
// it has. Each coefficient of each component takes at most 14 scans so.
bool bringsBits(Frame& frame, const Scan& scan) {
    bool brings = false;
    for (const unsigned i : scan.components) {
        std::array<int, 64>& left = frame.components[i].bitsLeft;
        for (unsigned k = scan.ss; k <= scan.se; ++k) {
            const bool next = scan.ah == 0 ? left[k] < 0 : left[k] == static_cast<int>(scan.ah);
            if (next) {
                left[k] = static_cast<int>(scan.al);
                brings = true;
            }
        }
    }
    return brings;
}

// The scans read so far ask more than maxJpegSteps.
[[noreturn]] void tooMuchWork(size_t scans) {
    formats::refuse({"too much work: a JPEG whose first ", scans, scans == 1 ? " scan takes" : " scans take",
                     " more than ", Thousands(maxJpegSteps / 1'000'000),
                     " million steps of decoding (a step for each block of each scan, each code and each "
                     "bit of refinement)"});
}

}   // namespace

JpegLayout checkJpeg(ByteView f) {
    JpegLayout layout;
    Frame frame;
    bool frameSeen = false, exifSeen = false, inScanData = false;
    int64_t blocksCoded = 0;
    // The scan whose coded data the markers are in, and the tables and
    // restart interval that stand before it.
    Scan scan;
    size_t scans = 0;
    std::array<HuffmanTable, 8> tables;
    unsigned restartInterval = 0;
    int64_t steps = 0;
    // Each scan's coded data is walked where it ends; the first walk that
    // stops short is told once every marker is read, as is a progressive
    // frame too large to check.
    Walked walked = Walked::whole;
    size_t walkedScan = 0;
    int64_t walkedRow = 0;
    bool tooLargeToCheck = false;
    const auto walkScan = [&](size_t dataEnd) {
        inScanData = false;
        // An arithmetic-coded scan's data is walked by its decoder alone.
        if (frame.arithmetic() || walked != Walked::whole || tooLargeToCheck) return;
        scan.dataEnd = dataEnd;
        if (scans == 1 && frame.progressive()) {
            for (const Component& c : frame.components)
                tooLargeToCheck |= !formats::memoryFor(static_cast<size_t>(c.paddedX * frame.mcusY * c.v) * 8);
            if (tooLargeToCheck) return;
            for (Component& c : frame.components)
                c.nonzero.assign(static_cast<size_t>(c.paddedX * frame.mcusY * c.v), 0);
        }
        for (size_t i = 0; i < scan.components.size(); ++i) {
            const bool needsDc = !frame.progressive() || (scan.ss == 0 && scan.ah == 0);
            const bool needsAc = !frame.progressive() || scan.ss > 0;
            // A scan without its tables is left to the decoders (libjpeg-turbo
            // has the standard's own for it).
            if ((needsDc && !tables[scan.dcTable[i]].defined) || (needsAc && !tables[4 + scan.acTable[i]].defined)) {
                layout.standardTables = true;
                return;
            }
        }
        walked = ScanWalker(f, frame, scan, tables, restartInterval, steps).walk(walkedRow);
        walkedScan = scans;
    };
    size_t at = 0;   // stb_image takes fill bytes before the start marker too
    bool ended = false;
    while (at + 2 <= f.size()) {
        if (f[at] != 0xFF) {   // coded data, or a stray byte where a marker belongs
            if (!inScanData && at > 0) ++layout.strayBytes;
            ++at;
            continue;
        }
        const uint8_t marker = f[at + 1];
        if (marker == 0x00 || marker == 0xFF) {
            ++at;   // a stuffed byte or fill
            continue;
        }
        if (marker >= 0xD0 && marker <= 0xD7) {   // a restart, inside coded data
            at += 2;
            continue;
        }
        if (inScanData) walkScan(at);
        if (marker == 0x01 || marker == 0xD8) {   // no segment
            at += 2;
            continue;
        }
        if (marker == 0xD9) {
            ended = true;
            break;
        }
        if (at + 4 > f.size()) break;
        const size_t length = big16(f, at + 2);
        if (length < 2) formats::refuse({"damaged JPEG: a segment shorter than its length field"});
        const bool whole = at + 2 + length <= f.size();
        if (marker == 0xC4) {
            // As stb_image reads them: tables while the segment's length lasts,
            // each read whole even where it runs past the segment (zeros past
            // the file). The walk takes those that lie whole inside the segment.
            auto byte = [&](size_t i) { return i < f.size() ? f[i] : 0; };
            const size_t end = std::min(at + 2 + length, f.size());
            for (size_t t = at + 4, left = length - 2; left > 0;) {
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i) codes += byte(t + i);
                if (codes > 256) formats::refuse({"damaged JPEG: a Huffman table of ", codes, " codes, at most 256"});
                if (t + 17 + codes <= end) {
                    HuffmanTable& table = tables[(f[t] >> 4 ? 4 : 0) + (f[t] & 3)];
                    std::copy(f.begin() + static_cast<std::ptrdiff_t>(t + 1),
                              f.begin() + static_cast<std::ptrdiff_t>(t + 17), table.counts.begin() + 1);
                    std::copy(f.begin() + static_cast<std::ptrdiff_t>(t + 17),
                              f.begin() + static_cast<std::ptrdiff_t>(t + 17 + codes), table.symbols.begin());
                    table.defined = true;
                    table.build();
                }
                if (17 + codes >= left) break;
                left -= 17 + codes;
                t += 17 + codes;
            }
        } else if (marker == 0xDD) {
            if (length >= 4 && at + 6 <= f.size()) restartInterval = big16(f, at + 4);
        } else if (isFrameMarker(marker)) {
            if (frameSeen) formats::refuse({"damaged JPEG: a second frame header"});
            if (length < 8 || !whole) break;
            readFrame(f, at + 4, length, marker & 15, frame);
            frameSeen = true;
            layout.width = frame.width;
            layout.height = frame.height;
            checkSize(frame.width, frame.height);
            layOut(frame);
            layout.arithmetic = frame.arithmetic();
            const unsigned type = frame.type & 7;
            if (type == 3 || type == 7) formats::refuse({"a lossless JPEG, which torpak-make does not read"});
            if (type >= 5) formats::refuse({"a hierarchical JPEG, which torpak-make does not read"});
            if (frame.precision == 12)
                formats::refuse({"a 12-bit JPEG, which torpak-make does not read (it reads 8-bit ones)"});
            if (frame.precision != 8) formats::refuse({"damaged JPEG: samples of neither 8 nor 12 bits"});
        } else if (marker == 0xDE) {
            formats::refuse({"a hierarchical JPEG, which torpak-make does not read"});
        } else if (marker == 0xDA) {
            if (!frameSeen) formats::refuse({"damaged JPEG: a scan before its frame header"});
            if (!whole) break;
            scan = Scan{};
            readScan(f, at + 4, length, frame, scan);
            ++scans;
            if (frame.progressive() && !bringsBits(frame, scan))
                formats::refuse({"damaged JPEG: its scan ", scans, " brings no new bits (all given by earlier scans)"});
            blocksCoded += blocksOf(frame, scan);
            if (blocksCoded > maxJpegSteps) tooMuchWork(scans);
            scan.dataBegin = at + 2 + length;
            inScanData = true;
        } else if (marker == 0xE1 && !frameSeen && !exifSeen) {
            // The first APP1 that is EXIF holds the orientation; XMP and
            // other APP1 segments after it say nothing of it.
            const ByteView segment = f.subspan(at + 4, std::min(length - 2, f.size() - at - 4));
            if (isExif(segment)) {
                exifSeen = true;
                layout.orientation = tiffOrientation(segment);
            }
        }
        at = at + 2 + length;
    }
    if (inScanData) walkScan(std::min(at, f.size()));
    if (!frameSeen)
        formats::refuse({ended ? "damaged JPEG: no frame header" : "truncated JPEG: it ends before its frame header"});
    if (scans == 0) formats::refuse({"truncated JPEG: a frame header and no scan"});
    if (!ended && frame.arithmetic()) formats::refuse({"truncated JPEG: it ends inside its scan data"});
    if (tooLargeToCheck)
        formats::refuse({"too large to check: a progressive JPEG of ", Thousands(frame.width), " × ",
                         Thousands(frame.height), " pixels"});
    switch (walked) {
        case Walked::whole:
            break;
        case Walked::tooMuchWork:
            tooMuchWork(walkedScan);
        case Walked::cut:
            if (scans == 1)
                formats::refuse(
                    {"truncated JPEG: its data ends at row ", Thousands(walkedRow), " of ", Thousands(frame.height)});
            formats::refuse({"truncated JPEG: the data of its scan ", walkedScan, " of ", scans, " ends at row ",
                             Thousands(walkedRow), " of ", Thousands(frame.height)});
        case Walked::badCode:
            formats::refuse({"damaged JPEG: its scan ", walkedScan, " holds a code its Huffman tables lack"});
    }
    if (!ended) formats::refuse({"truncated JPEG: it ends after its scan data, without its end marker"});
    return layout;
}

}   // namespace maker
