/*
 * Decodes integers from a bit stream using canonical prefix-code tables in which each line covers
 * a range of values. BitReader hands out bits most significant first, and also whole runs of
 * bytes. HuffmanTable::FromLines turns a list of lines into per-length code tables. Parse builds
 * that list from a serialized table segment, and Standard returns one of fifteen built-in tables
 * made through the same FromLines path. Decode pulls prefix bits until a code matches, then reads
 * that line's range bits as an offset from its lowest value; running out of data yields nullopt at
 * each level.
 */
#include "platform/pdf/jbig2_huffman.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace orvel::pdf::detail::jbig2 {

// Packs count bits into the result with the first bit highest, so a count of 3 at the top of byte
// 0xA0 gives 0b101 = 5; a count of 0 gives 0 and leaves the position alone. Bits read before the
// data ends stay consumed when nullopt is returned.
std::optional<std::uint32_t> BitReader::Bits(int count) {
    std::uint32_t v = 0;
    for (int k = 0; k < count; ++k) {
        if (byte_ >= data_.size())
            return std::nullopt;
        // bit_ counts from the byte's top bit, so bit_ 0 selects bit 7.
        v = v << 1 | ((data_[byte_] >> (7 - bit_)) & 1);
        if (++bit_ == 8) {
            bit_ = 0;
            ++byte_;
        }
    }
    return v;
}

// Returns a view of count bytes of the reader's data starting after Align(), and advances past
// them; with too few bytes left it returns nullopt and the position stays where Align() put it.
std::optional<std::span<const std::uint8_t>> BitReader::TakeBytes(std::size_t count) {
    Align();
    // The first test keeps the subtraction from wrapping when the position is already past the
    // end.
    if (byte_ > data_.size() || data_.size() - byte_ < count)
        return std::nullopt;
    const auto out = data_.subspan(byte_, count);
    byte_ += count;
    return out;
}

// Rejects any line whose prefix length is negative or above kMaxPrefixLength, or whose range
// length is outside 0..32. Lines with prefix length 0 are kept in lines_ but get no code, which is
// how a table leaves out a lower or upper range line.
std::optional<HuffmanTable> HuffmanTable::FromLines(std::vector<HuffmanLine> lines) {
    HuffmanTable t;
    int longest = 0;
    for (const HuffmanLine& line : lines) {
        if (line.prefix_length < 0 || line.prefix_length > kMaxPrefixLength ||
            line.range_length < 0 || line.range_length > 32)
            return std::nullopt;
        longest = std::max(longest, line.prefix_length);
    }
    t.by_length_.resize(static_cast<std::size_t>(longest) + 1);
    t.first_code_.assign(static_cast<std::size_t>(longest) + 1, 0);
    for (std::uint32_t k = 0; k < lines.size(); ++k) {
        // Indices go in by list order, so among lines of equal prefix length the earlier one takes
        // the smaller code.
        if (lines[k].prefix_length > 0)
            t.by_length_[static_cast<std::size_t>(lines[k].prefix_length)].push_back(k);
    }
    // Canonical codes: each length's first code follows the shorter ones'.
    for (std::size_t len = 1; len < t.by_length_.size(); ++len) {
        // Example: prefix lengths 1, 2, 3, 3 give first codes 0, (0+1)<<1 = 2 and (2+1)<<1 = 6, so
        // the lines get 0, 10, 110 and 111. Length 0 holds no lines, hence the zero used for
        // length 1.
        const std::uint64_t before = len == 1 ? 0 : t.by_length_[len - 1].size();
        t.first_code_[len] = (t.first_code_[len - 1] + before) << 1;
    }
    t.lines_ = std::move(lines);
    return t;
}

// Extends the code one bit at a time and stops at the first length where it falls among that
// length's codes; canonical assignment makes that match unique. With Standard(1), bits 10 match
// the second line (low 16, 8 range bits), and a following 00000101 gives 16 + 5 = 21.
std::optional<HuffmanValue> HuffmanTable::Decode(BitReader& in) const {
    std::uint64_t code = 0;
    for (std::size_t len = 1; len < by_length_.size(); ++len) {
        const auto bit = in.Bits(1);
        if (!bit)
            return std::nullopt;
        code = code << 1 | *bit;
        const auto& at_length = by_length_[len];
        // A code below this length's first code or past its last one needs more bits.
        if (code < first_code_[len] || code - first_code_[len] >= at_length.size())
            continue;
        const HuffmanLine& line = lines_[at_length[code - first_code_[len]]];
        if (line.kind == HuffmanLine::kOob)
            return HuffmanValue{0, true};
        const auto offset = in.Bits(line.range_length);
        if (!offset)
            return std::nullopt;
        return HuffmanValue{
            line.kind == HuffmanLine::kLower ? line.low - *offset : line.low + *offset, false};
    }
    // Reaching here means no line matched within the longest prefix length.
    return std::nullopt;
}

