/*
 * Builds JBIG2 streams for tests, segment by segment, while keeping the bitmap a decoder should
 * end up with. MqEncoder is the arithmetic coder, and the helpers in the unnamed namespaces code
 * integers, generic and refinement bitmaps, text strips and Huffman tables into it or into a
 * BitWriter. Each Jbig2Stream call appends one segment through Segment and, where that segment
 * paints the page, updates page_ through Draw. It also records in dictionary_, symbols_, patterns_
 * and last_ what later calls refer to. So a dictionary call comes before the text regions that use
 * its symbols, PatternDictionary before HalftoneRegion, and an intermediate region just before
 * RefineLast.
 */
#include "tests/support/jbig2_fixture.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace orvel::test {

namespace {

// One state of the probability table: qe is the amount taken off the interval A for the less
// probable symbol, next_mps and next_lps are the states a context moves to after coding each kind
// of symbol, and a nonzero swap flips the context's more probable value when the less probable one
// is coded.
struct QeState {
    std::uint16_t qe;
    std::uint8_t next_mps, next_lps, swap;
};

// The probability estimation table of the MQ coder.
constexpr std::array<QeState, 47> kStates{{
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
}};

// Big-endian four bytes, the form of every length, size and offset in the stream: 258 gives 00 00
// 01 02, and an int such as -16 passed in arrives as its two's-complement bit pattern.
std::string Be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

}  // namespace

// Codes one bit in context cx, whose state index and more probable value live in index_ and mps_;
// each caller sizes the encoder to hold its highest context. A is first cut by the state's qe,
// then the bit picks one of the two sub-intervals, the context moves on in the table, and
// Renormalise doubles A and C until A is 0x8000 or more.
void MqEncoder::Encode(std::size_t cx, int bit) {
    const QeState& s = kStates[index_[cx]];
    a_ -= s.qe;
    if (bit == mps_[cx]) {
        // A still at 0x8000 or more needs no renormalising, and the context keeps its state; only
        // C moves past the less probable sub-interval.
        if ((a_ & 0x8000) != 0) {
            c_ += s.qe;
            return;
        }
        // Conditional exchange: once the more probable share has shrunk below qe, the two
        // sub-intervals trade places so that symbol keeps the larger one.
        if (a_ < s.qe)
            a_ = s.qe;
        else
            c_ += s.qe;
        index_[cx] = s.next_mps;
    } else {
        // The mirror of the exchange above for the less probable symbol; either way A ends below
        // 0x8000, so the renormalising that follows always shifts at least once.
        if (a_ < s.qe)
            c_ += s.qe;
        else
            a_ = s.qe;
        if (s.swap)
            mps_[cx] = static_cast<std::uint8_t>(1 - mps_[cx]);
        index_[cx] = s.next_lps;
    }
    Renormalise();
}

// Doubles A and C until bit 15 of A is set, counting shifted bits in ct_ and handing a byte to
// ByteOut whenever the count runs down to zero; the do-while suits Encode, which calls it only
// with A below 0x8000.
void MqEncoder::Renormalise() {
    do {
        a_ <<= 1;
        c_ <<= 1;
        if (--ct_ == 0)
            ByteOut();
    } while ((a_ & 0x8000) == 0);
}

// Moves the next byte of C to out_. The last byte already written takes any carry from bit 27 of
// C; after a 0xFF byte only 7 bits go out and ct_ becomes 7 instead of 8.
void MqEncoder::ByteOut() {
    // A reference, read as unsigned so the comparisons with 0xFF hold whatever the sign of char,
    // and so the carry is added to that byte in place.
    auto& b = reinterpret_cast<unsigned char&>(out_.back());
    if (b == 0xFF) {
        out_ += static_cast<char>(c_ >> 20);
        c_ &= 0xFFFFF;
        ct_ = 7;
    } else if (c_ < 0x8000000) {
        out_ += static_cast<char>(c_ >> 19);
        c_ &= 0x7FFFF;
        ct_ = 8;
    } else {
        ++b;  // the carry
        // The carry made the last byte 0xFF: bit 27 is cleared, as the carry now sits in that
        // byte, and only 7 bits follow it.
        if (b == 0xFF) {
            c_ &= 0x7FFFFFF;
            out_ += static_cast<char>(c_ >> 20);
            c_ &= 0xFFFFF;
            ct_ = 7;
        } else {
            out_ += static_cast<char>(c_ >> 19);
            c_ &= 0x7FFFF;
            ct_ = 8;
        }
    }
}

// Resets A, C and the bit count, and starts out_ with a zero byte that ByteOut can carry into and
// Finish strips off. The contexts' states are kept, so a coder restarted between refinements goes
// on from the probabilities the earlier ones left.
void MqEncoder::Restart() {
    a_ = 0x8000;
    c_ = 0;
    ct_ = 12;
    out_ = std::string(1, '\0');
}

// Flushes C and terminates the data. C's low 16 bits are set to ones, stepping back by 0x8000 when
// that leaves the interval from C to C + A; two ByteOut calls push out what remains, and the data
// ends in 0xFF 0xAC. The leading zero byte from Restart is dropped. The coder is not reset, so
// coding more means calling Restart first.
std::string MqEncoder::Finish() {
    const std::uint32_t temp = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= temp)
        c_ -= 0x8000;
    c_ <<= ct_;
    ByteOut();
    c_ <<= ct_;
    ByteOut();
    // A last byte that is already 0xFF serves as the first of the two terminating bytes.
    if (static_cast<unsigned char>(out_.back()) != 0xFF)
        out_ += '\xFF';
    out_ += '\xAC';
    return out_.substr(1);
}

// Starts the stream with the page's segment: width and height, two zero words, a flags byte and
// two zero bytes, 19 bytes in all. page_ starts at the same size, and Draw keeps it as the
// expected decoded page.
Jbig2Stream::Jbig2Stream(int width, int height) : page_(width, height) {
    std::string info = Be32(width) + Be32(height) + Be32(0) + Be32(0);
    info += '\x02';           // flags: the page may hold refinements; white; OR
    info += std::string(2, '\0');  // not striped
    Segment(48, info);
}

// The 17 bytes that open each region segment written here: width, height, x and y as big-endian
// words, then the combination operator. A negative x or y goes out as its two's-complement word.
// Because width and height come first, ClaimSize can overwrite them.
std::string Jbig2Stream::RegionInfo(const Bilevel& region, int x, int y, int combination) {
    return Be32(region.width) + Be32(region.height) + Be32(x) + Be32(y) +
           static_cast<char>(combination);
}

// Codes a whole region with generic template 0 in one coder of 65536 contexts: each pixel's 16
// neighbours, in the order listed, become bits 0 to 15 of its context, so that order must match
// the decoder's. Pixels near the edges ask `at` for coordinates outside the bitmap. The body is
// one flags byte, the eight adaptive pixel bytes and the terminated arithmetic data.
std::string Jbig2Stream::GenericData(const Bilevel& region) {
    MqEncoder mq(1 << 16);
    for (int j = 0; j < region.height; ++j) {
        for (int i = 0; i < region.width; ++i) {
            // Template 0: two rows above, the pixels to the left, and the
            // adaptive pixels at (3, -1), (-3, -1), (2, -2), (-2, -2).
            const std::array<int, 16> context{
                region.at(i - 1, j),     region.at(i - 2, j),     region.at(i - 3, j),
                region.at(i - 4, j),     region.at(i + 2, j - 1), region.at(i + 1, j - 1),
                region.at(i, j - 1),     region.at(i - 1, j - 1), region.at(i - 2, j - 1),
                region.at(i + 1, j - 2), region.at(i, j - 2),     region.at(i - 1, j - 2),
                region.at(i + 3, j - 1), region.at(i - 3, j - 1), region.at(i + 2, j - 2),
                region.at(i - 2, j - 2)};
            std::size_t cx = 0;
            for (int k = 0; k < 16; ++k)
                cx |= static_cast<std::size_t>(context[k]) << k;
            mq.Encode(cx, region.at(i, j));
        }
    }
    std::string body(1, '\0');  // arithmetic, template 0, no typical prediction
    // The four (x, y) pairs match the adaptive pixels read as context bits 12 to 15.
    for (int at : {3, -1, -3, -1, 2, -2, -2, -2})
        body += static_cast<char>(at);
    return body + mq.Finish();
}

