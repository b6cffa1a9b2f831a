// The Huffman side of JBIG2 symbol dictionaries and text regions: a reader of
// bits, the fifteen standard tables and tables that a stream codes itself.
// Not part of the layer's interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orvel::pdf::detail::jbig2 {

// Bits read first bit highest; whole bytes after Align.
class BitReader {
public:
    explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
    // `count` (at most 32) bits as a number; nullopt past the end.
    std::optional<std::uint32_t> Bits(int count);
    // Skips the rest of the byte begun.
    void Align() {
        if (bit_ != 0) {
            ++byte_;
            bit_ = 0;
        }
    }
    // After Align: the next `count` bytes, skipped; nullopt when fewer are left.
    std::optional<std::span<const std::uint8_t>> TakeBytes(std::size_t count);

private:
    std::span<const std::uint8_t> data_;
    std::size_t byte_ = 0;
    int bit_ = 0;
};

// One line of a table: values low .. low + 2^range_length - 1 under a prefix;
// the lower range line counts down from low, OOB stands for no value.
struct HuffmanLine {
    enum Kind : std::uint8_t { kRange, kLower, kUpper, kOob };
    int prefix_length = 0;  // 0: the line has no code
    int range_length = 0;
    std::int64_t low = 0;
    Kind kind = kRange;
};

// A decoded value, or OOB.
struct HuffmanValue {
    std::int64_t value = 0;
    bool oob = false;
};

class HuffmanTable {
public:
    // Codes assigned to the lines by their prefix lengths; nullopt for a
    // prefix or range longer than the limits.
    static std::optional<HuffmanTable> FromLines(std::vector<HuffmanLine> lines);
    // Standard table B.`n` (1 to 15).
    static const HuffmanTable& Standard(int n);
    // The table of a tables segment (`data`: its data part); nullopt when damaged.
    static std::optional<HuffmanTable> Parse(std::span<const std::uint8_t> data);

    // nullopt when the bits match no code or end.
    std::optional<HuffmanValue> Decode(BitReader& in) const;

    // The longest prefix a code may have here (the codes of 32 bits or
    // fewer cover every table of the standard and every sensible stream).
    static constexpr int kMaxPrefixLength = 32;

private:
    std::vector<HuffmanLine> lines_;
    // By prefix length: the first code and the lines that have that length, in order.
    std::vector<std::uint64_t> first_code_;
    std::vector<std::vector<std::uint32_t>> by_length_;
};

}  // namespace orvel::pdf::detail::jbig2