// Reads a 9-byte header, then packed lines. Byte 0 holds the OOB flag in bit 0 and the prefix and
// range field widths minus one in bits 1-3 and 4-6, so 0x42 means no OOB, 2-bit prefixes and 5-bit
// range fields. Bytes 1-4 and 5-8 are the lowest and highest values as signed big-endian 32-bit
// numbers.
std::optional<HuffmanTable> HuffmanTable::Parse(std::span<const std::uint8_t> data) {
    constexpr std::size_t kHeader = 9;
    if (data.size() < kHeader)
        return std::nullopt;
    const bool oob = data[0] & 1;
    const int prefix_bits = ((data[0] >> 1) & 7) + 1, range_bits = ((data[0] >> 4) & 7) + 1;
    auto be32 = [&](std::size_t at) {
        return static_cast<std::int32_t>(std::uint32_t{data[at]} << 24 |
                                         std::uint32_t{data[at + 1]} << 16 |
                                         std::uint32_t{data[at + 2]} << 8 | data[at + 3]);
    };
    // Widened to 64 bits so that low - 1 and current stepping past high cannot overflow.
    const std::int64_t low = be32(1), high = be32(5);
    BitReader in(data.subspan(kHeader));
    std::vector<HuffmanLine> lines;
    // Every line takes bits of the segment, which bounds their number.
    for (std::int64_t current = low; current < high;) {
        const auto prefix = in.Bits(prefix_bits), range = in.Bits(range_bits);
        // A range field above 31 is rejected, so each range line reads at most 31 offset bits.
        if (!prefix || !range || *range > 31)
            return std::nullopt;
        lines.push_back({static_cast<int>(*prefix), static_cast<int>(*range), current});
        // Each line covers 2^range values from current, so with low 0, high 10 and range fields of
        // 3, lines start at 0 and 8 and the loop stops at 16.
        current += std::int64_t{1} << *range;
    }
    // After the range lines come the lower line (32 range bits, counting down from low - 1), the
    // upper line (32 range bits, up from high) and, only with the OOB flag, the OOB line; only a
    // prefix length is read for each.
    for (HuffmanLine::Kind kind : {HuffmanLine::kLower, HuffmanLine::kUpper, HuffmanLine::kOob}) {
        // OOB is the last kind, so break just ends the loop.
        if (kind == HuffmanLine::kOob && !oob)
            break;
        const auto prefix = in.Bits(prefix_bits);
        if (!prefix)
            return std::nullopt;
        lines.push_back({static_cast<int>(*prefix), kind == HuffmanLine::kOob ? 0 : 32,
                         kind == HuffmanLine::kLower ? low - 1 : high, kind});
    }
    // FromLines then checks each prefix length against kMaxPrefixLength and assigns the codes.
    return FromLines(std::move(lines));
}