// Combines a region into page_ at (x, y) as a decoder would, so page_ stays the expected result.
// Any combination other than AND, XOR, XNOR and REPLACE falls to OR; XNOR of 1 and 0 gives 1 - 1 =
// 0.
void Jbig2Stream::Draw(const Bilevel& region, int x, int y, int combination) {
    for (int j = 0; j < region.height; ++j) {
        for (int i = 0; i < region.width; ++i) {
            // Pixels past the page's right or bottom edge are skipped.
            if (x + i >= page_.width || y + j >= page_.height)
                continue;
            const int page = page_.at(x + i, y + j), r = region.at(i, j);
            int v = page | r;
            switch (combination) {
                case kJbig2And: v = page & r; break;
                case kJbig2Xor: v = page ^ r; break;
                case kJbig2Xnor: v = 1 - (page ^ r); break;
                case kJbig2Replace: v = r; break;
                default: break;
            }
            page_.set(x + i, y + j, v);
        }
    }
}

// Writes the region segment and then paints it, so page_ follows the segments in order.
Jbig2Stream& Jbig2Stream::Generic(const Bilevel& region, int x, int y, int combination) {
    Segment(38, RegionInfo(region, x, y, combination) + GenericData(region));
    Draw(region, x, y, combination);
    return *this;
}

// Coded at (0, 0) with combination 0 and not drawn: the bitmap is only kept in last_ as the
// reference for the next RefineLast.
Jbig2Stream& Jbig2Stream::IntermediateGeneric(const Bilevel& region) {
    Segment(36, RegionInfo(region, 0, 0, 0) + GenericData(region));
    last_ = region;
    return *this;
}

std::string Jbig2Stream::RefinementData(const Bilevel& region,
                                        const std::function<int(int, int)>& ref,
                                        const RefineOptions& options) {
    const bool t0 = options.refinement_template == 0;
    const auto& at = options.at;
    MqEncoder mq(t0 ? (1 << 13) : (1 << 10));
    auto context = [&](int i, int j) {
        std::vector<int> bits;
        if (t0) {
            bits = {region.at(i - 1, j), region.at(i + 1, j - 1), region.at(i, j - 1),
                    region.at(i + at[0], j + at[1]), ref(i + 1, j + 1), ref(i, j + 1),
                    ref(i - 1, j + 1), ref(i + 1, j), ref(i, j), ref(i - 1, j),
                    ref(i + 1, j - 1), ref(i, j - 1), ref(i + at[2], j + at[3])};
        } else {
            bits = {region.at(i - 1, j), region.at(i + 1, j - 1), region.at(i, j - 1),
                    region.at(i - 1, j - 1), ref(i + 1, j + 1), ref(i, j + 1),
                    ref(i + 1, j), ref(i, j), ref(i - 1, j), ref(i, j - 1)};
        }
        // Bits go in at positions 0 upward in the order listed: 13 for template 0, within 8192
        // contexts, and 10 for template 1, within 1024.
        std::size_t cx = 0;
        for (std::size_t k = 0; k < bits.size(); ++k)
            cx |= static_cast<std::size_t>(bits[k]) << k;
        return cx;
    };
    // Typical prediction: a pixel whose reference neighbourhood is all one
    // colour takes that colour, in rows marked as following that rule.
    auto implicit = [&](int i, int j) {
        // Returns the centre's colour when all nine reference pixels of the 3x3 block agree, and
        // -1 otherwise.
        const int m = ref(i, j);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (ref(i + dx, j + dy) != m)
                    return -1;
        return m;
    };
    // The flag of the previous row, starting at 0. Each row's flag is coded as its change from
    // this one in one fixed context: rows typical, typical, not typical code 1, 0, 1.
    int ltp = 0;
    for (int j = 0; j < region.height; ++j) {
        if (options.typical_prediction) {
            int typical = 1;
            // A row is typical when no pixel with a uniform reference block differs from that
            // block's colour; the scan stops at the first that does.
            for (int i = 0; i < region.width && typical; ++i) {
                const int v = implicit(i, j);
                // v < 0 is a mixed block: such a pixel is coded anyway, so it cannot break the
                // rule.
                typical = v < 0 || v == region.at(i, j);
            }
            mq.Encode(t0 ? 0x100 : 0x40, typical ^ ltp);
            ltp = typical;
        }
        for (int i = 0; i < region.width; ++i) {
            // In a typical row a pixel with a uniform block is not coded; the decoder takes the
            // block's colour, which the row's flag has promised is right.
            if (ltp && implicit(i, j) >= 0)
                continue;
            mq.Encode(context(i, j), region.at(i, j));
        }
    }
    // Flags byte: bit 0 the template, bit 1 typical prediction. Every value of options.at follows,
    // only for template 0.
    std::string body(1, static_cast<char>((t0 ? 0 : 1) | (options.typical_prediction ? 2 : 0)));
    if (t0) {
        for (int v : at)
            body += static_cast<char>(v);
    }
    return body + mq.Finish();
}

Jbig2Stream& Jbig2Stream::Refine(const Bilevel& region, int x, int y, int refinement_template) {
    // Only the template is set; every other option keeps RefineOptions' defaults.
    return Refine(region, x, y, RefineOptions{.refinement_template = refinement_template});
}

// Refines the part of the page under the region in place. The reference reads page_ at (x + i, y +
// j) but is white wherever (i, j) lies outside the region's own width and height. RefinementData
// reads it through the lambda, so the coding must come before Draw changes page_; drawing first
// would code against the refined pixels.
Jbig2Stream& Jbig2Stream::Refine(const Bilevel& region, int x, int y, const RefineOptions& options) {
    // The reference is the part of the page under the region, white around it.
    auto ref = [&](int i, int j) {
        return (i < 0 || j < 0 || i >= region.width || j >= region.height) ? 0
                                                                            : page_.at(x + i, y + j);
    };
    // options.lossless picks between the two segment types; the data is the same either way.
    Segment(options.lossless ? 43 : 42,
            RegionInfo(region, x, y, options.combination) + RefinementData(region, ref, options));
    Draw(region, x, y, options.combination);
    return *this;
}

// Refines the bitmap in last_, from IntermediateGeneric or an earlier intermediate RefineLast,
// read at the same coordinates with no offset. It refers to segment next_ - 1, so it has to come
// straight after the segment that made last_. An intermediate result replaces last_ and leaves the
// page alone; otherwise it is drawn at (x, y).
Jbig2Stream& Jbig2Stream::RefineLast(const Bilevel& region, const RefineOptions& options,
                                     bool intermediate, int x, int y) {
    const Bilevel reference = last_;
    auto ref = [&](int i, int j) { return reference.at(i, j); };
    Segment(intermediate ? 40 : (options.lossless ? 43 : 42),
            RegionInfo(region, x, y, options.combination) + RefinementData(region, ref, options),
            next_ - 1);
    if (intermediate)
        last_ = region;
    else
        Draw(region, x, y, options.combination);
    return *this;
}

