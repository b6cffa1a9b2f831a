// CCITTFaxDecode: Group 3 one- and two-dimensional coding and Group 4, as
// ITU-T T.4 and T.6 define them, with the parameters of the PDF filter
// (K, EndOfLine, EncodedByteAlign, Columns, Rows, EndOfBlock, BlackIs1).
//
// A row is decoded into its changing elements (the positions where the
// colour flips, starting with white), which also serve as the reference
// line of the next row. Damaged data ends the image at the last good row;
// when Rows is given the missing rows are left white.
#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "platform/pdf/error.h"
#include "platform/pdf/image_filters.h"
#include "platform/pdf/instance.h"

namespace orvel::pdf::detail {

namespace {

// Widest row we accept; wider ones come only from damaged parameters.
constexpr long long kMaxColumns = 1 << 20;
// The longest code in the tables below is 13 bits long; CodeTable keeps one lookup table for each
// length from 1 up to this, and readCode tries no longer codes.
constexpr int kMaxCodeBits = 13;
// readCode treats a 12-bit window equal to this as the end of the data rather than as damage, and
// SkipToEol consumes it before a row.
constexpr std::uint32_t kEol = 1;  // 000000000001 in 12 bits

// `bits` is the code written as '0' and '1' characters, most significant first; `run` is the run
// length it codes or, in kModeCodes, a Mode value.
struct Code {
    const char* bits;
    int run;
};

// Terminating and make-up codes for white runs (T.4 tables 2 and 3).
constexpr Code kWhiteCodes[] = {
    {"00110101", 0},     {"000111", 1},       {"0111", 2},         {"1000", 3},
    {"1011", 4},         {"1100", 5},         {"1110", 6},         {"1111", 7},
    {"10011", 8},        {"10100", 9},        {"00111", 10},       {"01000", 11},
    {"001000", 12},      {"000011", 13},      {"110100", 14},      {"110101", 15},
    {"101010", 16},      {"101011", 17},      {"0100111", 18},     {"0001100", 19},
    {"0001000", 20},     {"0010111", 21},     {"0000011", 22},     {"0000100", 23},
    {"0101000", 24},     {"0101011", 25},     {"0010011", 26},     {"0100100", 27},
    {"0011000", 28},     {"00000010", 29},    {"00000011", 30},    {"00011010", 31},
    {"00011011", 32},    {"00010010", 33},    {"00010011", 34},    {"00010100", 35},
    {"00010101", 36},    {"00010110", 37},    {"00010111", 38},    {"00101000", 39},
    {"00101001", 40},    {"00101010", 41},    {"00101011", 42},    {"00101100", 43},
    {"00101101", 44},    {"00000100", 45},    {"00000101", 46},    {"00001010", 47},
    {"00001011", 48},    {"01010010", 49},    {"01010011", 50},    {"01010100", 51},
    {"01010101", 52},    {"00100100", 53},    {"00100101", 54},    {"01011000", 55},
    {"01011001", 56},    {"01011010", 57},    {"01011011", 58},    {"01001010", 59},
    {"01001011", 60},    {"00110010", 61},    {"00110011", 62},    {"00110100", 63},
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},
    {"00110110", 320},   {"00110111", 384},   {"01100100", 448},   {"01100101", 512},
    {"01101000", 576},   {"01100111", 640},   {"011001100", 704},  {"011001101", 768},
    {"011010010", 832},  {"011010011", 896},  {"011010100", 960},  {"011010101", 1024},
    {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536},
    {"010011010", 1600}, {"011000", 1664},    {"010011011", 1728},
};

// The same for black runs.
constexpr Code kBlackCodes[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
    {"0000001111", 64},
    {"000011001000", 128},
    {"000011001001", 192},
    {"000001011011", 256},
    {"000000110011", 320},
    {"000000110100", 384},
    {"000000110101", 448},
    {"0000001101100", 512},
    {"0000001101101", 576},
    {"0000001001010", 640},
    {"0000001001011", 704},
    {"0000001001100", 768},
    {"0000001001101", 832},
    {"0000001110010", 896},
    {"0000001110011", 960},
    {"0000001110100", 1024},
    {"0000001110101", 1088},
    {"0000001110110", 1152},
    {"0000001110111", 1216},
    {"0000001010010", 1280},
    {"0000001010011", 1344},
    {"0000001010100", 1408},
    {"0000001010101", 1472},
    {"0000001011010", 1536},
    {"0000001011011", 1600},
    {"0000001100100", 1664},
    {"0000001100101", 1728},
};

// Extended make-up codes, shared by both colours (T.4 table 3).
constexpr Code kExtendedCodes[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// The order is used as an index into kOffsets in decode2D: kV0 to kVR3 move a1 right of b1 by 0 to
// 3 pixels, and kVL1 to kVL3 move it left by 1 to 3.
enum Mode { kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3 };

// The mode codes reuse Code, with the Mode value stored in `run`.
constexpr Code kModeCodes[] = {
    {"0001", kPass},   {"001", kHorizontal}, {"1", kV0},       {"011", kVR1},     {"000011", kVR2},
    {"0000011", kVR3}, {"010", kVL1},        {"000010", kVL2}, {"0000010", kVL3},
};

// Lookup by code length: table[length][code] = run (or mode), -1 if none.
class CodeTable {
public:
    // Merges one colour's own codes with the shared extended make-up codes. Each length gets
    // 2^length slots set to -1, so any bit pattern that is not a code of that length looks up as
    // -1.
    template <std::size_t N, std::size_t M>
    CodeTable(const Code (&codes)[N], const Code (&more)[M]) {
        for (int len = 1; len <= kMaxCodeBits; ++len)
            table_[len].assign(std::size_t{1} << len, -1);
        for (const Code& c : codes)
            add(c);
        for (const Code& c : more)
            add(c);
    }
    // Used only for the mode codes, which have no extended table to merge.
    template <std::size_t N>
    explicit CodeTable(const Code (&codes)[N]) {
        for (int len = 1; len <= kMaxCodeBits; ++len)
            table_[len].assign(std::size_t{1} << len, -1);
        for (const Code& c : codes)
            add(c);
    }
    // `len` must lie in 1..kMaxCodeBits and `code` below 2^len; readCode gets `code` from
    // peek(len), which keeps it in that range.
    int find(int len, std::uint32_t code) const { return table_[len][code]; }

private:
    // Packs the character string into an integer, most significant bit first; for example "011"
    // gives 3 with length 3, stored at table_[3][3].
    void add(const Code& c) {
        std::uint32_t v = 0;
        int len = 0;
        for (const char* p = c.bits; *p; ++p, ++len)
            v = (v << 1) | (*p == '1');
        table_[len][v] = c.run;
    }
    // Index 0 is never filled, because no code is shorter than one bit.
    std::array<std::vector<int>, kMaxCodeBits + 1> table_;
};

// Reads the data most significant bit first, one bit position at a time.
class BitReader {
public:
    explicit BitReader(const std::vector<std::uint8_t>& data) : data_(data) {}
    // The next n bits (n <= 24), zeros past the end.
    std::uint32_t peek(int n) const {
        // For position pos_ + i, the byte is bit >> 3 and the shift is 7 minus the bit's place in
        // that byte; for example position 10 reads byte 1 shifted right by 5. Bytes past the end
        // count as zero.
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            std::size_t bit = pos_ + static_cast<std::size_t>(i);
            std::size_t byte = bit >> 3;
            int b = byte < data_.size() ? (data_[byte] >> (7 - (bit & 7))) & 1 : 0;
            v = (v << 1) | static_cast<std::uint32_t>(b);
        }
        return v;
    }
    // This may move past the end; atEnd and exhausted then report true.
    void skip(int n) { pos_ += static_cast<std::size_t>(n); }
    // Rounds the position up to a multiple of 8: 13 becomes 16, and 16 stays 16.
    void alignToByte() { pos_ = (pos_ + 7) & ~std::size_t{7}; }
    bool atEnd() const { return pos_ >= data_.size() * 8; }
    // Fewer than n bits left.
    bool exhausted(int n) const { return pos_ + static_cast<std::size_t>(n) > data_.size() * 8; }

private:
    // Holds a reference to the caller's bytes, so the vector must outlive the reader and the
    // decoder that owns it.
    const std::vector<std::uint8_t>& data_;
    std::size_t pos_ = 0;
};

// Thrown when a code does not match or a row breaks its own order; DecodeCcitt marks the image as
// damaged.
struct DecodeFailure {};
// Thrown when an EOL, or fewer than 12 bits, follows where a code was expected; DecodeCcitt ends
// the image there without marking it as damaged.
struct EndOfData {};

// Keeps the bit reader and two rows of changing elements: `cur_`, being built, and `ref_`, the row
// before it plus two sentinels.
class CcittDecoder {
public:
    CcittDecoder(const std::vector<std::uint8_t>& data, int columns)
        : in_(data), columns_(columns) {
        // Before the first row, the reference line is all white: only the two sentinels at
        // `columns`, so b1 and b2 both start at the right edge.
        ref_ = {columns_, columns_};
    }

