/*
 * Decodes text regions and symbol dictionaries into bitmaps, with either the arithmetic (MQ) coder
 * or Huffman tables and raw bits. TextDecoder stores custom tables and decoded dictionaries keyed
 * by segment number. Referred collects the symbols and tables a segment names, so those segments
 * must be added before any segment that refers to them. DictionaryDecoder builds symbols height
 * class by height class, by generic coding, refinement or aggregation (through RegionDecoder), or
 * by slicing a collective bitmap, and then keeps the exported ones. Every stage charges its work
 * to the owning TextDecoder, and any damaged or over-budget input ends in nullopt or false.
 */
#include "platform/pdf/jbig2_text.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/pdf/cos.h"
#include "platform/pdf/error.h"
#include "platform/pdf/image_filters.h"

namespace orvel::pdf::detail::jbig2 {

namespace {

// Reads four bytes at `at` as a big-endian number, so bytes 00 00 01 02 give 258; callers check
// first that `at + 4` fits in `d`.
std::uint32_t Be32(std::span<const std::uint8_t> d, std::size_t at) {
    return (std::uint32_t{d[at]} << 24) | (std::uint32_t{d[at + 1]} << 16) |
           (std::uint32_t{d[at + 2]} << 8) | d[at + 3];
}

// The arithmetic integer decoder (one set of 512 contexts a kind of number).
class IntegerDecoder {
public:
    // The value, or OOB.
    HuffmanValue Decode(MqDecoder& mq) {
        // The context index is the bits decoded so far with a leading 1 marker, so the first bit
        // uses context 1.
        std::uint32_t prev = 1;
        auto bit = [&] {
            const int d = mq.Decode(contexts_, prev);
            // Once the history reaches 256, only its low eight bits are kept and bit 8 is set, so
            // the index stays below 512: prev 300 with d 0 becomes (600 & 511) | 256 = 344.
            prev = prev < 256 ? (prev << 1 | d) : (((prev << 1 | d) & 511) | 256);
            return d;
        };
        auto bits = [&](int count) {
            std::int64_t v = 0;
            for (int k = 0; k < count; ++k)
                v = v << 1 | bit();
            return v;
        };
        // A sign bit, then up to five 1 bits pick a range: 0-3, 4-19, 20-83, 84-339, 340-4435, or
        // 4436 and up. For example, prefix 1,0 followed by the four bits 0101 gives 5 + 4 = 9.
        const int sign = bit();
        std::int64_t v;
        if (!bit())
            v = bits(2);
        else if (!bit())
            v = bits(4) + 4;
        else if (!bit())
            v = bits(6) + 20;
        else if (!bit())
            v = bits(8) + 84;
        else if (!bit())
            v = bits(12) + 340;
        else
            v = bits(32) + 4436;
        // A negative zero stands for OOB, so it never comes back as a plain 0.
        if (sign && v == 0)
            return {0, true};
        return {sign ? -v : v, false};
    }

private:
    // Each IntegerDecoder owns its 512 adaptive contexts, so each kind of number learns its own
    // statistics.
    MqContexts contexts_{512};
};

// The arithmetic contexts of text regions, and of the refinements and
// aggregates of a symbol dictionary, which go on from one symbol to the next.
struct TextContexts {
    // The id contexts are indexed by the bits of an id under a leading 1, so indices run up to
    // 2^(L+1) - 1: code length 3 needs 16 contexts.
    explicit TextContexts(int code_length)
        : code_length(code_length), id(std::size_t{2} << code_length) {}
    int code_length;
    // These decoders live as long as the TextContexts does, so their state carries from one
    // instance or symbol to the next.
    IntegerDecoder dt, fs, ds, it, ri, rdw, rdh, rdx, rdy;
    MqContexts id;
    MqContexts refine{kRefinementContexts};
};

// Bits of a number of `count` values: ceil(log2(count)).
int CodeLength(std::size_t count) {
    // One value needs 0 bits, and so does an empty list: then SymbolId reads nothing and yields 0.
    // Five values need 3 bits.
    int bits = 0;
    while ((std::size_t{1} << bits) < count)
        ++bits;
    return bits;
}

// How a text region is coded and drawn.
struct TextParams {
    bool huffman = false;
    bool refine = false;
    // A strip is 2^log_strips rows tall, so 0 to 3 give strips of 1, 2, 4 or 8.
    int log_strips = 0;
    int corner = 1;  // bottom-left 0, top-left 1, bottom-right 2, top-right 3
    bool transposed = false;
    int op = 0;  // OR, AND, XOR, XNOR
    int default_pixel = 0;
    // A signed offset from -16 to 15, added to every DS after the first in a strip.
    int ds_offset = 0;
    RefinementCoding refinement;
    std::int64_t width = 0;
    std::int64_t height = 0;
    // How many symbol instances are drawn; decoding stops as soon as this many are placed.
    std::size_t instances = 0;
    // Huffman coding: FS, DS, DT, RDW, RDH, RDX, RDY, RSIZE; the symbols'
    // codes (none: numbers of the contexts' code length).
    std::array<const HuffmanTable*, 8> tables{};
    // Codes for symbol ids built from the region's own code-length table; null makes SymbolId read
    // raw bits.
    const HuffmanTable* ids = nullptr;
};

// Indexes TextParams::tables in the order of its fields; the arithmetic IT value borrows kDt,
// whose table is never read because Huffman regions take T from raw bits.
enum TableIndex { kFs, kDs, kDt, kRdw, kRdh, kRdx, kRdy, kRsize };

}  // namespace

// The numbers of a text region, from the arithmetic decoder or from bits.
class RegionDecoder {
public:
    // Holds references only, so the params, symbols and contexts must outlive the decoder. A
    // non-null `mq` selects arithmetic decoding; otherwise every number comes from `bits`.
    RegionDecoder(TextDecoder& owner, const TextParams& p, std::span<const Symbol> symbols,
                  TextContexts& cx, MqDecoder* mq, BitReader* bits)
        : owner_(owner), p_(p), symbols_(symbols), cx_(cx), mq_(mq), bits_(bits) {}