namespace {

// The integer coder of the arithmetic procedures (IADH, IADT, ...): 512 contexts from
// `base` in the segment's one MQ coder. nullopt codes OOB.
void EncodeInteger(MqEncoder& mq, std::size_t base, std::optional<int> value) {
    // prev is the context within the 512 and starts at 1; each bit is shifted in, and past 256
    // only the low 8 bits stay, with bit 8 set, so it stays in 1..511. Bits 1, 0, 1 from the start
    // use contexts 1, 3 and 6 and leave prev at 13.
    unsigned prev = 1;
    auto bit = [&](int b) {
        mq.Encode(base + prev, b);
        prev = prev < 256 ? (prev << 1 | b) : (((prev << 1 | b) & 511) | 256);
    };
    auto bits = [&](std::uint32_t v, int n) {
        for (int k = n - 1; k >= 0; --k)
            bit((v >> k) & 1);
    };
    if (!value) {
        bit(1);
        bits(0, 3);  // S 1, prefix 0, 2 bits of 0: minus zero
        return;
    }
    // Sign first, then a prefix picking the magnitude's class, then its offset from the class's
    // lowest value: 5 codes as sign 0, prefix 1 0 and 0001 in 4 bits, and -2 as sign 1, prefix 0
    // and 10.
    const int v = *value;
    bit(v < 0 ? 1 : 0);
    const std::uint32_t m = static_cast<std::uint32_t>(v < 0 ? -v : v);
    if (m <= 3) {
        bit(0), bits(m, 2);
    } else if (m <= 19) {
        bits(0b10, 2), bits(m - 4, 4);
    } else if (m <= 83) {
        bits(0b110, 3), bits(m - 20, 6);
    } else if (m <= 339) {
        bits(0b1110, 4), bits(m - 84, 8);
    } else if (m <= 4435) {
        bits(0b11110, 5), bits(m - 340, 12);
    } else {
        // Magnitudes from 4436 up take the 5-bit prefix of ones and a 32-bit offset.
        bits(0b11111, 5), bits(m - 4436, 32);
    }
}

// Template 0 with nominal adaptive pixels, contexts from `base`.
void EncodeGenericInto(MqEncoder& mq, std::size_t base, const Bilevel& region) {
    // The same template 0 contexts as GenericData, shifted by `base` so the generic coding can
    // share one coder with the integer coders; no header and no Finish, which the caller adds.
    for (int j = 0; j < region.height; ++j) {
        for (int i = 0; i < region.width; ++i) {
            const std::array<int, 16> context{
                region.at(i - 1, j),     region.at(i - 2, j),     region.at(i - 3, j),
                region.at(i - 4, j),     region.at(i + 2, j - 1), region.at(i + 1, j - 1),
                region.at(i, j - 1),     region.at(i - 1, j - 1), region.at(i - 2, j - 1),
                region.at(i + 1, j - 2), region.at(i, j - 2),     region.at(i - 1, j - 2),
                region.at(i + 3, j - 1), region.at(i - 3, j - 1), region.at(i + 2, j - 2),
                region.at(i - 2, j - 2)};
            std::size_t cx = 0;
            for (int k = 0; k < 16; ++k)
                cx |= static_cast<std::size_t>(context[k]) << k;
            mq.Encode(base + cx, region.at(i, j));
        }
    }
}

// A refinement of `ref` (same size, no offset), nominal adaptive pixels, contexts from `base`.
void EncodeRefinementInto(MqEncoder& mq, std::size_t base, const Bilevel& region,
                          const Bilevel& ref, int refinement_template) {
    // Template 0 here takes its two adaptive pixels at the nominal (-1, -1) in region and
    // reference, which is why the headers that use it write four -1 bytes. The reference is read
    // at the same coordinates, which holds because callers code every size and offset delta as 0.
    for (int j = 0; j < region.height; ++j) {
        for (int i = 0; i < region.width; ++i) {
            std::vector<int> bits;
            if (refinement_template == 0) {
                bits = {region.at(i - 1, j), region.at(i + 1, j - 1), region.at(i, j - 1),
                        region.at(i - 1, j - 1), ref.at(i + 1, j + 1), ref.at(i, j + 1),
                        ref.at(i - 1, j + 1), ref.at(i + 1, j), ref.at(i, j), ref.at(i - 1, j),
                        ref.at(i + 1, j - 1), ref.at(i, j - 1), ref.at(i - 1, j - 1)};
            } else {
                bits = {region.at(i - 1, j), region.at(i + 1, j - 1), region.at(i, j - 1),
                        region.at(i - 1, j - 1), ref.at(i + 1, j + 1), ref.at(i, j + 1),
                        ref.at(i + 1, j), ref.at(i, j), ref.at(i - 1, j), ref.at(i, j - 1)};
            }
            std::size_t cx = 0;
            for (std::size_t k = 0; k < bits.size(); ++k)
                cx |= static_cast<std::size_t>(bits[k]) << k;
            mq.Encode(base + cx, region.at(i, j));
        }
    }
}

// One block of 512 contexts for each integer coder, the range EncodeInteger's prev keeps to.
constexpr std::size_t kIntegerContexts = 512;

// The contexts of the arithmetic text region procedure, from `base`: IADT, IAFS, IADS,
// IARI, IARDW, IARDH, IARDX, IARDY, IAID (for `symbols` symbols), refinement.
struct TextContexts {
    // code_length is the fewest bits that number every symbol: 5 symbols need 3, one symbol needs
    // none. With base 0 and 3 symbols the blocks run dt 0, fs 512, ds 1024, up to rdy 3584, then
    // id 4096, refine 4100 and end 12292, the size the encoder must have.
    TextContexts(std::size_t base, std::size_t symbols) {
        while ((std::size_t{1} << code_length) < symbols)
            ++code_length;
        dt = base, fs = dt + kIntegerContexts, ds = fs + kIntegerContexts,
        ri = ds + kIntegerContexts, rdw = ri + kIntegerContexts, rdh = rdw + kIntegerContexts,
        rdx = rdh + kIntegerContexts, rdy = rdx + kIntegerContexts, id = rdy + kIntegerContexts;
        // The ID block needs 2^code_length contexts, and the 8192 of the refinement block cover
        // template 0's 13 bits as well as template 1's 10.
        refine = id + (std::size_t{1} << code_length);
        end = refine + (1 << 13);
    }
    int code_length = 0;
    std::size_t dt, fs, ds, ri, rdw, rdh, rdx, rdy, id, refine, end;
};

// Codes `instances` of `symbols` in one strip per top edge (top-left corners), each
// with its refinement flag when `refine`; returns the region of that size they draw.
Bilevel EncodeTextInto(MqEncoder& mq, const TextContexts& c, const std::vector<Bilevel>& symbols,
                       const std::vector<TextInstance>& instances, bool refine,
                       int refinement_template, int width, int height) {
    // Instances are sorted by top edge, then left edge, and each distinct y becomes a strip, so a
    // strip's T is its instances' y and their S their x; stable_sort keeps instances at the same
    // spot in the given order.
    std::vector<TextInstance> sorted = instances;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    Bilevel drawn(width, height);
    // With STRIPT 0 the first strip's DT is its own y: strips at y 3 and 7 code DT 3 and then 4.
    EncodeInteger(mq, c.dt, 0);  // STRIPT 0
    int strip_t = 0, first_s = 0;
    for (std::size_t k = 0; k < sorted.size();) {
        const int t = sorted[k].y;
        EncodeInteger(mq, c.dt, t - strip_t);
        strip_t = t;
        int cur_s = 0;
        // The first instance of a strip is coded as FS, relative to the previous strip's first x;
        // later ones as DS, relative to cur_s.
        for (bool first = true; k < sorted.size() && sorted[k].y == t; ++k, first = false) {
            const TextInstance& in = sorted[k];
            if (first) {
                EncodeInteger(mq, c.fs, in.x - first_s);
                first_s = in.x;
            } else {
                EncodeInteger(mq, c.ds, in.x - cur_s);
            }
            cur_s = in.x;
            // The symbol's number, SBSYMCODELEN bits.
            unsigned prev = 1;
            for (int b = c.code_length - 1; b >= 0; --b) {
                const int bit = (in.symbol >> b) & 1;
                mq.Encode(c.id + prev, bit);
                prev = prev << 1 | bit;
            }
            const Bilevel& symbol = symbols[static_cast<std::size_t>(in.symbol)];
            const Bilevel* shown = &symbol;
            // A refinement flag per instance when refinement is on. The four deltas are coded as
            // 0, so a refined bitmap must have its symbol's size, the only case
            // EncodeRefinementInto handles.
            if (refine) {
                EncodeInteger(mq, c.ri, in.refined ? 1 : 0);
                if (in.refined) {
                    for (std::size_t base : {c.rdw, c.rdh, c.rdx, c.rdy})
                        EncodeInteger(mq, base, 0);
                    EncodeRefinementInto(mq, c.refine, *in.refined, symbol, refinement_template);
                    shown = in.refined;
                }
            }
            // The instance is ORed into the returned bitmap, clipped at its right and bottom
            // edges; that bitmap is what the region draws, or the new symbol of an aggregate.
            for (int j = 0; j < shown->height; ++j)
                for (int i = 0; i < shown->width; ++i)
                    if (shown->at(i, j) && in.x + i < width && in.y + j < height)
                        drawn.set(in.x + i, in.y + j, 1);
            // After an instance, cur_s is its right edge: width 5 at x 10 leaves 14, so a next
            // instance at x 16 codes DS 2.
            cur_s += shown->width - 1;
        }
        EncodeInteger(mq, c.ds, std::nullopt);  // the strip ends
    }
    return drawn;
}

}  // namespace