    // Changing elements of the row just decoded.
    const std::vector<int>& row() const { return cur_; }

    // Exposed so DecodeCcitt can skip EOLs, tag bits and alignment padding between rows.
    BitReader& in() { return in_; }

    // Tries lengths from the shortest up. Because the codes in one table share no prefixes, the
    // first length that matches is the code, and only then are its bits consumed. It stops early
    // once fewer than `len` bits remain.
    int readCode(const CodeTable& table) {
        for (int len = 1; len <= kMaxCodeBits; ++len) {
            if (in_.exhausted(len))
                break;
            int v = table.find(len, in_.peek(len));
            if (v >= 0) {
                in_.skip(len);
                return v;
            }
        }
        // When nothing matched, 12 bits equal to an EOL, or too few bits left, mean the data ended
        // in an orderly way; anything else is damage.
        if (in_.peek(12) == kEol || in_.exhausted(12))
            throw EndOfData{};
        throw DecodeFailure{};
    }

    // A run of one colour: make-up codes, then one terminating code.
    int readRun(bool white) {
        // Built once, on first use, and shared by every later call.
        static const CodeTable kWhite(kWhiteCodes, kExtendedCodes);
        static const CodeTable kBlack(kBlackCodes, kExtendedCodes);
        int total = 0;
        for (;;) {
            int run = readCode(white ? kWhite : kBlack);
            total += run;
            // Bounds the make-up loop. With 1728 columns, a total above 4288 is rejected, so a
            // stream of make-up codes cannot add up without end.
            if (total > columns_ + 2560)
                throw DecodeFailure{};
            // Make-up codes are 64 or more, so a value below 64 is the terminating code that ends
            // the run; a terminating 0 ends it too.
            if (run < 64)
                return total;
        }
    }