    // Reads an initial strip T, then for each strip a DT, a first S (FS) and further S steps (DS)
    // until OOB. Each instance reads its T within the strip, a symbol id and, when refinement is
    // on, a refinement flag, and is then drawn.
    std::optional<Bitmap> Decode() {
        // The region itself takes memory, as a page does, and the work of clearing it.
        const auto area = static_cast<std::uint64_t>(p_.width) * static_cast<std::uint64_t>(p_.height);
        // The area is in pixels, which is why the byte limit is multiplied by 8; the extra
        // `height` pays for per-row work.
        if (area > kMaxDecodedImageBytes * 8 ||
            !owner_.Charge(area + static_cast<std::uint64_t>(p_.height)))
            return std::nullopt;
        Bitmap region = Bitmap::White(static_cast<std::uint32_t>(p_.width),
                                      static_cast<std::uint32_t>(p_.height));
        // A default pixel of 1 starts the region all black, so AND and XNOR placements act on set
        // pixels.
        if (p_.default_pixel)
            std::fill(region.data.begin(), region.data.end(), 0xFF);
        const std::int64_t strips = std::int64_t{1} << p_.log_strips;
        auto strip_t = Number(cx_.dt, kDt);
        if (!strip_t)
            return std::nullopt;
        // The initial value is scaled by the strip size and negated, so the first DT counts from
        // it: with 4-row strips, an initial 2 gives -8, and a DT of 3 then gives strip T 4.
        std::int64_t t_strip = -*strip_t * strips, first_s = 0;
        std::size_t done = 0;
        while (done < p_.instances) {
            const auto dt = Number(cx_.dt, kDt);
            if (!dt)
                return std::nullopt;
            // DT counts whole strips, not rows.
            t_strip += *dt * strips;
            std::int64_t cur_s = 0;
            for (bool first = true;; first = false) {
                if (first) {
                    const auto fs = Number(cx_.fs, kFs);
                    if (!fs)
                        return std::nullopt;
                    // FS adds to the previous strip's first S, not to zero, so first_s keeps
                    // running across strips.
                    first_s += *fs;
                    cur_s = first_s;
                } else {
                    const auto ds = Value(cx_.ds, kDs);
                    if (!ds)
                        return std::nullopt;
                    // OOB ends the strip, and the outer loop reads the next DT.
                    if (ds->oob)
                        break;
                    // After Place, cur_s already sits on the last pixel of the previous symbol, so
                    // DS plus the offset is the gap to the next one.
                    cur_s += ds->value + p_.ds_offset;
                }
                if (done == p_.instances)
                    return region;  // more instances than the region counts: those drawn
                // A fixed charge for each instance bounds the work even when symbols are empty or
                // fall outside the region.
                if (!owner_.Charge(kStepPixels))
                    return std::nullopt;
                std::int64_t cur_t = 0;
                // A strip one row tall needs no T offset, so nothing is read for it.
                if (strips > 1) {
                    if (mq_ != nullptr) {
                        const auto it = Value(cx_.it, kDt);
                        if (!it || it->oob)
                            return std::nullopt;
                        cur_t = it->value;
                    } else {
                        // In Huffman mode, the offset within the strip is log_strips raw bits.
                        const auto bits = bits_->Bits(p_.log_strips);
                        if (!bits)
                            return std::nullopt;
                        cur_t = *bits;
                    }
                }
                const auto id = SymbolId();
                // An id beyond the symbols given fails the whole region; nothing partial is
                // returned.
                if (!id || *id >= symbols_.size())
                    return std::nullopt;
                int refined = 0;
                if (p_.refine) {
                    if (mq_ != nullptr) {
                        // A nonzero value means the instance is refined; OOB decodes as value 0,
                        // so it reads as not refined.
                        refined = cx_.ri.Decode(*mq_).value != 0;
                    } else {
                        const auto bit = bits_->Bits(1);
                        if (!bit)
                            return std::nullopt;
                        refined = static_cast<int>(*bit);
                    }
                }
                // `shown` points either into the shared symbol list or into `own`, which holds a
                // refined copy until Place has drawn it.
                const Bitmap* shown = symbols_[*id].get();
                std::optional<Bitmap> own;
                if (refined) {
                    own = Refine(*shown);
                    if (!own)
                        return std::nullopt;
                    shown = &*own;
                }
                // Place also moves cur_s past the symbol, ready for the next DS.
                if (!Place(*shown, cur_s, t_strip + cur_t, region))
                    return std::nullopt;
                ++done;
            }
        }
        return region;
    }

    // The number of a symbol among the region's.
    std::optional<std::size_t> SymbolId() {
        // Decodes code_length bits most significant first, each under the context of the bits
        // before it, then removes the marker: for length 2, bits 1,0 take prev 1 to 3 to 6, and 6
        // - 4 = 2.
        if (mq_ != nullptr) {
            std::uint32_t prev = 1;
            for (int k = 0; k < cx_.code_length; ++k)
                prev = prev << 1 | mq_->Decode(cx_.id, prev);
            return prev - (std::uint32_t{1} << cx_.code_length);
        }
        if (p_.ids != nullptr) {
            // Negative and OOB codes are rejected because an id must index the symbol list.
            const auto v = p_.ids->Decode(*bits_);
            if (!v || v->oob || v->value < 0)
                return std::nullopt;
            return static_cast<std::size_t>(v->value);
        }
        // With no id table, as in aggregation inside a Huffman dictionary, the id is a fixed-width
        // number of code_length bits.
        const auto bits = bits_->Bits(cx_.code_length);
        if (!bits)
            return std::nullopt;
        return *bits;
    }