// Codes each symbol as its own height class, in the vector's order, which is also the order they
// are numbered in. Heights are deltas from the class before, starting at 0, so heights 8 then 10
// code 8 and 2; with one symbol a class, DW is the width itself. An OOB on the width coder ends
// each class.
Jbig2Stream& Jbig2Stream::SymbolDictionary(const std::vector<Bilevel>& symbols) {
    // Contexts: the generic region's, then IADH, IADW, IAEX.
    constexpr std::size_t kGeneric = 0, kDh = 1 << 16, kDw = kDh + kIntegerContexts,
                          kEx = kDw + kIntegerContexts;
    MqEncoder mq(kEx + kIntegerContexts);
    // One height class a symbol, in order of height (the dictionary's symbols are
    // numbered in the order they are coded).
    int height = 0;
    for (const Bilevel& symbol : symbols) {
        EncodeInteger(mq, kDh, symbol.height - height);
        height = symbol.height;
        EncodeInteger(mq, kDw, symbol.width);
        EncodeGenericInto(mq, kGeneric, symbol);
        EncodeInteger(mq, kDw, std::nullopt);
    }
    // Exported: none of the (no) input symbols, then all the new ones.
    EncodeInteger(mq, kEx, 0);
    EncodeInteger(mq, kEx, static_cast<int>(symbols.size()));
    // Two flag bytes of zero, the eight generic adaptive pixel bytes, the exported and new counts,
    // then the arithmetic data.
    std::string body(2, '\0');  // arithmetic, no refinement or aggregation, template 0
    for (int at : {3, -1, -3, -1, 2, -2, -2, -2})
        body += static_cast<char>(at);
    body += Be32(static_cast<std::uint32_t>(symbols.size()));  // exported
    body += Be32(static_cast<std::uint32_t>(symbols.size()));  // new
    body += mq.Finish();
    // next_ is this dictionary's number only before Segment increments it, so it is read first;
    // text regions and later dictionaries refer to it.
    dictionary_ = next_;
    Segment(0, body);
    // symbols_ becomes the exported symbols, the ones TextRegion numbers and draws.
    symbols_ = symbols;
    return *this;
}

// Each new symbol refines one of symbols_, the previous dictionary's, chosen by from[k], which
// must index into symbols_. IDs are numbered across inputs and new symbols: 3 inputs and 2 new
// give 5 and need 3 bits.
Jbig2Stream& Jbig2Stream::RefinedSymbolDictionary(const std::vector<int>& from,
                                                  const std::vector<Bilevel>& refined,
                                                  int refinement_template) {
    const std::size_t inputs = symbols_.size(), total = inputs + refined.size();
    int code_length = 0;
    while ((std::size_t{1} << code_length) < total)
        ++code_length;
    // Contexts: IADH, IADW, IAEX, IAAI, IARDX, IARDY, IAID, refinement.
    constexpr std::size_t kDh = 0, kDw = kDh + kIntegerContexts, kEx = kDw + kIntegerContexts,
                          kAi = kEx + kIntegerContexts, kRdx = kAi + kIntegerContexts,
                          kRdy = kRdx + kIntegerContexts, kId = kRdy + kIntegerContexts;
    const std::size_t kRefine = kId + (std::size_t{1} << code_length);
    MqEncoder mq(kRefine + (1 << 13));
    int height = 0;
    for (std::size_t k = 0; k < refined.size(); ++k) {
        const Bilevel& symbol = refined[k];
        EncodeInteger(mq, kDh, symbol.height - height);
        height = symbol.height;
        EncodeInteger(mq, kDw, symbol.width);
        EncodeInteger(mq, kAi, 1);  // one symbol refined
        // The input's ID in code_length bits, with the same tree of contexts as in a text region.
        unsigned prev = 1;
        for (int b = code_length - 1; b >= 0; --b) {
            const int bit = (from[k] >> b) & 1;
            mq.Encode(kId + prev, bit);
            prev = prev << 1 | bit;
        }
        // Zero offsets, so the refinement reads its reference at the same coordinates.
        EncodeInteger(mq, kRdx, 0);
        EncodeInteger(mq, kRdy, 0);
        EncodeRefinementInto(mq, kRefine, symbol, symbols_[static_cast<std::size_t>(from[k])],
                             refinement_template);
        EncodeInteger(mq, kDw, std::nullopt);
    }
    EncodeInteger(mq, kEx, static_cast<int>(inputs));  // the inputs not exported
    EncodeInteger(mq, kEx, static_cast<int>(refined.size()));
    // Bit 1 is refinement/aggregation, the refinement template goes to bit 12, and the flags go
    // out high byte first.
    const int flags = 2 | (refinement_template << 12);  // arithmetic, refinement/aggregation
    std::string body{static_cast<char>(flags >> 8), static_cast<char>(flags & 0xFF)};
    for (int at : {3, -1, -3, -1, 2, -2, -2, -2})
        body += static_cast<char>(at);
    if (refinement_template == 0) {
        // Template 0's refinement adaptive pixels, at the (-1, -1) EncodeRefinementInto assumes.
        for (int at : {-1, -1, -1, -1})
            body += static_cast<char>(at);
    }
    body += Be32(static_cast<std::uint32_t>(refined.size()));  // exported
    body += Be32(static_cast<std::uint32_t>(refined.size()));  // new
    body += mq.Finish();
    // The previous dictionary is referred to, as its symbols are this one's inputs, and is saved
    // before dictionary_ moves on.
    const int referred = dictionary_;
    dictionary_ = next_;
    Segment(0, body, referred);
    // Only the refined symbols remain, matching what was exported: none of the inputs, all the new
    // ones.
    symbols_ = refined;
    return *this;
}