    // Runs alternate, starting with white. The end of each run, clamped to the width, is one
    // changing element. For example, 10 columns with runs 3, 4 and 3 give the changes 3, 7 and 10.
    void decode1D() {
        cur_.clear();
        int pos = 0;
        bool white = true;
        while (pos < columns_) {
            pos = std::min(columns_, pos + readRun(white));
            addChange(pos);
            white = !white;
        }
        finishRow();
    }

    // a0 starts at -1, an imaginary white element just left of the row, so a first change at
    // column 0 can still be coded.
    void decode2D() {
        static const CodeTable kModes(kModeCodes);
        cur_.clear();
        int a0 = -1;
        bool white = true;
        // a0 only grows, so ri only moves forward over the reference line while the row is
        // decoded.
        std::size_t ri = 0;  // first reference change right of a0
        while (a0 < columns_) {
            // b1: first change on the reference line right of a0 whose new
            // colour is the opposite of a0's; b2 the one after it.
            while (ri < ref_.size() && ref_[ri] <= a0)
                ++ri;
            // Changes at even indexes turn the row black, because every row starts white. When a0
            // is white, b1 must be a change at an even index; when black, at an odd index. For
            // example, ref {3,7,10,10,10} with a0 = -1 gives b1 = 3 and b2 = 7.
            std::size_t bi = ri;
            if (bi < ref_.size() && (bi % 2 == 0) != white)
                ++bi;
            // Past the last reference change, b1 and b2 fall on the right edge.
            int b1 = bi < ref_.size() ? ref_[bi] : columns_;
            int b2 = bi + 1 < ref_.size() ? ref_[bi + 1] : columns_;
            int mode = readCode(kModes);
            switch (mode) {
                case kPass:
                    // Pass mode records no change and keeps the colour; a0 just jumps to b2.
                    a0 = b2;
                    break;
                case kHorizontal: {
                    // At the start of a row a0 is -1, but the first run is counted from column 0.
                    int start = std::max(a0, 0);
                    // A run in a0's colour, then one in the other colour. Both are clamped to the
                    // width, and the colour is unchanged afterwards because it flipped twice.
                    int a1 = std::min(columns_, start + readRun(white));
                    int a2 = std::min(columns_, a1 + readRun(!white));
                    addChange(a1);
                    addChange(a2);
                    a0 = a2;
                    break;
                }
                default: {
                    // Indexed by Mode; the first two entries belong to the modes handled above,
                    // and the third is kV0.
                    static const int kOffsets[] = {0, 0, 0, 1, 2, 3, -1, -2, -3};
                    int a1 = b1 + kOffsets[mode];
                    // A vertical code that lands outside the row or left of a0 cannot come from
                    // valid data.
                    if (a1 < 0 || a1 > columns_ || a1 < a0)
                        throw DecodeFailure{};
                    addChange(a1);
                    a0 = a1;
                    white = !white;
                    break;
                }
            }
        }
        finishRow();
    }

private:
    // Positions may repeat, since zero-length runs happen, but must never decrease; PaintRow
    // relies on that order.
    void addChange(int pos) {
        if (!cur_.empty() && pos < cur_.back())
            throw DecodeFailure{};
        cur_.push_back(pos);
    }
    // Without the two sentinels at `columns`, decode2D could not read b1 and b2 at the end of the
    // next row.
    void finishRow() {
        // Sentinels so that b1 and b2 always exist on the next row.
        ref_ = cur_;
        ref_.push_back(columns_);
        ref_.push_back(columns_);
    }