    // A value or OOB; nullopt when the data is damaged.
    std::optional<HuffmanValue> Value(IntegerDecoder& arithmetic, TableIndex table) {
        // Exactly one source is used; in Huffman mode the table for `table` must already be set.
        if (mq_ != nullptr)
            return arithmetic.Decode(*mq_);
        return p_.tables[table]->Decode(*bits_);
    }
    // A value that may not be OOB.
    std::optional<std::int64_t> Number(IntegerDecoder& arithmetic, TableIndex table) {
        const auto v = Value(arithmetic, table);
        if (!v || v->oob)
            return std::nullopt;
        return v->value;
    }

private:
    // The symbol refined as the data codes it.
    std::optional<Bitmap> Refine(const Bitmap& symbol) {
        // The four deltas are read in the order RDW, RDH, RDX, RDY before any refinement data.
        const auto rdw = Number(cx_.rdw, kRdw), rdh = Number(cx_.rdh, kRdh),
                   rdx = Number(cx_.rdx, kRdx), rdy = Number(cx_.rdy, kRdy);
        if (!rdw || !rdh || !rdx || !rdy)
            return std::nullopt;
        std::optional<std::span<const std::uint8_t>> coded;
        if (mq_ == nullptr) {
            // In Huffman mode, RSIZE gives the byte length of the refinement data, and those bytes
            // are decoded apart by a fresh MQ decoder.
            const auto size = p_.tables[kRsize]->Decode(*bits_);
            if (!size || size->oob || size->value < 0)
                return std::nullopt;
            coded = bits_->TakeBytes(static_cast<std::size_t>(size->value));
            if (!coded)
                return std::nullopt;
        }
        // The refined bitmap is the reference size plus the deltas and may be smaller or larger;
        // sizes below zero or above kMaxSide are rejected.
        const std::int64_t width = symbol.width + *rdw, height = symbol.height + *rdh;
        if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide ||
            !owner_.Charge(DecodeWork(static_cast<std::uint64_t>(width),
                                      static_cast<std::uint64_t>(height))))
            return std::nullopt;
        Bitmap out =
            Bitmap::White(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        // Half the change of size, rounded down, and the offset.
        const std::int64_t dx = (*rdw >> 1) + *rdx, dy = (*rdh >> 1) + *rdy;
        if (coded) {
            MqDecoder own(*coded);
            // Even with a fresh decoder, the shared refinement contexts are used, so their
            // adaptive state carries on.
            RefineFrom(own, cx_.refine, p_.refinement, symbol, dx, dy, out);
        } else {
            // In arithmetic mode, refinement continues on the region's own decoder, in the same
            // bit stream.
            RefineFrom(*mq_, cx_.refine, p_.refinement, symbol, dx, dy, out);
        }
        return out;
    }

    // Draws `symbol` at (s, t) by the reference corner and moves s past it.
    bool Place(const Bitmap& symbol, std::int64_t& s, std::int64_t t, Bitmap& region) {
        const std::int64_t w = symbol.width, h = symbol.height;
        // Corner codes: 2 and 3 put the reference corner on the right, 0 and 2 put it on the
        // bottom.
        const bool right = p_.corner == 2 || p_.corner == 3;
        const bool bottom = p_.corner == 0 || p_.corner == 2;
        // The symbol's extent along S: its height when transposed, since S then runs down the
        // page.
        const std::int64_t along = p_.transposed ? h : w;
        // When the reference corner is on the far side along S, s first moves to that edge, so the
        // symbol is drawn ending at it.
        if (p_.transposed ? bottom : right)
            s += along - 1;
        // Transposition swaps which of s and t is the column and which is the row.
        std::int64_t x = p_.transposed ? t : s, y = p_.transposed ? s : t;
        // These shifts turn the reference corner into the top-left pixel: a 5-wide symbol
        // referenced on the right at x 14 starts at x 10.
        if (right)
            x -= w - 1;
        if (bottom)
            y -= h - 1;
        // Clips the symbol to the region: with x = -2, w = 5 and a wide region, only columns 2 to
        // 4 of the symbol are drawn.
        const std::int64_t x0 = std::max<std::int64_t>(0, -x),
                           x1 = std::min<std::int64_t>(w, region.width - x),
                           y0 = std::max<std::int64_t>(0, -y),
                           y1 = std::min<std::int64_t>(h, region.height - y);
        // Only the visible pixels are charged, and nothing is charged when the symbol lies
        // entirely outside.
        if (x0 < x1 && y0 < y1 && !owner_.Charge(static_cast<std::uint64_t>((x1 - x0) * (y1 - y0))))
            return false;
        for (std::int64_t j = y0; j < y1; ++j) {
            for (std::int64_t i = x0; i < x1; ++i) {
                const int v = symbol.at(i, j);
                const auto px = static_cast<std::uint32_t>(x + i),
                           py = static_cast<std::uint32_t>(y + j);
                const int r = region.at(px, py);
                // Op 1 is AND, 2 XOR, 3 XNOR; any other value ORs, which only ever sets pixels.
                switch (p_.op) {
                    case 1:
                        region.set(px, py, r & v);
                        break;
                    case 2:
                        region.set(px, py, r ^ v);
                        break;
                    case 3:
                        region.set(px, py, 1 - (r ^ v));
                        break;
                    default:
                        if (v)
                            region.set(px, py, 1);
                        break;
                }
            }
        }
        // On the near side, s moves after drawing, so either way s ends on the symbol's last pixel
        // along S.
        if (!(p_.transposed ? bottom : right))
            s += along - 1;
        return true;
    }