// Codes `instances` of symbols_ as one text region at (x, y) and then paints it with
// `combination`. All contexts share one coder from 0, and the region is width × height, the bitmap
// EncodeTextInto returns, so any part of an instance beyond it is cut off. The segment refers to
// dictionary_, whose symbols the IDs index.
Jbig2Stream& Jbig2Stream::TextRegion(int width, int height, int x, int y,
                                     const std::vector<TextInstance>& instances, bool refine,
                                     int refinement_template, int combination) {
    const TextContexts c(0, symbols_.size());
    MqEncoder mq(c.end);
    const Bilevel drawn =
        EncodeTextInto(mq, c, symbols_, instances, refine, refinement_template, width, height);
    std::string body = RegionInfo(drawn, x, y, combination);
    // SBHUFF 0, SBREFINE, one strip, REFCORNER top-left (1), OR, SBRTEMPLATE.
    const int flags = (refine ? 2 : 0) | (1 << 4) | (refinement_template << 15);
    // The template sits at bit 15, the top of the two flag bytes.
    body += static_cast<char>(flags >> 8);
    body += static_cast<char>(flags & 0xFF);
    if (refine && refinement_template == 0) {
        for (int at : {-1, -1, -1, -1})
            body += static_cast<char>(at);
    }
    // The number of instances, counting any that fall partly or wholly outside the region.
    body += Be32(static_cast<std::uint32_t>(instances.size()));
    body += mq.Finish();
    Segment(6, body, dictionary_);
    Draw(drawn, x, y, combination);
    return *this;
}

// Each new symbol is a text region of its `parts`, all coded in one coder. Parts number into
// `known`, the inputs followed by the new symbols made so far, so an aggregate can use a symbol
// built earlier in the same call; IDs need enough bits for the inputs plus every new symbol.
Jbig2Stream& Jbig2Stream::AggregateSymbolDictionary(const std::vector<AggregateSymbol>& symbols,
                                                    int refinement_template) {
    const std::size_t inputs = symbols_.size(), total = inputs + symbols.size();
    // Contexts: IADH, IADW, IAEX, IAAI, then those of the text regions of the aggregates.
    constexpr std::size_t kDh = 0, kDw = kDh + kIntegerContexts, kEx = kDw + kIntegerContexts,
                          kAi = kEx + kIntegerContexts;
    const TextContexts c(kAi + kIntegerContexts, total);
    MqEncoder mq(c.end);
    std::vector<Bilevel> known = symbols_;  // the inputs, then the new symbols so far
    int height = 0;
    for (const AggregateSymbol& symbol : symbols) {
        EncodeInteger(mq, kDh, symbol.height - height);
        height = symbol.height;
        EncodeInteger(mq, kDw, symbol.width);
        // The count of parts goes through its own integer contexts.
        EncodeInteger(mq, kAi, static_cast<int>(symbol.parts.size()));
        // refine is true, so every part carries a refinement flag; the returned bitmap,
        // symbol.width × symbol.height, becomes the new symbol.
        known.push_back(EncodeTextInto(mq, c, known, symbol.parts, true, refinement_template,
                                       symbol.width, symbol.height));
        EncodeInteger(mq, kDw, std::nullopt);
    }
    EncodeInteger(mq, kEx, static_cast<int>(inputs));  // the inputs not exported
    EncodeInteger(mq, kEx, static_cast<int>(symbols.size()));
    const int flags = 2 | (refinement_template << 12);  // arithmetic, refinement/aggregation
    std::string body{static_cast<char>(flags >> 8), static_cast<char>(flags & 0xFF)};
    for (int at : {3, -1, -3, -1, 2, -2, -2, -2})
        body += static_cast<char>(at);
    if (refinement_template == 0) {
        for (int at : {-1, -1, -1, -1})
            body += static_cast<char>(at);
    }
    body += Be32(static_cast<std::uint32_t>(symbols.size()));  // exported
    body += Be32(static_cast<std::uint32_t>(symbols.size()));  // new
    body += mq.Finish();
    const int referred = dictionary_;
    dictionary_ = next_;
    Segment(0, body, referred);
    // Only the new symbols stay, the inputs being unexported.
    symbols_.assign(known.begin() + static_cast<std::ptrdiff_t>(inputs), known.end());
    return *this;
}

Jbig2Stream& Jbig2Stream::EndOfPage() {
    Segment(49, "");
    return *this;
}

// A negative `referred` means the segment refers to none.
void Jbig2Stream::Segment(int type, const std::string& body, int referred) {
    Segment(type, body, referred < 0 ? std::vector<int>{} : std::vector<int>{referred});
}

// Appends one segment header and body to data_ and takes the next segment number. Up to four
// referred segments fit in the top three bits of one byte; more need a word with 0xE0000000 and
// the count, then (count + 8) / 8 bytes of retain bits, so the nine of HuffmanTextRegion with
// custom tables need 2. Each referred number is one byte.
void Jbig2Stream::Segment(int type, const std::string& body, const std::vector<int>& referred) {
    data_ += Be32(next_++);
    data_ += static_cast<char>(type);  // one-byte page association
    if (referred.size() <= 4) {
        data_ += static_cast<char>(referred.size() << 5);  // none retained
    } else {
        data_ += Be32(0xE0000000u | static_cast<std::uint32_t>(referred.size()));
        data_ += std::string((referred.size() + 8) / 8, '\0');  // none retained
    }
    for (int r : referred)
        data_ += static_cast<char>(r);  // one byte a number: fewer than 256 segments
    data_ += '\x01';                   // page 1
    data_ += Be32(static_cast<std::uint32_t>(body.size()));
    // Where this body starts, the offset Overwrite and ClaimSize count from.
    last_data_ = data_.size();
    data_ += body;
}

// Codes count patterns of cell × cell as one all-white bitmap cell × count wide. The header holds
// a pattern's width and height in a byte each and GRAYMAX as count - 1; patterns_, pattern_count_
// and cell_ are kept for HalftoneRegion.
Jbig2Stream& Jbig2Stream::PatternDictionary(int cell, int count) {
    // The patterns side by side in one bitmap, coded as a generic region; all white,
    // every pixel is coded in context 0 whatever the adaptive pixels.
    MqEncoder mq(1 << 16);
    EncodeGenericInto(mq, 0, Bilevel(cell * count, cell));
    std::string body(1, '\0');  // arithmetic, template 0
    body += static_cast<char>(cell);
    body += static_cast<char>(cell);
    body += Be32(static_cast<std::uint32_t>(count - 1));  // GRAYMAX
    body += mq.Finish();
    patterns_ = next_;
    pattern_count_ = count;
    cell_ = cell;
    Segment(16, body);
    return *this;
}

Jbig2Stream& Jbig2Stream::HalftoneRegion(int grid_width, int grid_height, int x, int y) {
    // The fewest bits that number every pattern: 5 patterns need 3 bit planes, one pattern none.
    int bits = 0;  // of a cell's grey-scale value
    while ((1 << bits) < pattern_count_)
        ++bits;
    // Every bit plane white: each pixel coded 0 in context 0.
    MqEncoder mq(1 << 16);
    for (int plane = 0; plane < bits; ++plane)
        EncodeGenericInto(mq, 0, Bilevel(grid_width, grid_height));
    // page_ is not drawn on: ORing cells of the all-white patterns leaves the page as it was.
    const Bilevel region(grid_width * cell_, grid_height * cell_);
    std::string body = RegionInfo(region, x, y, kJbig2Or);
    body += '\0';  // arithmetic, template 0, no skipping, OR, white default
    body += Be32(static_cast<std::uint32_t>(grid_width)) +
            Be32(static_cast<std::uint32_t>(grid_height));
    body += Be32(0) + Be32(0);  // the grid's origin
    // Cell 4 gives 1024, written as the bytes 04 00.
    const int step = cell_ * 256;  // the grid's vector, in 1/256 pixel: one cell across
    body += static_cast<char>(step >> 8);
    body += static_cast<char>(step & 0xFF);
    body += std::string(2, '\0');
    body += mq.Finish();
    Segment(22, body, patterns_);
    return *this;
}