    BitReader in_;
    int columns_;
    std::vector<int> ref_;
    std::vector<int> cur_;
};

// Skips fill bits; consumes an EOL when there is one. Returns true if found.
bool SkipToEol(BitReader& in) {
    // Only runs of 12 zero bits are skipped, one bit at a time. No run or mode code begins with
    // that many zeros, so the start of a row without an EOL is left alone.
    while (!in.exhausted(12) && in.peek(12) == 0)
        in.skip(1);
    // Returns false when the data has no EOL here, as in coding that uses none.
    if (!in.exhausted(12) && in.peek(12) == kEol) {
        in.skip(12);
        return true;
    }
    return false;
}

// Fills the row with white, then paints black every span from an even-indexed change up to the
// next change, or to the right edge when the count is odd. With BlackIs1, black is a 1 bit;
// otherwise it is a 0 bit.
void PaintRow(const std::vector<int>& changes, int columns, bool black_is_1, std::uint8_t* row) {
    const std::size_t bytes = (static_cast<std::size_t>(columns) + 7) / 8;
    std::fill(row, row + bytes, black_is_1 ? 0x00 : 0xFF);
    for (std::size_t i = 0; i + 1 <= changes.size(); i += 2) {
        int from = changes[i];
        int to = i + 1 < changes.size() ? changes[i + 1] : columns;
        for (int x = from; x < to && x < columns; ++x) {
            std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
            if (black_is_1) {
                row[x >> 3] |= bit;
            } else {
                row[x >> 3] &= static_cast<std::uint8_t>(~bit);
            }
        }
    }
    // Clears the padding bits past the last column. With 10 columns the mask 0xFF << 6 keeps the
    // top two bits of the second byte.
    if (columns % 8 != 0)
        row[bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - columns % 8));
}

}  // namespace