    TextDecoder& owner_;
    const TextParams& p_;
    std::span<const Symbol> symbols_;
    TextContexts& cx_;
    MqDecoder* mq_;
    BitReader* bits_;
};

namespace {

// A generic region coded with the arithmetic coder (symbols' bitmaps):
// `at` the adaptive pixels' (x, y) pairs; false for an adaptive pixel that is
// not decoded before the pixel it serves.
bool DecodeGeneric(MqDecoder& mq, MqContexts& cx, int templ, const std::array<int, 8>& at,
                   bool typical_prediction, Bitmap& out) {
    // Template 0 uses four adaptive pixels; the other templates use one.
    const int used = templ == 0 ? 4 : 1;
    for (int k = 0; k < used; ++k) {
        // An adaptive pixel below the current row, or at or right of the current pixel in the same
        // row, would read a pixel not yet decoded.
        if (at[2 * k + 1] > 0 || (at[2 * k + 1] == 0 && at[2 * k] >= 0))
            return false;
    }
    // Builds the context from neighbours already decoded, packed into 16 bits for template 0, 13
    // for template 1 and 10 for templates 2 and 3, so a table of 1<<16 contexts fits them all.
    auto context = [&](std::int64_t x, std::int64_t y) -> std::uint32_t {
        auto px = [&](std::int64_t dx, std::int64_t dy) {
            return static_cast<std::uint32_t>(out.at(x + dx, y + dy));
        };
        switch (templ) {
            case 0:
                return px(-1, 0) | px(-2, 0) << 1 | px(-3, 0) << 2 | px(-4, 0) << 3 |
                       px(at[0], at[1]) << 4 | px(2, -1) << 5 | px(1, -1) << 6 | px(0, -1) << 7 |
                       px(-1, -1) << 8 | px(-2, -1) << 9 | px(at[2], at[3]) << 10 |
                       px(at[4], at[5]) << 11 | px(1, -2) << 12 | px(0, -2) << 13 |
                       px(-1, -2) << 14 | px(at[6], at[7]) << 15;
            case 1:
                return px(-1, 0) | px(-2, 0) << 1 | px(-3, 0) << 2 | px(at[0], at[1]) << 3 |
                       px(2, -1) << 4 | px(1, -1) << 5 | px(0, -1) << 6 | px(-1, -1) << 7 |
                       px(-2, -1) << 8 | px(2, -2) << 9 | px(1, -2) << 10 | px(0, -2) << 11 |
                       px(-1, -2) << 12;
            case 2:
                return px(-1, 0) | px(-2, 0) << 1 | px(at[0], at[1]) << 2 | px(1, -1) << 3 |
                       px(0, -1) << 4 | px(-1, -1) << 5 | px(-2, -1) << 6 | px(1, -2) << 7 |
                       px(0, -2) << 8 | px(-1, -2) << 9;
            default:
                return px(-1, 0) | px(-2, 0) << 1 | px(-3, 0) << 2 | px(-4, 0) << 3 |
                       px(at[0], at[1]) << 4 | px(1, -1) << 5 | px(0, -1) << 6 | px(-1, -1) << 7 |
                       px(-2, -1) << 8 | px(-3, -1) << 9;
        }
    };
    // Typical prediction: a row marked typical is the row above again.
    constexpr std::array<std::uint32_t, 4> kTypicalContext{0x9B25, 0x0795, 0x00E5, 0x0195};
    // The decoded bit toggles the typical state instead of setting it.
    int ltp = 0;
    for (std::uint32_t y = 0; y < out.height; ++y) {
        if (typical_prediction) {
            ltp ^= mq.Decode(cx, kTypicalContext[static_cast<std::size_t>(templ)]);
            if (ltp) {
                // A typical row copies the row above whole; a typical first row keeps its initial
                // contents.
                if (y > 0)
                    std::copy_n(
                        out.data.begin() + static_cast<std::ptrdiff_t>((y - 1) * out.stride),
                        out.stride, out.data.begin() + static_cast<std::ptrdiff_t>(y * out.stride));
                continue;
            }
        }
        for (std::uint32_t x = 0; x < out.width; ++x) {
            // Only 1 pixels are written, so `out` must start cleared, which Bitmap::White does for
            // every caller.
            if (mq.Decode(cx, context(x, y)))
                out.set(x, y, 1);
        }
    }
    // Only adaptive pixels that read ahead give false; damaged arithmetic data is not reported
    // here.
    return true;
}

// A collective bitmap coded with MMR (`data` of its size).
std::optional<Bitmap> DecodeMmr(std::span<const std::uint8_t> data, std::uint32_t width,
                                std::uint32_t height) {
    // K -1 asks DecodeCcitt for two-dimensional (Group 4) coding, and BlackIs1 makes set bits
    // black, as the bitmap uses them.
    const CosObject parms =
        CosObject::Parse("<< /K -1 /BlackIs1 true /Columns " + std::to_string(width) + " /Rows " +
                         std::to_string(height) + " >>");
    std::vector<std::uint8_t> rows;
    try {
        rows = DecodeCcitt(std::vector<std::uint8_t>(data.begin(), data.end()), parms);
    } catch (const Error&) {
        // Damaged MMR data throws Error, which becomes nullopt here.
        return std::nullopt;
    }
    Bitmap out = Bitmap::White(width, height);
    // The decoded rows must match the bitmap's packed size exactly before they replace its data.
    if (rows.size() != out.data.size())
        return std::nullopt;
    out.data = std::move(rows);
    return out;
}

// The table a field of the flags selects: a standard one by its number, 0
// for the next custom one, -1 for none.
const HuffmanTable* Select(int number, std::span<const HuffmanTable* const> custom,
                           std::size_t& next_custom) {
    // A positive number picks a standard table, 0 takes the next referred custom table and
    // advances next_custom, and -1 or a used-up custom list gives null, which callers treat as
    // failure.
    if (number > 0)
        return &HuffmanTable::Standard(number);
    if (number < 0 || next_custom >= custom.size())
        return nullptr;
    return custom[next_custom++];
}

}  // namespace

// Symbols of all referred dictionaries in reference order, so an id indexes this concatenation;
// too_many marks a total above kMaxSymbols.
struct TextDecoder::Inputs {
    std::vector<Symbol> symbols;
    std::vector<const HuffmanTable*> tables;
    bool too_many = false;
};

TextDecoder::Inputs TextDecoder::Referred(const Segment& s) const {
    Inputs in;
    for (std::uint32_t n : s.referred_numbers) {
        if (auto d = dictionaries_.find(n); d != dictionaries_.end()) {
            // Comparing against the remaining room avoids overflow; the first dictionary that does
            // not fit stops the collection.
            if (d->second.size() > kMaxSymbols - in.symbols.size()) {
                in.too_many = true;
                break;
            }
            in.symbols.insert(in.symbols.end(), d->second.begin(), d->second.end());
        } else if (auto t = tables_.find(n); t != tables_.end()) {
            in.tables.push_back(&t->second);
        }
    }
    return in;
}

bool TextDecoder::AddTable(const Segment& s, std::span<const std::uint8_t> data) {
    auto table = HuffmanTable::Parse(data);
    if (!table)
        return false;
    // A table with the same segment number replaces the earlier one.
    tables_.insert_or_assign(s.number, std::move(*table));
    return true;
}

// One symbol dictionary segment's decoding.
class DictionaryDecoder {
public:
    // Takes the symbols and tables of the referred segments; new symbols are numbered after them.
    DictionaryDecoder(TextDecoder& owner, TextDecoder::Inputs inputs)
        : owner_(owner), in_(std::move(inputs)) {}