// Overwrites the first 8 bytes of the latest segment's body, which for the page's segment or a
// region segment are its width and height; only data_ changes, while page_ and the coded pixels
// keep their real size.
Jbig2Stream& Jbig2Stream::ClaimSize(std::uint32_t width, std::uint32_t height) {
    return Overwrite(0, Be32(width) + Be32(height));
}

Jbig2Stream& Jbig2Stream::Overwrite(std::size_t at, const std::string& bytes) {
    // at counts from the start of the latest body; replacing as many bytes as are written keeps
    // that segment's data length true.
    data_.replace(last_data_ + at, bytes.size(), bytes);
    return *this;
}

namespace {

// Bits written first bit highest.
class BitWriter {
public:
    // Writes the low `bits` bits of value, highest first, starting a zero byte whenever the last
    // is full: Put(5, 3) on an empty writer gives 10100000 with 3 bits used.
    void Put(std::uint64_t value, int bits) {
        for (int k = bits - 1; k >= 0; --k) {
            if (used_ == 0)
                out_ += '\0';
            if ((value >> k) & 1)
                out_.back() = static_cast<char>(out_.back() | (0x80 >> used_));
            used_ = (used_ + 1) & 7;
        }
    }
    // The next Put starts a new byte; the rest of the current one stays 0.
    void Align() { used_ = 0; }
    // Raw bytes such as arithmetic data start on a byte boundary and leave the writer aligned.
    void Bytes(const std::string& bytes) {
        Align();
        out_ += bytes;
    }
    const std::string& data() const { return out_; }

private:
    std::string out_;
    int used_ = 0;
};

// The custom Huffman table of the test streams: values -16..47 as a 1-bit prefix and 6 bits,
// those below as 10 and those above as 110 with 32 bits, OOB as 111 where it has one.
struct CustomTable {
    bool oob = false;
    static constexpr int kLow = -16, kHigh = 48;

    // The table segment's data.
    std::string Segment() const {
        // Flags: bit 0 OOB, then the widths used for each line's prefix length (2 bits) and range
        // length (3 bits), stored as those widths minus one, as the Put calls below use them.
        std::string out(1, static_cast<char>((oob ? 1 : 0) | ((2 - 1) << 1) | ((3 - 1) << 4)));
        out += Be32(static_cast<std::uint32_t>(kLow)) + Be32(kHigh);
        BitWriter lines;
        // The range line covers 2^6 = 64 values from kLow, -16..47, so the upper range line starts
        // at kHigh = 48.
        lines.Put(1, 2), lines.Put(6, 3);  // the one range line: prefix 1 bit, range 6 bits
        lines.Put(2, 2);                   // the lower range line's prefix length
        lines.Put(3, 2);                   // the upper range line's
        if (oob)
            lines.Put(3, 2);
        return out + lines.data();
    }
    // The canonical codes for these lengths are 0, 10, 110 and 111. So 5 codes as 0 and 21 in 6
    // bits, -20 as 10 and kLow - 1 - (-20) = 3 in 32 bits, and 50 as 110 and 2.
    void Encode(BitWriter& bits, std::optional<int> value) const {
        if (!value) {
            bits.Put(0b111, 3);
        } else if (*value < kLow) {
            bits.Put(0b10, 2), bits.Put(static_cast<std::uint32_t>(kLow - 1 - *value), 32);
        } else if (*value >= kHigh) {
            bits.Put(0b110, 3), bits.Put(static_cast<std::uint32_t>(*value - kHigh), 32);
        } else {
            bits.Put(0, 1), bits.Put(static_cast<std::uint32_t>(*value - kLow), 6);
        }
    }
};

// A table of the standard: its lines of values (prefix length, range length, lowest value),
// then the lower range line (whose value is its highest), the upper, and OOB's where it has one.
struct StandardTable {
    std::vector<std::array<int, 3>> lines;
    bool oob = false;