namespace {

// A standard table as its lines of values (prefix length, range length,
// lowest value), then the lower and the upper range line, then the OOB line's
// prefix length where the table has one.
struct StandardLine {
    int prefix;
    int range;
    std::int32_t low;
};

// Assigns kinds by position: the leading entries are range lines, followed by lower, upper and,
// when oob is set, OOB. The result of FromLines is dereferenced without a check, so every built-in
// table must pass its limits.
HuffmanTable MakeStandard(std::initializer_list<StandardLine> values, bool oob) {
    std::vector<HuffmanLine> lines;
    const std::size_t count = values.size();
    const std::size_t ranges = count - (oob ? 3 : 2);
    std::size_t k = 0;
    for (const StandardLine& v : values) {
        // Example: the second table has eight entries with oob set, so ranges is 5 and entries 5,
        // 6 and 7 become lower, upper and OOB.
        HuffmanLine::Kind kind = k < ranges        ? HuffmanLine::kRange
                                 : k == ranges     ? HuffmanLine::kLower
                                 : k == ranges + 1 ? HuffmanLine::kUpper
                                                   : HuffmanLine::kOob;
        lines.push_back({v.prefix, v.range, v.low, kind});
        ++k;
    }
    return *HuffmanTable::FromLines(std::move(lines));
}

// Built once, on the first call, as a function-local static. A lower or upper line with prefix
// length 0, such as the first table's lower line, gets no code and so never decodes.
const std::array<HuffmanTable, 15>& StandardTables() {
    static const std::array<HuffmanTable, 15> tables = {
        MakeStandard({{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {0, 32, -1}, {3, 32, 65808}}, false),
        MakeStandard({{1, 0, 0},
                      {2, 0, 1},
                      {3, 0, 2},
                      {4, 3, 3},
                      {5, 6, 11},
                      {0, 32, -1},
                      {6, 32, 75},
                      {6, 0, 0}},
                     true),
        MakeStandard({{8, 8, -256},
                      {1, 0, 0},
                      {2, 0, 1},
                      {3, 0, 2},
                      {4, 3, 3},
                      {5, 6, 11},
                      {8, 32, -257},
                      {7, 32, 75},
                      {6, 0, 0}},
                     true),
        MakeStandard(
            {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {0, 32, -1}, {5, 32, 76}},
            false),
        MakeStandard({{7, 8, -255},
                      {1, 0, 1},
                      {2, 0, 2},
                      {3, 0, 3},
                      {4, 3, 4},
                      {5, 6, 12},
                      {7, 32, -256},
                      {6, 32, 76}},
                     false),
        MakeStandard({{5, 10, -2048},
                      {4, 9, -1024},
                      {4, 8, -512},
                      {4, 7, -256},
                      {5, 6, -128},
                      {5, 5, -64},
                      {4, 5, -32},
                      {2, 7, 0},
                      {3, 7, 128},
                      {3, 8, 256},
                      {4, 9, 512},
                      {4, 10, 1024},
                      {6, 32, -2049},
                      {6, 32, 2048}},
                     false),
        MakeStandard({{4, 9, -1024},
                      {3, 8, -512},
                      {4, 7, -256},
                      {5, 6, -128},
                      {5, 5, -64},
                      {4, 5, -32},
                      {4, 5, 0},
                      {5, 5, 32},
                      {5, 6, 64},
                      {4, 7, 128},
                      {3, 8, 256},
                      {3, 9, 512},
                      {3, 10, 1024},
                      {5, 32, -1025},
                      {5, 32, 2048}},
                     false),
        MakeStandard(
            {{8, 3, -15},  {9, 1, -7},    {8, 1, -5},  {9, 0, -3},  {7, 0, -2},  {4, 0, -1},
             {2, 1, 0},    {5, 0, 2},     {6, 0, 3},   {3, 4, 4},   {6, 1, 20},  {4, 4, 22},
             {4, 5, 38},   {5, 6, 70},    {5, 7, 134}, {6, 7, 262}, {7, 8, 390}, {6, 10, 646},
             {9, 32, -16}, {9, 32, 1670}, {2, 0, 0}},
            true),
        MakeStandard(
            {{8, 4, -31},   {9, 2, -15},  {8, 2, -11},   {9, 1, -7},  {7, 1, -5},  {4, 1, -3},
             {3, 1, -1},    {3, 1, 1},    {5, 1, 3},     {6, 1, 5},   {3, 5, 7},   {6, 2, 39},
             {4, 5, 43},    {4, 6, 75},   {5, 7, 139},   {5, 8, 267}, {6, 8, 523}, {7, 9, 779},
             {6, 11, 1291}, {9, 32, -32}, {9, 32, 3339}, {2, 0, 0}},
            true),
        MakeStandard(
            {{7, 4, -21},  {8, 0, -5},    {7, 0, -4},  {5, 0, -3},  {2, 2, -2},    {5, 0, 2},
             {6, 0, 3},    {7, 0, 4},     {8, 0, 5},   {2, 6, 6},   {5, 5, 70},    {6, 5, 102},
             {6, 6, 134},  {6, 7, 198},   {6, 8, 326}, {6, 9, 582}, {6, 10, 1094}, {7, 11, 2118},
             {8, 32, -22}, {8, 32, 4166}, {2, 0, 0}},
            true),
        MakeStandard({{1, 0, 1},
                      {2, 1, 2},
                      {4, 0, 4},
                      {4, 1, 5},
                      {5, 1, 7},
                      {5, 2, 9},
                      {6, 2, 13},
                      {7, 2, 17},
                      {7, 3, 21},
                      {7, 4, 29},
                      {7, 5, 45},
                      {7, 6, 77},
                      {0, 32, 0},
                      {7, 32, 141}},
                     false),
        MakeStandard({{1, 0, 1},
                      {2, 0, 2},
                      {3, 1, 3},
                      {5, 0, 5},
                      {5, 1, 6},
                      {6, 1, 8},
                      {7, 0, 10},
                      {7, 1, 11},
                      {7, 2, 13},
                      {7, 3, 17},
                      {7, 4, 25},
                      {8, 5, 41},
                      {0, 32, 0},
                      {8, 32, 73}},
                     false),
        MakeStandard({{1, 0, 1},
                      {3, 0, 2},
                      {4, 0, 3},
                      {5, 0, 4},
                      {4, 1, 5},
                      {3, 3, 7},
                      {6, 1, 15},
                      {6, 2, 17},
                      {6, 3, 21},
                      {6, 4, 29},
                      {6, 5, 45},
                      {7, 6, 77},
                      {0, 32, 0},
                      {7, 32, 141}},
                     false),
        MakeStandard(
            {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}, {0, 32, -3}, {0, 32, 3}},
            false),
        MakeStandard({{7, 4, -24},
                      {6, 2, -8},
                      {5, 1, -4},
                      {4, 0, -2},
                      {3, 0, -1},
                      {1, 0, 0},
                      {3, 0, 1},
                      {4, 0, 2},
                      {5, 1, 3},
                      {6, 2, 5},
                      {7, 4, 9},
                      {7, 32, -25},
                      {7, 32, 25}},
                     false),
    };
    return tables;
}

}  // namespace

const HuffmanTable& HuffmanTable::Standard(int n) {
    // n counts from 1, so Standard(1) is the first table; n outside 1..15 makes at() throw
    // std::out_of_range.
    return StandardTables().at(static_cast<std::size_t>(n - 1));
}

}  // namespace orvel::pdf::detail::jbig2