    // Reads the header (flags, adaptive pixels, refinement pixels, export and new counts) and any
    // Huffman tables, then decodes height classes until all new symbols exist, and ends with the
    // export runs.
    std::optional<std::vector<Symbol>> Decode(std::span<const std::uint8_t> d) {
        if (in_.too_many || d.size() < 2)
            return std::nullopt;
        const unsigned flags = std::uint32_t{d[0]} << 8 | d[1];
        huffman_ = flags & 1;
        const bool refagg = flags & 2;
        // Bit 0 selects Huffman, bit 1 refinement or aggregation, bits 10 and 11 the generic
        // template, bit 12 the refinement template.
        const int templ = (flags >> 10) & 3;
        refinement_.template1 = (flags >> 12) & 1;
        constexpr unsigned kContextUsed = 1u << 8;
        if (flags & kContextUsed)
            return std::nullopt;  // the contexts of another dictionary: not kept here
        std::size_t p = 2;
        std::array<int, 8> at{};
        if (!huffman_) {
            // Adaptive pixels are signed bytes in (x, y) pairs: four pairs for template 0, one
            // pair otherwise, present only with arithmetic coding.
            const std::size_t count = templ == 0 ? 8 : 2;
            if (d.size() < p + count)
                return std::nullopt;
            for (std::size_t k = 0; k < count; ++k)
                at[k] = static_cast<std::int8_t>(d[p + k]);
            p += count;
        }
        // Refinement template 1 has no adaptive pixels, so the four bytes come only with template
        // 0.
        if (refagg && !refinement_.template1) {
            if (d.size() < p + 4)
                return std::nullopt;
            for (std::size_t k = 0; k < 4; ++k)
                refinement_.at[k] = static_cast<std::int8_t>(d[p + k]);
            p += 4;
            if (!refinement_.Valid())
                return std::nullopt;
        }
        if (d.size() < p + 8)
            return std::nullopt;
        const std::uint32_t exported = Be32(d, p), count = Be32(d, p + 4);
        p += 8;
        const std::size_t inputs = in_.symbols.size();
        // Bounds the new symbols so inputs plus new stay within kMaxSymbols, and no more can be
        // exported than exist.
        if (count > kMaxSymbols - inputs || exported > inputs + count)
            return std::nullopt;
        std::size_t next_custom = 0;
        if (huffman_) {
            // The two-bit fields map to standard tables 4 or 5 for DH and 2 or 3 for DW, -1 for
            // none (rejected) and 0 for custom. Custom tables are taken in the order DH, DW,
            // BMSIZE, AGGINST.
            static constexpr std::array<int, 4> kDh{4, 5, -1, 0}, kDw{2, 3, -1, 0};
            dh_ = Select(kDh[(flags >> 2) & 3], in_.tables, next_custom);
            dw_ = Select(kDw[(flags >> 4) & 3], in_.tables, next_custom);
            bmsize_ = Select((flags >> 6) & 1 ? 0 : 1, in_.tables, next_custom);
            agginst_ = Select((flags >> 7) & 1 ? 0 : 1, in_.tables, next_custom);
            if (!dh_ || !dw_ || !bmsize_ || !agginst_)
                return std::nullopt;
        }
        all_ = in_.symbols;
        // Ids for refinement and aggregation span inputs and new symbols alike, so the code length
        // counts both.
        cx_.emplace(CodeLength(inputs + count));
        BitReader bits(d.subspan(p));
        // Both readers start at the same byte, but only the one chosen by huffman_ is used.
        MqDecoder mq(d.subspan(p));
        bits_ = huffman_ ? &bits : nullptr;
        mq_ = huffman_ ? nullptr : &mq;

        std::int64_t height = 0;
        std::size_t decoded = 0;
        while (decoded < count) {
            const auto dh = Number(dh_, dh_arith_);
            if (!dh)
                return std::nullopt;
            // DH adds to the previous class height; each class's height stays between 0 and
            // kMaxSide.
            height += *dh;
            if (height < 0 || height > kMaxSide || !owner_.Charge(kStepPixels))
                return std::nullopt;
            std::int64_t width = 0, total_width = 0;
            std::vector<std::int64_t> widths;  // of a collective bitmap
            for (;;) {
                const auto dw = Value(dw_, dw_arith_);
                if (!dw)
                    return std::nullopt;
                if (dw->oob)
                    break;
                // Widths within a class are cumulative too, and total_width sums them for a
                // collective bitmap.
                width += dw->value;
                total_width += width;
                // A class that keeps going after `count` symbols is rejected, as are widths out of
                // range.
                if (decoded == count || width < 0 || width > kMaxSide || total_width > kMaxSide ||
                    !owner_.Charge(kStepPixels))
                    return std::nullopt;
                ++decoded;
                // Huffman without refinement decodes only widths here; the class's bitmaps come
                // from one collective bitmap after its OOB.
                if (huffman_ && !refagg) {
                    widths.push_back(width);
                    continue;
                }
                if (!owner_.Charge(DecodeWork(static_cast<std::uint64_t>(width),
                                              static_cast<std::uint64_t>(height))))
                    return std::nullopt;
                Bitmap symbol = Bitmap::White(static_cast<std::uint32_t>(width),
                                              static_cast<std::uint32_t>(height));
                if (!refagg) {
                    if (!DecodeGeneric(mq, generic_, templ, at, false, symbol))
                        return std::nullopt;
                } else if (!RefineOrAggregate(symbol)) {
                    return std::nullopt;
                }
                // Appending at once lets later symbols in this same dictionary refine or aggregate
                // this one.
                all_.push_back(std::make_shared<const Bitmap>(std::move(symbol)));
            }
            if (huffman_ && !refagg && !CollectiveBitmap(widths, total_width, height))
                return std::nullopt;
        }
        return Exported(exported);
    }

private:
    std::optional<HuffmanValue> Value(const HuffmanTable* table, IntegerDecoder& arithmetic) {
        if (mq_ != nullptr)
            return arithmetic.Decode(*mq_);
        return table->Decode(*bits_);
    }
    std::optional<std::int64_t> Number(const HuffmanTable* table, IntegerDecoder& arithmetic) {
        const auto v = Value(table, arithmetic);
        if (!v || v->oob)
            return std::nullopt;
        return v->value;
    }