    void Encode(BitWriter& bits, std::optional<int> value) const {
        // The codes: canonical, by prefix length, in the order of the lines.
        std::vector<std::uint32_t> codes(lines.size());
        std::uint32_t first = 0;
        for (int length = 1, before = 0; length <= 32; ++length) {
            first = (first + static_cast<std::uint32_t>(before)) << 1;
            before = 0;
            for (std::size_t k = 0; k < lines.size(); ++k)
                if (lines[k][0] == length)
                    codes[k] = first + static_cast<std::uint32_t>(before++);
        }
        const std::size_t lower = lines.size() - (oob ? 3 : 2), upper = lower + 1;
        auto put = [&](std::size_t k, std::uint32_t offset) {
            bits.Put(codes[k], lines[k][0]);
            bits.Put(offset, lines[k][1]);
        };
        // OOB is the last line, with a zero offset in its range length.
        if (!value)
            return put(lines.size() - 1, 0);
        // The first ordinary line whose range, base to base + 2^range - 1, holds the value.
        for (std::size_t k = 0; k < lower; ++k) {
            if (*value >= lines[k][2] && *value - lines[k][2] < (1 << lines[k][1]))
                return put(k, static_cast<std::uint32_t>(*value - lines[k][2]));
        }
        // Values above every ordinary line go to the upper line as an offset from its value, the
        // rest to the lower line as its value minus theirs: in B.6, 3000 codes 952 and -3000 codes
        // 951.
        if (*value >= lines[upper][2])
            return put(upper, static_cast<std::uint32_t>(*value - lines[upper][2]));
        put(lower, static_cast<std::uint32_t>(lines[lower][2] - *value));
    }
};

// The standard tables the test streams use: B.1 (sizes), B.6 (first S), B.8 (S deltas, with
// OOB), B.11 (strip T deltas, from 1), B.14 (refinement deltas -2..2), B.15 (refinement
// deltas of aggregates).
const StandardTable kTableB1{{{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {0, 32, -1}, {3, 32, 65808}}};
const StandardTable kTableB6{{{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512}, {4, 7, -256},
                              {5, 6, -128}, {5, 5, -64}, {4, 5, -32}, {2, 7, 0}, {3, 7, 128},
                              {3, 8, 256}, {4, 9, 512}, {4, 10, 1024}, {6, 32, -2049},
                              {6, 32, 2048}}};
const StandardTable kTableB8{{{8, 3, -15}, {9, 1, -7}, {8, 1, -5}, {9, 0, -3}, {7, 0, -2},
                              {4, 0, -1}, {2, 1, 0}, {5, 0, 2}, {6, 0, 3}, {3, 4, 4},
                              {6, 1, 20}, {4, 4, 22}, {4, 5, 38}, {5, 6, 70}, {5, 7, 134},
                              {6, 7, 262}, {7, 8, 390}, {6, 10, 646}, {9, 32, -16},
                              {9, 32, 1670}, {2, 0, 0}},
                             true};
const StandardTable kTableB11{{{1, 0, 1}, {2, 1, 2}, {4, 0, 4}, {4, 1, 5}, {5, 1, 7}, {5, 2, 9},
                               {6, 2, 13}, {7, 2, 17}, {7, 3, 21}, {7, 4, 29}, {7, 5, 45},
                               {7, 6, 77}, {0, 32, 0}, {7, 32, 141}}};
const StandardTable kTableB14{{{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2},
                               {0, 32, -3}, {0, 32, 3}}};
const StandardTable kTableB15{{{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1},
                               {1, 0, 0}, {3, 0, 1}, {4, 0, 2}, {5, 1, 3}, {6, 2, 5},
                               {7, 4, 9}, {7, 32, -25}, {7, 32, 25}}};

using ValueCoder = std::function<void(BitWriter&, std::optional<int>)>;
template <typename Table>
ValueCoder CoderOf(const Table& table) {
    // The coder keeps a reference to `table`, which must outlive it; the tables passed are
    // constants or locals of the calling method.
    return [&table](BitWriter& bits, std::optional<int> value) { table.Encode(bits, value); };
}

// How a text region coded with Huffman codes writes its numbers: FS, DS (with OOB), DT,
// the refinement deltas, RSIZE, and a symbol's number. `first_strip_t` is the first strip's
// T (STRIPT is coded as its negative, which B.11 cannot code as 0).
struct HuffmanTextCoding {
    // Coders for FS, DS, DT, the four refinement deltas (one coder for all) and RSIZE, in the
    // order the aggregate initialisers below fill them.
    ValueCoder fs, ds, dt, rd, rsize;
    std::function<void(BitWriter&, int)> symbol;
    int first_strip_t = 0;
};

// Codes `instances` of `symbols` as EncodeTextInto does, with Huffman codes into `bits`;
// each refinement's arithmetic data goes on with the contexts of the one before.
Bilevel EncodeHuffmanTextInto(BitWriter& bits, MqEncoder& mq, const HuffmanTextCoding& c,
                              const std::vector<Bilevel>& symbols,
                              const std::vector<TextInstance>& instances, bool refine,
                              int refinement_template, int width, int height) {
    // Forms strips as EncodeTextInto does. STRIPT goes out as -first_strip_t and the strip T
    // starts there, so with -1 a first strip at y 0 codes DT 1, a value B.11 holds.
    std::vector<TextInstance> sorted = instances;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    Bilevel drawn(width, height);
    c.dt(bits, -c.first_strip_t);  // STRIPT
    int strip_t = c.first_strip_t, first_s = 0;
    for (std::size_t k = 0; k < sorted.size();) {
        const int t = sorted[k].y;
        c.dt(bits, t - strip_t);
        strip_t = t;
        int cur_s = 0;
        for (bool first = true; k < sorted.size() && sorted[k].y == t; ++k, first = false) {
            const TextInstance& in = sorted[k];
            if (first) {
                c.fs(bits, in.x - first_s);
                first_s = in.x;
            } else {
                c.ds(bits, in.x - cur_s);
            }
            cur_s = in.x;
            c.symbol(bits, in.symbol);
            const Bilevel& symbol = symbols[static_cast<std::size_t>(in.symbol)];
            const Bilevel* shown = &symbol;
            // In Huffman coding the refinement flag is one raw bit.
            if (refine)
                bits.Put(in.refined ? 1 : 0, 1);
            if (refine && in.refined) {
                for (int d = 0; d < 4; ++d)
                    c.rd(bits, 0);  // RDW, RDH, RDX, RDY
                // Each refinement is its own terminated arithmetic data, its size coded as RSIZE
                // before the bytes; Restart clears the registers but keeps the contexts, and Bytes
                // pads the bits before it to a byte boundary.
                EncodeRefinementInto(mq, 0, *in.refined, symbol, refinement_template);
                const std::string coded = mq.Finish();
                mq.Restart();
                c.rsize(bits, static_cast<int>(coded.size()));
                bits.Bytes(coded);
                shown = in.refined;
            }
            for (int j = 0; j < shown->height; ++j)
                for (int i = 0; i < shown->width; ++i)
                    if (shown->at(i, j) && in.x + i < width && in.y + j < height)
                        drawn.set(in.x + i, in.y + j, 1);
            cur_s += shown->width - 1;
        }
        // OOB through the DS coder, custom with OOB or B.8, both of which have an OOB line.
        c.ds(bits, std::nullopt);  // the strip ends
    }
    return drawn;
}

}  // namespace

// Huffman form of RefinedSymbolDictionary. It first writes three custom table segments, the second
// with OOB, for the height deltas, widths and part counts in that order, and refers to the
// previous dictionary and then those tables. IDs are plain code_length-bit numbers; each
// refinement's arithmetic data is finished separately and set in byte-aligned.
Jbig2Stream& Jbig2Stream::HuffmanRefinedSymbolDictionary(const std::vector<int>& from,
                                                         const std::vector<Bilevel>& refined,
                                                         int refinement_template) {
    // The tables of the height class deltas, the widths (with OOB) and the numbers of
    // instances: custom.
    const CustomTable table, table_oob{.oob = true};
    std::vector<int> referred{dictionary_};
    for (int k = 0; k < 3; ++k) {
        referred.push_back(next_);
        Segment(53, (k == 1 ? table_oob : table).Segment());
    }
    const std::size_t inputs = symbols_.size(), total = inputs + refined.size();
    int code_length = 0;
    while ((std::size_t{1} << code_length) < total)
        ++code_length;
    BitWriter bits;
    // 8192 contexts, enough for either refinement template, kept across symbols by Restart.
    MqEncoder mq(1 << 13);
    int height = 0;
    for (std::size_t k = 0; k < refined.size(); ++k) {
        const Bilevel& symbol = refined[k];
        table.Encode(bits, symbol.height - height);
        height = symbol.height;
        table_oob.Encode(bits, symbol.width);
        table.Encode(bits, 1);  // one symbol refined
        bits.Put(static_cast<std::uint32_t>(from[k]), code_length);
        bits.Put(0, 1), bits.Put(0, 1);  // RDX, RDY 0 (table B.15)
        EncodeRefinementInto(mq, 0, symbol, symbols_[static_cast<std::size_t>(from[k])],
                             refinement_template);
        const std::string coded = mq.Finish();
        mq.Restart();
        bits.Put(0, 1), bits.Put(coded.size(), 4);  // its size (table B.1), under 16
        bits.Bytes(coded);
        table_oob.Encode(bits, std::nullopt);
    }
    // Exported (table B.1): none of the inputs, then all the new symbols.
    bits.Put(0, 1), bits.Put(inputs, 4);
    // The export runs use B.1's first line, a 0 and 4 bits, so the input count and the new count
    // must each be under 16.
    bits.Put(0, 1), bits.Put(refined.size(), 4);
    // Huffman, refinement/aggregation, custom DH and DW tables, B.1 for sizes, custom for
    // the numbers of instances.
    const int flags = 1 | 2 | (3 << 2) | (3 << 4) | (1 << 7) | (refinement_template << 12);
    std::string body{static_cast<char>(flags >> 8), static_cast<char>(flags & 0xFF)};
    // No generic adaptive pixel bytes here, unlike the arithmetic dictionaries; only template 0's
    // refinement ones.
    if (refinement_template == 0) {
        for (int at : {-1, -1, -1, -1})
            body += static_cast<char>(at);
    }
    body += Be32(static_cast<std::uint32_t>(refined.size()));  // exported
    body += Be32(static_cast<std::uint32_t>(refined.size()));  // new
    // The Huffman bits end the body with no terminator of their own; the refinements' arithmetic
    // data sits inside them.
    body += bits.data();
    // The previous dictionary_ is already in `referred`, so it can move on before Segment.
    dictionary_ = next_;
    Segment(0, body, referred);
    symbols_ = refined;
    return *this;
}

// Huffman form of TextRegion, always combined with OR. With custom tables it writes eight table
// segments first, the second with OOB for DS, and the region refers to the dictionary and then
// them; standard_tables writes none and refers to the dictionary alone.
Jbig2Stream& Jbig2Stream::HuffmanTextRegion(int width, int height, int x, int y,
                                            const std::vector<TextInstance>& instances,
                                            bool refine, int refinement_template,
                                            bool standard_tables) {
    // The tables of FS, DS (with OOB), DT, RDW, RDH, RDX, RDY and RSIZE: all custom, or the
    // standard B.6, B.8, B.11, B.14 (four times) and B.1.
    const CustomTable table, table_oob{.oob = true};
    std::vector<int> referred{dictionary_};
    for (int k = 0; k < 8 && !standard_tables; ++k) {
        referred.push_back(next_);
        Segment(53, (k == 1 ? table_oob : table).Segment());
    }
    // The symbols' codes: lengths 1, 2, 2, ... (0, 10, 11 for three), coded by run codes 1
    // and 2 alone (codes 0 and 1).
    BitWriter bits;
    // 35 run-code lengths of 4 bits, 1 for run codes 1 and 2 and 0 for the rest, then one bit per
    // symbol: 0 for the first, 1 for every other, so three symbols write 0, 1, 1.
    for (int k = 0; k < 35; ++k)
        bits.Put(k == 1 || k == 2 ? 1 : 0, 4);
    for (std::size_t k = 0; k < symbols_.size(); ++k)
        bits.Put(k == 0 ? 0 : 1, 1);
    bits.Align();
    // Custom coders first, in the order fs, ds, dt, rd, rsize; the standard set replaces them,
    // with first_strip_t -1 because B.11 starts at 1.
    HuffmanTextCoding coding{CoderOf(table), CoderOf(table_oob), CoderOf(table), CoderOf(table),
                             CoderOf(table)};
    if (standard_tables) {
        coding = {CoderOf(kTableB6), CoderOf(kTableB8), CoderOf(kTableB11), CoderOf(kTableB14),
                  CoderOf(kTableB1)};
        coding.first_strip_t = -1;
    }
    // ids 1 and 2 become 10 and 11, the canonical codes of lengths 1, 2, 2, so the codes hold for
    // up to three symbols.
    coding.symbol = [](BitWriter& out, int id) {
        if (id == 0)
            out.Put(0, 1);
        else
            out.Put(0b10 | (id - 1), 2);
    };
    MqEncoder mq(1 << 13);  // the refinements' contexts, kept from one to the next
    const Bilevel drawn = EncodeHuffmanTextInto(bits, mq, coding, symbols_, instances, refine,
                                                refinement_template, width, height);
    std::string body = RegionInfo(drawn, x, y, kJbig2Or);
    // SBHUFF, SBREFINE, one strip, REFCORNER top-left (1), OR, SBRTEMPLATE.
    const int flags = 1 | (refine ? 2 : 0) | (1 << 4) | (refinement_template << 15);
    body += static_cast<char>(flags >> 8);
    body += static_cast<char>(flags & 0xFF);
    // The seven 2-bit fields for FS, DS, DT, RDW, RDH, RDX and RDY and the RSIZE bit select the
    // referred custom tables; 0 selects the standard ones.
    const int tables = standard_tables ? 0
                                       : 3 | (3 << 2) | (3 << 4) | (3 << 6) | (3 << 8) |
                                             (3 << 10) | (3 << 12) | (1 << 14);
    body += static_cast<char>(tables >> 8);
    body += static_cast<char>(tables & 0xFF);
    if (refine && refinement_template == 0) {
        for (int at : {-1, -1, -1, -1})
            body += static_cast<char>(at);
    }
    body += Be32(static_cast<std::uint32_t>(instances.size()));
    body += bits.data();
    Segment(6, body, referred);
    Draw(drawn, x, y, kJbig2Or);
    return *this;
}

// Huffman form of AggregateSymbolDictionary: the same three custom tables and referred list as
// HuffmanRefinedSymbolDictionary, while each aggregate's parts are coded by EncodeHuffmanTextInto
// with standard tables and plain code_length-bit IDs. Parts number into `known`, so a later
// aggregate can use an earlier new symbol.
Jbig2Stream& Jbig2Stream::HuffmanAggregateSymbolDictionary(
    const std::vector<AggregateSymbol>& symbols, int refinement_template) {
    // The tables of the height class deltas, the widths (with OOB) and the numbers of
    // instances: custom; the aggregates' text regions: B.6, B.8, B.11, B.15 and B.1.
    const CustomTable table, table_oob{.oob = true};
    std::vector<int> referred{dictionary_};
    for (int k = 0; k < 3; ++k) {
        referred.push_back(next_);
        Segment(53, (k == 1 ? table_oob : table).Segment());
    }
    const std::size_t inputs = symbols_.size(), total = inputs + symbols.size();
    int code_length = 0;
    while ((std::size_t{1} << code_length) < total)
        ++code_length;
    HuffmanTextCoding coding{CoderOf(kTableB6), CoderOf(kTableB8), CoderOf(kTableB11),
                             CoderOf(kTableB15), CoderOf(kTableB1)};
    coding.first_strip_t = -1;
    coding.symbol = [code_length](BitWriter& out, int id) {
        out.Put(static_cast<std::uint32_t>(id), code_length);
    };
    BitWriter bits;
    // One coder for every part's refinement, its contexts kept from each to the next.
    MqEncoder mq(1 << 13);
    std::vector<Bilevel> known = symbols_;  // the inputs, then the new symbols so far
    int height = 0;
    for (const AggregateSymbol& symbol : symbols) {
        table.Encode(bits, symbol.height - height);
        height = symbol.height;
        table_oob.Encode(bits, symbol.width);
        table.Encode(bits, static_cast<int>(symbol.parts.size()));
        // refine is true, so every part carries its refinement bit; the returned bitmap becomes
        // the new symbol.
        known.push_back(EncodeHuffmanTextInto(bits, mq, coding, known, symbol.parts, true,
                                              refinement_template, symbol.width,
                                              symbol.height));
        table_oob.Encode(bits, std::nullopt);
    }
    // Exported (table B.1): none of the inputs, then all the new symbols.
    kTableB1.Encode(bits, static_cast<int>(inputs));
    // Through StandardTable rather than raw bits; for counts under 16 it writes the same 0 and 4
    // bits as HuffmanRefinedSymbolDictionary.
    kTableB1.Encode(bits, static_cast<int>(symbols.size()));
    // Huffman, refinement/aggregation, custom DH and DW tables, B.1 for sizes, custom for
    // the numbers of instances.
    const int flags = 1 | 2 | (3 << 2) | (3 << 4) | (1 << 7) | (refinement_template << 12);
    std::string body{static_cast<char>(flags >> 8), static_cast<char>(flags & 0xFF)};
    if (refinement_template == 0) {
        for (int at : {-1, -1, -1, -1})
            body += static_cast<char>(at);
    }
    body += Be32(static_cast<std::uint32_t>(symbols.size()));  // exported
    body += Be32(static_cast<std::uint32_t>(symbols.size()));  // new
    body += bits.data();
    dictionary_ = next_;
    Segment(0, body, referred);
    // Only the new symbols stay, as in the arithmetic form.
    symbols_.assign(known.begin() + static_cast<std::ptrdiff_t>(inputs), known.end());
    return *this;
}

}  // namespace orvel::test