// K < 0 is pure two-dimensional coding with no EOLs or tag bits. K = 0 is one-dimensional only. K
// > 0 mixes both, with a tag bit after each row's EOL position. The defaults follow the PDF
// filter's own defaults.
std::vector<std::uint8_t> DecodeCcitt(const std::vector<std::uint8_t>& data,
                                      const CosObject& parms, std::size_t wanted) {
    const long long k = parms.get("K").intValue(0);
    const bool end_of_line = parms.get("EndOfLine").boolValue(false);
    const bool byte_align = parms.get("EncodedByteAlign").boolValue(false);
    const long long columns = parms.get("Columns").intValue(1728);
    const long long rows = parms.get("Rows").intValue(0);
    const bool end_of_block = parms.get("EndOfBlock").boolValue(true);
    const bool black_is_1 = parms.get("BlackIs1").boolValue(false);
    // Rows = 0 means the height is not given; then the data alone decides how many rows there are.
    if (columns <= 0 || columns > kMaxColumns || rows < 0) {
        throw Error(ErrorCode::kStreamDecode, "CCITTFaxDecode: bad Columns or Rows");
    }
    // For example, 1728 columns give 216 bytes per row.
    const std::size_t row_bytes = static_cast<std::size_t>((columns + 7) / 8);
    // The rows the caller reads, when it says: a damaged /Rows may claim millions more,
    // which would only be padding, and data may code millions of rows of a bit each.
    const std::size_t wanted_rows =
        wanted > 0 ? (wanted + row_bytes - 1) / row_bytes : std::numeric_limits<std::size_t>::max();
    // The check is made before decoding and uses division, so a huge Rows value cannot overflow a
    // product. For example, wanted = 1000 with 216-byte rows limits the work to 5 rows.
    if (rows > 0 && std::min(static_cast<std::size_t>(rows), wanted_rows) >
                        kMaxDecodedImageBytes / row_bytes) {
        throw Error(ErrorCode::kLimit, "CCITTFaxDecode: image too large");
    }
    // With neither Rows nor `wanted`, this is the largest size_t, and only the end of the data or
    // the size limit ends the loop.
    const std::size_t last_row =
        rows > 0 ? std::min(static_cast<std::size_t>(rows), wanted_rows) : wanted_rows;

    CcittDecoder dec(data, static_cast<int>(columns));
    BitReader& in = dec.in();
    std::vector<std::uint8_t> out;
    bool damaged = false;
    std::size_t done = 0;
    for (;;) {
        if (done == last_row)
            break;
        // Checked on every row, because without Rows the data alone may code rows without end.
        if (out.size() + row_bytes > kMaxDecodedImageBytes) {
            throw Error(ErrorCode::kLimit, "CCITTFaxDecode: image too large");
        }
        // With EOL codes the fill bits come before the EOL, which ends on a
        // byte boundary; the zero skipping below takes care of them.
        if (byte_align && done > 0 && (k < 0 || !end_of_line))
            in.alignToByte();
        try {
            // Group 3: skip fill bits and the optional EOL, look for the end of the block, then
            // read the tag bit when K > 0.
            if (k >= 0) {
                bool eol = SkipToEol(in);
                if (eol && end_of_block) {
                    // Return to control: a second EOL (after the tag bit).
                    int tag = k > 0 ? 1 : 0;
                    // Only peeks, consuming nothing. With K > 0 the 13 bits must be the tag 1
                    // followed by an EOL, that is (1 << 12) | kEol; with K = 0 they must be a bare
                    // EOL in 12 bits.
                    if (in.peek(12 + tag) == (k > 0 ? (1u << 12) | kEol : kEol))
                        break;
                }
                // With EndOfLine set, a row after the first that has no EOL and fewer than 12 bits
                // left is only trailing padding.
                if (end_of_line && !eol && done > 0 && in.exhausted(12))
                    break;
                bool two_d = false;
                if (k > 0) {
                    if (in.exhausted(1))
                        break;
                    // A tag bit of 0 means the row is coded two-dimensionally, and 1 means
                    // one-dimensionally.
                    two_d = in.peek(1) == 0;
                    in.skip(1);
                }
                if (in.atEnd())
                    break;
                if (two_d) {
                    dec.decode2D();
                } else {
                    dec.decode1D();
                }
            } else {
                // Group 4 has no EOLs or tags; the end-of-block code reaches readCode as an EOL
                // and ends the loop through EndOfData.
                if (in.atEnd())
                    break;
                dec.decode2D();
            }
        } catch (const EndOfData&) {
            // An orderly end: rows read so far are kept and no warning is given.
            break;
        } catch (const DecodeFailure&) {
            damaged = true;
            break;
        }
        // A row is appended only after it decoded fully, so a row that threw leaves nothing half
        // painted in the output.
        out.resize(out.size() + row_bytes);
        PaintRow(dec.row(), static_cast<int>(columns), black_is_1,
                 out.data() + out.size() - row_bytes);
        ++done;
    }
    // Only a declared height is padded; without Rows the image just ends at the last good row.
    if (rows > 0 && done < last_row) {
        // If not one row could be decoded, the data is refused instead of returning an all-white
        // image. Empty data that simply ended is padded instead.
        if (done == 0 && damaged)
            throw Error(ErrorCode::kStreamDecode, "CCITTFaxDecode: bad data");
        damaged = true;
        std::vector<std::uint8_t> white(row_bytes, black_is_1 ? 0x00 : 0xFF);
        if (columns % 8 != 0)
            white.back() &= static_cast<std::uint8_t>(0xFF << (8 - columns % 8));
        // last_row * row_bytes was already bounded by the check before decoding, so this cannot
        // pass the limit.
        out.reserve(last_row * row_bytes);  // checked against the limit
        while (done < last_row) {
            out.insert(out.end(), white.begin(), white.end());
            ++done;
        }
    }
    // Reached when Rows is absent and the data yields no row.
    if (done == 0)
        throw Error(ErrorCode::kStreamDecode, "CCITTFaxDecode: no rows");
    if (damaged) {
        // The warning goes to the current Instance only when there is one; otherwise the damage is
        // not reported.
        if (Instance* inst = Instance::Current()) {
            inst->addWarning("CCITTFaxDecode: damaged data, missing rows left white");
        }
    }
    return out;
}

}  // namespace orvel::pdf::detail