    // A symbol refined from one known before, or put together from several.
    bool RefineOrAggregate(Bitmap& symbol) {
        // The number of parts picks the method: one refines a single earlier symbol; more draws
        // them as a text region the size of the new symbol.
        const auto parts = Number(agginst_, agginst_arith_);
        if (!parts || *parts <= 0 || static_cast<std::uint64_t>(*parts) > kMaxTextInstances)
            return false;
        TextParams p;
        p.huffman = huffman_;
        p.refine = true;
        p.refinement = refinement_;
        p.width = symbol.width;
        p.height = symbol.height;
        p.instances = static_cast<std::size_t>(*parts);
        // Fixed standard tables for FS, DS, DT, RDW, RDH, RDX, RDY and RSIZE; ids come from raw
        // bits, as p.ids stays null.
        p.tables = {&HuffmanTable::Standard(6),  &HuffmanTable::Standard(8),
                    &HuffmanTable::Standard(11), &HuffmanTable::Standard(15),
                    &HuffmanTable::Standard(15), &HuffmanTable::Standard(15),
                    &HuffmanTable::Standard(15), &HuffmanTable::Standard(1)};
        // The region decoder shares this dictionary's contexts, so their state carries across
        // symbols.
        RegionDecoder region(owner_, p, all_, *cx_, mq_, bits_);
        if (*parts > 1) {
            auto drawn = region.Decode();
            if (!drawn)
                return false;
            // The drawn region has the new symbol's size, because p.width and p.height come from
            // it.
            symbol = std::move(*drawn);
            return true;
        }
        // A single refinement reads id, RDX and RDY in that order; the size comes from the height
        // class and width, so there is no RDW or RDH.
        const auto id = region.SymbolId();
        const auto rdx = region.Number(cx_->rdx, kRdx), rdy = region.Number(cx_->rdy, kRdy);
        if (!id || *id >= all_.size() || !rdx || !rdy)
            return false;
        if (mq_ != nullptr) {
            RefineFrom(*mq_, cx_->refine, refinement_, *all_[*id], *rdx, *rdy, symbol);
            return true;
        }
        // In Huffman mode, standard table 1 gives the byte length of the refinement data, decoded
        // apart by its own MQ decoder.
        const auto size = HuffmanTable::Standard(1).Decode(*bits_);
        if (!size || size->oob || size->value < 0)
            return false;
        const auto coded = bits_->TakeBytes(static_cast<std::size_t>(size->value));
        if (!coded)
            return false;
        MqDecoder own(*coded);
        RefineFrom(own, cx_->refine, refinement_, *all_[*id], *rdx, *rdy, symbol);
        return true;
    }

