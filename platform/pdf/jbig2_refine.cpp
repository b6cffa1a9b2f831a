/*
 * Reads the segment headers of an embedded JBIG2 stream, rewrites a stream into the byte layout
 * jbig2dec reads, builds helper segments, and decodes generic refinement regions with an MQ
 * arithmetic decoder. ParseSegments and ScanSegments both walk headers through ReadHeader and
 * differ only in how they treat a cut header or an unknown length; AsJbig2decReads rebuilds every
 * segment that ParseSegments found. Refinement runs from RefinePageRegion or RefineBitmap through
 * DecodeRefinement, which reads the region's size and flags, charges the WorkBudget and then lets
 * RefineWith take pixel decisions from one MqDecoder and one MqContexts. RefineFrom enters
 * RefineWith directly with a decoder and contexts that the caller keeps, and Combine applies a
 * region's operator when a result is merged into the page.
 */
#include "platform/pdf/jbig2_refine.h"

#include <algorithm>
#include <array>
#include <limits>

#include "platform/pdf/image_filters.h"

namespace orvel::pdf::detail::jbig2 {

namespace {

// Big-endian read of four bytes; there is no bounds check, so callers must have checked that four
// bytes are left at `at`.
std::uint32_t Be32(std::span<const std::uint8_t> d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
           (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

}  // namespace

// The first byte goes in inverted at bits 16 to 23, and ByteIn adds the next one and sets ct_. The
// shift by 7 and the matching drop of ct_ leave ct_ counting the bits still buffered below, while
// a_ starts at 0x8000, its normalised lower bound.
MqDecoder::MqDecoder(std::span<const std::uint8_t> data) : data_(data) {
    c_ = static_cast<std::uint32_t>(Byte(0) ^ 0xFF) << 16;
    ByteIn();
    c_ <<= 7;
    ct_ -= 7;
    a_ = 0x8000;
}

namespace {

// qe is the size of the less probable symbol's interval; next_mps and next_lps are the states
// taken after each outcome, and swap marks an outcome that flips the context's more probable
// symbol.
struct State {
    std::uint16_t qe;
    std::uint8_t next_mps, next_lps, swap;
};
// Indexed by MqContexts::index; every next index in the table is below 47, so a context that
// starts at 0 never leaves it.
constexpr std::array<State, 47> kStates{{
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


}  // namespace

int MqDecoder::Decode(MqContexts& cx, std::size_t i) {
    // References, so the state changes persist in `cx`; `i` is not range-checked.
    std::uint8_t& index = cx.index[i];
    std::uint8_t& mps = cx.mps[i];
    const State& s = kStates[index];
    a_ -= s.qe;
    int d;
    // The top 16 bits of c_ line up with a_, so this picks the lower sub-interval. If a_ still has
    // bit 15 set, the decision is the MPS, with no state change and no renormalisation.
    if ((c_ >> 16) < a_) {
        if (a_ & 0x8000)
            return mps;
        // The MPS exchange.
        if (a_ < s.qe) {
            // The lower part came out smaller than qe, so it is taken as the less probable symbol.
            d = 1 - mps;
            if (s.swap)
                mps = static_cast<std::uint8_t>(1 - mps);
            index = s.next_lps;
        } else {
            d = mps;
            index = s.next_mps;
        }
    } else {
        // The code lies in the upper part of size qe: the lower interval is removed from c_.
        c_ -= a_ << 16;
        // The LPS exchange.
        if (a_ < s.qe) {
            // Here the upper part is the larger, so it decodes as the more probable symbol.
            a_ = s.qe;
            d = mps;
            index = s.next_mps;
        } else {
            a_ = s.qe;
            d = 1 - mps;
            if (s.swap)
                mps = static_cast<std::uint8_t>(1 - mps);
            index = s.next_lps;
        }
    }
    // Every path reaching here leaves a_ below 0x8000, because every qe in the table is below
    // 0x8000, so at least one doubling runs. A byte is fetched whenever the buffered bits run out.
    do {
        if (ct_ == 0)
            ByteIn();
        a_ <<= 1;
        c_ <<= 1;
        --ct_;
    } while ((a_ & 0x8000) == 0);
    return d;
}

// The code register holds the data's bits inverted, as the decoding
// procedure compares it.
void MqDecoder::ByteIn() {
    // Past the end, Byte gives 0xFF twice, which takes the marker branch. pos_ then stops moving,
    // so every later call adds nothing to c_ and only refills ct_.
    if (Byte(pos_) == 0xFF) {
        if (Byte(pos_ + 1) > 0x8F) {  // a marker: ones from here on
            ct_ = 8;
        } else {
            ++pos_;
            // After 0xFF a byte carries seven bits (modular arithmetic:
            // the sum stays within the register).
            c_ += 0xFE00u - (static_cast<std::uint32_t>(Byte(pos_)) << 9);
            ct_ = 7;
        }
    } else {
        ++pos_;
        // An ordinary byte goes in inverted at bits 8 to 15, just below the bits already shifted
        // up.
        c_ += static_cast<std::uint32_t>(0xFF ^ Byte(pos_)) << 8;
        ct_ = 8;
    }
}

namespace {

// The values of the region's three-bit operator field.
enum Combination { kOr = 0, kAnd = 1, kXor = 2, kXnor = 3, kReplace = 4 };

// Operators 5 to 7 fall to the default, OR. Example: page 1, region 1 under XNOR gives 1 - 0 = 1.
int Combine(int page, int region, int op) {
    switch (op) {
    case kAnd: return page & region;
    case kXor: return page ^ region;
    case kXnor: return 1 - (page ^ region);
    case kReplace: return region;
    default: return page | region;
    }
}

// Region segment information plus the refinement flags and adaptive pixels.
constexpr std::size_t kRegionInfo = 17;

}  // namespace

namespace {

// kCut: the header or its declared data runs past the end of the data; kUnknownLength: the length
// field is 0xFFFFFFFF.
enum class HeaderRead { kDone, kCut, kUnknownLength };

// Reads the header of the segment at `p` into `s` (its data up to the end
// of `d` when its length is unknown).
HeaderRead ReadHeader(std::span<const std::uint8_t> d, std::size_t p, Segment& s) {
    // Reset first, so an early return leaves no stale referred numbers behind.
    s = Segment{};
    s.begin = p;
    // Six bytes cover the segment number, the flags and the first byte of the referred count.
    if (d.size() - p < 6)
        return HeaderRead::kCut;
    s.number = Be32(d, p);
    const std::uint8_t flags = d[p + 4];
    s.type = flags & 0x3F;
    p += 5;
    // The short form keeps the count in the top three bits.
    std::size_t count = d[p] >> 5;
    if (count == 7) {  // the long form: a count and a retain bit for each
        if (d.size() - p < 4)
            return HeaderRead::kCut;
        count = Be32(d, p) & 0x1FFFFFFF;
        // Retain bits are kept for the segment itself and each referred one, rounded up to whole
        // bytes: a count of 9 needs 10 bits, so 4 + 2 bytes are skipped.
        p += 4 + (count + 8) / 8;
    } else {
        p += 1;
    }
    s.referred = count;
    // The size of each referred number follows this segment's own number: for segment 300 each one
    // takes 2 bytes.
    const std::size_t number_size = s.number <= 256 ? 1 : s.number <= 65536 ? 2 : 4;
    const std::size_t page_size = (flags & 0x40) ? 4 : 1;
    // A count above the data size is rejected before the multiplication, so it cannot overflow; p
    // may already lie past the end after a long-form skip.
    if (count > d.size() || p > d.size() ||
        d.size() - p < count * number_size + page_size + 4)
        return HeaderRead::kCut;
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t n = 0;
        for (std::size_t b = 0; b < number_size; ++b)
            n = n << 8 | d[p + k * number_size + b];
        s.referred_numbers.push_back(n);
    }
    p += count * number_size + page_size;
    const std::uint32_t length = Be32(d, p);
    p += 4;
    s.data_begin = p;
    if (length == 0xFFFFFFFF) {
        s.end = d.size();
        return HeaderRead::kUnknownLength;
    }
    // Compared against the bytes left, so p + length cannot wrap.
    if (length > d.size() - p)
        return HeaderRead::kCut;
    s.end = p + length;
    return HeaderRead::kDone;
}

// The end of an immediate generic region of unknown length: past the row
// count after its end marker (0xFF 0xAC for arithmetic coding, 0x00 0x00 for
// MMR); the end of the data when there is none.
std::size_t EndOfUnknownLength(std::span<const std::uint8_t> d, const Segment& s) {
    // The generic region flags byte sits right after the 17 bytes of region information, and its
    // bit 0 selects MMR.
    constexpr std::size_t kFlagsAt = kRegionInfo;
    const std::size_t data_size = d.size() - s.data_begin;
    if (data_size <= kFlagsAt)
        return d.size();
    const bool mmr = d[s.data_begin + kFlagsAt] & 1;
    const std::uint8_t first = mmr ? 0x00 : 0xFF, second = mmr ? 0x00 : 0xAC;
    for (std::size_t at = s.data_begin + kFlagsAt + 1; at + 1 < d.size(); ++at) {
        if (d[at] == first && d[at + 1] == second)
            return std::min(d.size(), at + 2 + 4);
    }
    return d.size();
}

}  // namespace

// All or nothing: any header that does not read fully fails the whole stream. s.end always lies
// past p, so the loop moves forward every time.
std::optional<std::vector<Segment>> ParseSegments(std::span<const std::uint8_t> d) {
    std::vector<Segment> out;
    std::size_t p = 0;
    while (p < d.size()) {
        Segment s;
        if (ReadHeader(d, p, s) != HeaderRead::kDone)
            return std::nullopt;
        p = s.end;
        out.push_back(std::move(s));
    }
    return out;
}

// Keeps every segment before the first cut header. An unknown length is resolved by scanning,
// which still ends past p.
std::vector<Segment> ScanSegments(std::span<const std::uint8_t> d) {
    std::vector<Segment> out;
    std::size_t p = 0;
    while (p < d.size()) {
        Segment s;
        const HeaderRead read = ReadHeader(d, p, s);
        if (read == HeaderRead::kCut)
            break;
        if (read == HeaderRead::kUnknownLength)
            s.end = EndOfUnknownLength(d, s);
        p = s.end;
        out.push_back(std::move(s));
    }
    return out;
}

// The copy is returned unchanged when parsing fails.
std::vector<std::uint8_t> AsJbig2decReads(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out(data.begin(), data.end());
    const auto segments = ParseSegments(data);
    if (!segments)
        return out;
    out.clear();
    for (const Segment& s : *segments) {
        auto header = data.subspan(s.begin, s.data_begin - s.begin);
        auto body = data.subspan(s.data_begin, s.end - s.data_begin);
        constexpr std::size_t kCountAt = 5, kRetainAt = kCountAt + 4;
        std::size_t retain_dropped = 0;
        // Only the long form has retain bytes to drop. With 9 referred segments, 2 - 1 = 1 byte
        // goes; with 15, 2 - 2 = 0.
        if ((header[kCountAt] >> 5) == 7)
            retain_dropped = (s.referred + 8) / 8 - (s.referred + 1) / 8;
        // A text region coded with Huffman codes and refinement template 0: its
        // refinement adaptive pixels taken out.
        constexpr std::size_t kFlagsAt = 17, kAtAt = kFlagsAt + 4, kAtSize = 4;
        std::size_t at_dropped = 0;
        // Segment types 4, 6 and 7, with both low flag bits set and the high bit of the first flag
        // byte clear; the four adaptive pixel bytes sit at body offset 21.
        if ((s.type == 4 || s.type == 6 || s.type == 7) && body.size() >= kAtAt + kAtSize) {
            const std::uint8_t high = body[kFlagsAt], low = body[kFlagsAt + 1];
            if ((low & 1) && (low & 2) && !(high & 0x80))
                at_dropped = kAtSize;
        }
        // Without drops, everything before the old length field is kept. With drops, the first 9
        // bytes (number, flags, four-byte count) are kept and the leading retain_dropped bytes
        // after them are skipped.
        const std::size_t kept = retain_dropped == 0 ? header.size() - 4 : kRetainAt;
        out.insert(out.end(), header.begin(), header.begin() + kept);
        out.insert(out.end(), header.begin() + kept + retain_dropped, header.end() - 4);
        // The length is rewritten from the body actually copied.
        const auto length = static_cast<std::uint32_t>(body.size() - at_dropped);
        for (int shift : {24, 16, 8, 0})
            out.push_back(static_cast<std::uint8_t>(length >> shift));
        if (at_dropped != 0) {
            out.insert(out.end(), body.begin(), body.begin() + kAtAt);
            out.insert(out.end(), body.begin() + kAtAt + at_dropped, body.end());
        } else {
            out.insert(out.end(), body.begin(), body.end());
        }
    }
    return out;
}

std::vector<std::uint8_t> WhitePageSegment(std::uint32_t width, std::uint32_t height) {
    // Page association 1 and a data length of 19: the four 4-byte values below plus three flag
    // bytes.
    std::vector<std::uint8_t> out = {0xFF, 0xFF, 0xFF, 0xF0, kPageInformation, 0, 1, 0, 0, 0, 19};
    for (std::uint32_t v : {width, height, 0u, 0u})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    out.insert(out.end(), {0, 0, 0});  // flags: white, OR; not striped
    return out;
}

std::vector<std::uint8_t> AsImmediateAtOrigin(std::span<const std::uint8_t> segment,
                                              const Segment& s) {
    std::vector<std::uint8_t> out(segment.begin(), segment.end());
    constexpr std::uint8_t kTypeBits = 0x3F;
    constexpr int kImmediateGeneric = 38;
    // Only the type bits of the flags byte change; the page association size bit stays.
    out[4] = static_cast<std::uint8_t>((out[4] & ~kTypeBits) | kImmediateGeneric);
    const std::size_t info = s.data_begin - s.begin;
    // Region information: width, height, x, y, then flags. Clearing the low three flag bits sets
    // the operator to OR. A segment too short for this keeps only the new type.
    if (out.size() >= info + kRegionInfo) {
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(info + 8),
                  out.begin() + static_cast<std::ptrdiff_t>(info + 16), 0);  // x, y
        out[info + 16] &= 0xF8;                                               // OR
    }
    return out;
}

std::optional<RegionPlacement> ReadPlacement(std::span<const std::uint8_t> d) {
    if (d.size() < kRegionInfo)
        return std::nullopt;
    // op is the low three bits, 0 to 7.
    return RegionPlacement{Be32(d, 0), Be32(d, 4), Be32(d, 8), Be32(d, 12), d[16] & 7};
}

void CombineRegion(const Bitmap& drawn, const RegionPlacement& r, Bitmap& page) {
    // A bitmap of another size leaves the page unchanged.
    if (drawn.width != page.width || drawn.height != page.height)
        return;
    // Bounds are taken in 64 bits, so y + height past 2^32 does not wrap, and the loop stops at
    // the page's edge.
    for (std::uint64_t y = r.y; y < std::uint64_t{r.y} + r.height && y < page.height; ++y) {
        for (std::uint64_t x = r.x; x < std::uint64_t{r.x} + r.width && x < page.width; ++x) {
            const auto px = static_cast<std::uint32_t>(x), py = static_cast<std::uint32_t>(y);
            page.set(px, py, Combine(page.at(px, py), drawn.at(px, py), r.op));
        }
    }
}

namespace {

// Decodes `region` (of its size, white) by generic refinement: `ref` gives the
// reference under region pixel (i, j).
template <typename Reference>
void RefineWith(MqDecoder& mq, MqContexts& contexts, const RefinementCoding& coding,
                const Reference& ref, Bitmap& region) {
    // Template 1 forms 10 context bits and template 0 forms 13, so kRefinementContexts holds
    // either.
    const bool template1 = coding.template1;
    const std::array<int, 4>& at = coding.at;
    auto context = [&](std::int64_t i, std::int64_t j) -> std::uint32_t {
        if (template1) {
            return region.at(i - 1, j) | region.at(i + 1, j - 1) << 1 |
                   region.at(i, j - 1) << 2 | region.at(i - 1, j - 1) << 3 |
                   ref(i + 1, j + 1) << 4 | ref(i, j + 1) << 5 | ref(i + 1, j) << 6 |
                   ref(i, j) << 7 | ref(i - 1, j) << 8 | ref(i, j - 1) << 9;
        }
        // at[0], at[1] offset into the region and at[2], at[3] into the reference.
        return region.at(i - 1, j) | region.at(i + 1, j - 1) << 1 | region.at(i, j - 1) << 2 |
               region.at(i + at[0], j + at[1]) << 3 | ref(i + 1, j + 1) << 4 |
               ref(i, j + 1) << 5 | ref(i - 1, j + 1) << 6 | ref(i + 1, j) << 7 |
               ref(i, j) << 8 | ref(i - 1, j) << 9 | ref(i + 1, j - 1) << 10 |
               ref(i, j - 1) << 11 | ref(i + at[2], j + at[3]) << 12;
    };
    // Typical prediction: in a row marked typical, a pixel whose reference
    // neighbourhood is all one colour takes that colour without being coded.
    auto implicit = [&](std::int64_t i, std::int64_t j) {
        // The 3 x 3 neighbourhood of the reference around (i, j).
        const int m = ref(i, j);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (ref(i + dx, j + dy) != m)
                    return -1;
        return m;
    };
    // Inside the range of contexts that the templates form.
    const std::uint32_t typical_context = template1 ? 0x40 : 0x100;
    // Each row's decision is XORed in, so a 1 toggles whether the rows that follow are typical.
    int ltp = 0;
    for (std::int64_t j = 0; j < region.height; ++j) {
        if (coding.typical_prediction)
            ltp ^= mq.Decode(contexts, typical_context);
        for (std::int64_t i = 0; i < region.width; ++i) {
            // -1, a mixed neighbourhood, or a row that is not typical: the pixel is decoded.
            int v = ltp ? implicit(i, j) : -1;
            if (v < 0)
                v = mq.Decode(contexts, context(i, j));
            // The region starts white, so only black pixels need setting.
            if (v)
                region.set(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), 1);
        }
    }
}

// The refinement's bitmap: `ref` gives the reference under region pixel (i, j).
// Only the first `rows` rows are decoded (the region's height when fewer):
// a row depends on none below it. Its work is charged to `budget` first.
template <typename Reference>
std::optional<Bitmap> DecodeRefinement(std::span<const std::uint8_t> d, const Reference& ref,
                                       std::uint32_t rows, WorkBudget& budget) {
    if (d.size() < kRegionInfo + 1)
        return std::nullopt;
    // The height is clamped to `rows`. A 100-row region at y 950 on a 1000-row page gets rows =
    // 50.
    const std::uint32_t width = Be32(d, 0), height = std::min(Be32(d, 4), rows);
    const std::uint8_t flags = d[kRegionInfo];
    RefinementCoding coding{.template1 = (flags & 1) != 0, .typical_prediction = (flags & 2) != 0};
    // The region only takes memory, as a page does; and work, as the budget allows.
    const std::uint64_t area = std::uint64_t{width} * height;
    // The area is bounded in pixels, eight to a byte. The budget is charged before allocation, and
    // a failed charge leaves it exhausted.
    if (area > kMaxDecodedImageBytes * 8 || !budget.Charge(DecodeWork(width, height)))
        return std::nullopt;
    std::size_t p = kRegionInfo + 1;
    // Template 0 reads four signed adaptive pixel bytes; Valid rejects a region pixel not yet
    // decoded.
    if (!coding.template1) {
        if (d.size() < p + 4)
            return std::nullopt;
        for (int k = 0; k < 4; ++k)
            coding.at[k] = static_cast<std::int8_t>(d[p + k]);
        p += 4;
        if (!coding.Valid())
            return std::nullopt;
    }
    Bitmap region = Bitmap::White(width, height);
    // The coded data follows the flags and adaptive pixels, and each region starts with fresh
    // contexts.
    MqDecoder mq(d.subspan(p));
    MqContexts contexts(kRefinementContexts);
    RefineWith(mq, contexts, coding, ref, region);
    return region;
}

}  // namespace

bool RefinePageRegion(std::span<const std::uint8_t> d, Bitmap& page, WorkBudget& budget) {
    const auto placement = ReadPlacement(d);
    if (!placement)
        return false;
    const RegionPlacement r = *placement;
    // y at or below the last row.
    if (r.y >= page.height)
        return true;  // wholly below the page: nothing of it shows
    // The reference: the page under the region, white around it.
    auto ref = [&](std::int64_t i, std::int64_t j) {
        // Outside the region's rectangle the reference is white, even where the page is black.
        if (i < 0 || j < 0 || i >= r.width || j >= r.height)
            return 0;
        return page.at(r.x + i, r.y + j);
    };
    // rows is at least 1 here, since r.y < page.height.
    const std::optional<Bitmap> region = DecodeRefinement(d, ref, page.height - r.y, budget);
    if (!region)
        return false;
    // The region is combined only after it is fully decoded, so the reference reads the page as it
    // was.
    for (std::uint32_t j = 0; j < region->height && std::uint64_t{r.y} + j < page.height; ++j) {
        for (std::uint32_t i = 0; i < r.width && std::uint64_t{r.x} + i < page.width; ++i)
            page.set(r.x + i, r.y + j, Combine(page.at(r.x + i, r.y + j), region->at(i, j), r.op));
    }
    return true;
}

std::optional<Bitmap> RefineBitmap(std::span<const std::uint8_t> d, const Bitmap& reference,
                                   WorkBudget& budget) {
    // With no row limit the coded height stands, and the reference is read from its own (0, 0).
    return DecodeRefinement(
        d, [&](std::int64_t i, std::int64_t j) { return reference.at(i, j); },
        std::numeric_limits<std::uint32_t>::max(), budget);
}

void RefineFrom(MqDecoder& mq, MqContexts& contexts, const RefinementCoding& coding,
                const Bitmap& reference, std::int64_t dx, std::int64_t dy, Bitmap& region) {
    // Region pixel (i, j) reads reference (i - dx, j - dy): with dx 2, region column 2 lies over
    // reference column 0.
    RefineWith(mq, contexts, coding,
               [&](std::int64_t i, std::int64_t j) { return reference.at(i - dx, j - dy); },
               region);
}

}  // namespace orvel::pdf::detail::jbig2