    // The symbols of a height class coded together: a bitmap of their widths
    // side by side, uncompressed or coded with MMR.
    bool CollectiveBitmap(const std::vector<std::int64_t>& widths, std::int64_t total_width,
                          std::int64_t height) {
        // BMSIZE is read from its table only; this path runs only in Huffman mode, where mq_ is
        // null.
        const auto size = Number(bmsize_, dh_arith_);
        // The bitmap's pixels, and each symbol's rows as they are copied out of it.
        if (!size || *size < 0 ||
            !owner_.Charge(static_cast<std::uint64_t>(total_width + 1 +
                                                      static_cast<std::int64_t>(widths.size())) *
                           static_cast<std::uint64_t>(height)))
            return false;
        const auto w = static_cast<std::uint32_t>(total_width);
        const auto h = static_cast<std::uint32_t>(height);
        std::optional<Bitmap> all;
        if (*size == 0) {
            // Size 0 means uncompressed: exactly as many bytes as the packed bitmap holds.
            all = Bitmap::White(w, h);
            const auto bytes = bits_->TakeBytes(all->data.size());
            if (!bytes)
                return false;
            std::copy(bytes->begin(), bytes->end(), all->data.begin());
        } else {
            const auto bytes = bits_->TakeBytes(static_cast<std::size_t>(*size));
            // A nonzero size is the MMR data's byte length; an empty bitmap cannot be MMR decoded.
            if (!bytes || w == 0 || h == 0)
                return false;
            all = DecodeMmr(*bytes, w, h);
            if (!all)
                return false;
        }
        std::int64_t x = 0;
        // Each symbol is the next run of columns: with widths 3 and 5, the second takes columns 3
        // to 7.
        for (std::int64_t width : widths) {
            Bitmap symbol = Bitmap::White(static_cast<std::uint32_t>(width), h);
            for (std::uint32_t j = 0; j < h; ++j)
                for (std::uint32_t i = 0; i < symbol.width; ++i)
                    if (all->at(x + i, j))
                        symbol.set(i, j, 1);
            x += width;
            all_.push_back(std::make_shared<const Bitmap>(std::move(symbol)));
        }
        return true;
    }

    // The symbols the dictionary exports: runs of inputs and new symbols
    // alternately left out and taken, from the first.
    std::optional<std::vector<Symbol>> Exported(std::uint32_t exported) {
        // Runs alternate, starting with a left-out run: with 5 symbols, runs 2 and 3 skip symbols
        // 0 and 1 and export 2 to 4.
        std::vector<Symbol> out;
        const std::size_t total = all_.size();
        bool take = false;
        std::size_t at = 0, runs = 0;
        while (at < total) {
            // Standard table 1 is used in Huffman mode, ex_arith_ in arithmetic mode.
            const auto run = Number(&HuffmanTable::Standard(1), ex_arith_);
            // Runs alternate; more of them than symbols (and two more) only repeat empty runs.
            if (!run || *run < 0 || static_cast<std::uint64_t>(*run) > total - at ||
                ++runs > 2 * total + 2)
                return std::nullopt;
            if (take)
                out.insert(out.end(), all_.begin() + static_cast<std::ptrdiff_t>(at),
                           all_.begin() + static_cast<std::ptrdiff_t>(at + *run));
            at += static_cast<std::size_t>(*run);
            take = !take;
        }
        // The runs must yield exactly the declared export count.
        if (out.size() != exported)
            return std::nullopt;
        return out;
    }

    TextDecoder& owner_;
    TextDecoder::Inputs in_;
    bool huffman_ = false;
    RefinementCoding refinement_;
    // Set only in Huffman mode; they stay null with arithmetic coding.
    const HuffmanTable *dh_ = nullptr, *dw_ = nullptr, *bmsize_ = nullptr, *agginst_ = nullptr;
    IntegerDecoder dh_arith_, dw_arith_, ex_arith_, agginst_arith_;
    // Sized for template 0's 16-bit contexts, the largest any template builds.
    MqContexts generic_{std::size_t{1} << 16};
    // Built in Decode once the total symbol count, and so the code length, is known.
    std::optional<TextContexts> cx_;
    std::vector<Symbol> all_;  // the inputs, then the new symbols
    // Point at readers local to Decode, so they are valid only while Decode runs.
    MqDecoder* mq_ = nullptr;
    BitReader* bits_ = nullptr;
};

bool TextDecoder::AddSymbolDictionary(const Segment& s, std::span<const std::uint8_t> data) {
    DictionaryDecoder decoder(*this, Referred(s));
    auto symbols = decoder.Decode(data);
    // held_ bounds the symbols kept across all dictionaries by kMaxHeldSymbols.
    if (!symbols || symbols->size() > kMaxHeldSymbols - held_)
        return false;
    held_ += symbols->size();
    dictionaries_.insert_or_assign(s.number, std::move(*symbols));
    return true;
}

std::optional<Bitmap> TextDecoder::DecodeTextRegion(const Segment& s,
                                                    std::span<const std::uint8_t> d) {
    // The region information takes the first 17 bytes, with the flag word after it.
    const auto placement = ReadPlacement(d);
    constexpr std::size_t kInfo = 17;
    if (!placement || d.size() < kInfo + 2)
        return std::nullopt;
    TextParams p;
    p.width = placement->width;
    p.height = placement->height;
    if (p.width > kMaxSide || p.height > kMaxSide)
        return std::nullopt;
    // Flags: bit 0 Huffman, bit 1 refinement, bits 2-3 log strip size, 4-5 reference corner, 6
    // transposed, 7-8 combination op, 9 default pixel, 10-14 DS offset, 15 refinement template.
    const unsigned flags = std::uint32_t{d[kInfo]} << 8 | d[kInfo + 1];
    p.huffman = flags & 1;
    p.refine = flags & 2;
    p.log_strips = (flags >> 2) & 3;
    p.corner = (flags >> 4) & 3;
    p.transposed = (flags >> 6) & 1;
    p.op = (flags >> 7) & 3;
    p.default_pixel = (flags >> 9) & 1;
    p.ds_offset = static_cast<int>((flags >> 10) & 0x1F);
    // The five-bit offset is two's complement: 31 becomes -1, 16 becomes -16.
    if (p.ds_offset >= 16)
        p.ds_offset -= 32;
    p.refinement.template1 = (flags >> 15) & 1;
    std::size_t at = kInfo + 2;
    unsigned table_flags = 0;
    // The table-selection word exists only with Huffman coding.
    if (p.huffman) {
        if (d.size() < at + 2)
            return std::nullopt;
        table_flags = std::uint32_t{d[at]} << 8 | d[at + 1];
        at += 2;
    }
    if (p.refine && !p.refinement.template1) {
        if (d.size() < at + 4)
            return std::nullopt;
        for (std::size_t k = 0; k < 4; ++k)
            p.refinement.at[k] = static_cast<std::int8_t>(d[at + k]);
        at += 4;
        if (!p.refinement.Valid())
            return std::nullopt;
    }
    if (d.size() < at + 4)
        return std::nullopt;
    p.instances = Be32(d, at);
    at += 4;
    if (p.instances > kMaxTextInstances)
        return std::nullopt;
    const Inputs in = Referred(s);
    if (in.too_many)
        return std::nullopt;
    // Ids index every referred symbol, so the code length comes from their total.
    TextContexts cx(CodeLength(in.symbols.size()));
    const auto rest = d.subspan(at);
    if (!p.huffman) {
        MqDecoder mq(rest);
        return RegionDecoder(*this, p, in.symbols, cx, &mq, nullptr).Decode();
    }
    // The tables of FS, DS, DT, RDW, RDH, RDX, RDY and RSIZE: standard ones by
    // their numbers, custom ones (0) from the referred tables in turn.
    static constexpr std::array<std::array<int, 4>, 7> kChoices{{{6, 7, -1, 0},
                                                                 {8, 9, 10, 0},
                                                                 {11, 12, 13, 0},
                                                                 {14, 15, -1, 0},
                                                                 {14, 15, -1, 0},
                                                                 {14, 15, -1, 0},
                                                                 {14, 15, -1, 0}}};
    std::size_t next_custom = 0;
    for (std::size_t k = 0; k < kChoices.size(); ++k) {
        // Two bits per field, in field order; a choice of -1 fails at once, and custom tables are
        // consumed in field order.
        p.tables[k] = Select(kChoices[k][(table_flags >> (2 * k)) & 3], in.tables, next_custom);
        if (p.tables[k] == nullptr)
            return std::nullopt;
    }
    // Bit 14 picks a custom RSIZE table, and it takes the next referred custom table after the
    // seven fields.
    p.tables[kRsize] = Select((table_flags >> 14) & 1 ? 0 : 1, in.tables, next_custom);
    if (p.tables[kRsize] == nullptr)
        return std::nullopt;
    // The symbols' codes: their lengths coded by run codes, whose lengths come first.
    BitReader bits(rest);
    std::vector<HuffmanLine> run_lines;
    // Thirty-five four-bit prefix lengths, one each for run codes 0 to 34, come first.
    for (int k = 0; k < 35; ++k) {
        const auto length = bits.Bits(4);
        if (!length)
            return std::nullopt;
        run_lines.push_back({static_cast<int>(*length), 0, k});
    }
    const auto runs = HuffmanTable::FromLines(std::move(run_lines));
    std::vector<HuffmanLine> id_lines;
    const std::size_t symbols = in.symbols.size();
    while (id_lines.size() < symbols) {
        const auto code = runs->Decode(bits);
        if (!code)
            return std::nullopt;
        int length = 0;
        std::size_t repeat = 1;
        // Codes below 32 are a length for one symbol. Code 32 repeats the previous length 3 to 6
        // times; code 33 gives 3 to 10 zero lengths, and code 34 gives 11 to 138.
        if (code->value < 32) {
            length = static_cast<int>(code->value);
        } else {
            static constexpr std::array<int, 3> kExtraBits{2, 3, 7}, kLeast{3, 3, 11};
            const auto k = static_cast<std::size_t>(code->value - 32);
            const auto extra = bits.Bits(kExtraBits[k]);
            // A repeat of the previous length needs a previous one.
            if (!extra || (k == 0 && id_lines.empty()))
                return std::nullopt;
            repeat = kLeast[k] + *extra;
            length = k == 0 ? id_lines.back().prefix_length : 0;
        }
        // Runs may not give more lengths than there are symbols.
        if (repeat > symbols - id_lines.size())
            return std::nullopt;
        for (std::size_t r = 0; r < repeat; ++r)
            id_lines.push_back({length, 0, static_cast<std::int64_t>(id_lines.size())});
    }
    // The region's coded instances start on the next byte boundary after the length table.
    bits.Align();
    const auto ids = HuffmanTable::FromLines(std::move(id_lines));
    if (!ids)
        return std::nullopt;
    // `ids` is local, so it stays valid because Decode finishes before this function returns.
    p.ids = &*ids;
    return RegionDecoder(*this, p, in.symbols, cx, nullptr, &bits).Decode();
}

}  // namespace orvel::pdf::detail::jbig2
