/*
 * Builds and inspects the page-content element tree. Images decode their samples once, checking
 * size limits and padding short data, and can cache one reduced-size copy decoded from their JPEG.
 * Paths serialise their op stream to little-endian bytes for a CRC-32. The dump walks the tree
 * recursively, writing one line per element and per text run. Each element line is finished by a
 * shared routine that also lists the entries of any clip seen for the first time. Clip numbers
 * live in one map for the whole dump, so a shared clip is expanded only once.
 */
#include "platform/pdf/element.h"

#include <zlib.h>

#include <cstdio>
#include <map>
#include <sstream>

#include "platform/pdf/error.h"
#include "platform/pdf/stream.h"

namespace orvel::pdf {

// Every enumerator has a case, so "?" is returned only for a value outside the enum.
const char* ElementKindName(ElementKind kind) {
    switch (kind) {
        case ElementKind::kPath:
            return "path";
        case ElementKind::kText:
            return "text";
        case ElementKind::kImage:
            return "image";
        case ElementKind::kForm:
            return "form";
        case ElementKind::kContainer:
            return "container";
        case ElementKind::kGroup:
            return "group";
        case ElementKind::kShading:
            return "shading";
        case ElementKind::kPostScript:
            return "postscript";
    }
    return "?";
}

// Both colours start as one DeviceGray component of 0. Stroke is assigned from fill, so it shares
// the space pointer but holds its own values vector.
GraphicState::GraphicState() {
    fill.space = ColourSpace::DeviceGray();
    fill.values = {0};
    stroke = fill;
}

// Shifts on the unsigned form give the same bytes on any host, lowest byte first: -1 gives ff ff
// ff ff, and 0x00010000 gives 00 00 01 00.
std::vector<std::uint8_t> PathElement::bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(data.size() * 4);
    for (std::int32_t v : data) {
        auto u = static_cast<std::uint32_t>(v);
        out.push_back(static_cast<std::uint8_t>(u));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u >> 16));
        out.push_back(static_cast<std::uint8_t>(u >> 24));
    }
    return out;
}

std::uint32_t PathElement::crc32() const {
    std::vector<std::uint8_t> b = bytes();
    // crc32 with a null buffer returns zlib's initial CRC value, which then seeds the running CRC.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::size_t pos = 0;
    while (pos < b.size()) {  // zlib takes 32-bit lengths
        // Caps each chunk at 1 << 30 bytes so the length fits uInt; feeding the running CRC back
        // in makes the chunked result equal a single pass.
        auto chunk = static_cast<uInt>(std::min<std::size_t>(b.size() - pos, 1u << 30));
        crc = ::crc32(crc, b.data() + pos, chunk);
        pos += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

// Rows round up to whole bytes. Width 10, 3 components and 8 bpc give 240 bits, or 30 bytes; width
// 5, 1 component and 1 bpc give 5 bits, or 1 byte. The 64-bit product keeps large widths from
// wrapping.
std::size_t ImageElement::rowBytes() const {
    if (width <= 0 || bits_per_component <= 0)
        return 0;
    const std::uint64_t bits =
        std::uint64_t(width) * std::uint64_t(components()) * std::uint64_t(bits_per_component);
    return static_cast<std::size_t>((bits + 7) / 8);
}

// The result is cached in the mutable samples_, so later calls return the same vector without
// decoding again.
const std::vector<std::uint8_t>& ImageElement::samples() const {
    if (samples_)
        return *samples_;
    // A negative height counts as 0, so such an image throws kBadObject as having no size.
    const std::uint64_t expected = std::uint64_t(rowBytes()) * std::uint64_t(std::max(height, 0));
    if (expected == 0)
        throw Error(ErrorCode::kBadObject, "image has no size");
    // The limit is checked before any decoding, so an oversized image costs no decode work.
    if (expected > kMaxSampleBytes) {
        throw Error(ErrorCode::kLimit, "image of " + std::to_string(width) + " x " +
                                           std::to_string(height) + " is too large");
    }
    std::vector<std::uint8_t> data;
    if (!xobject.isNull()) {
        data = DecodeStream(xobject, static_cast<std::size_t>(expected));
    } else {
        // Inline images decode their stored bytes through the Filter and DecodeParms entries of
        // their expanded dictionary.
        data = DecodeWithFilters(inline_data, dict.get("Filter"), dict.get("DecodeParms"),
                                 static_cast<std::size_t>(expected));
    }
    // Small images are padded whatever they hold. A 100 MiB image must bring at least 100 KiB (100
    // MiB / 1024), otherwise it throws instead of being padded.
    if (expected > kMaxPaddedWithoutData && data.size() < expected / kMaxPaddingFactor) {
        throw Error(ErrorCode::kBadObject, "image of " + std::to_string(width) + " x " +
                                               std::to_string(height) + " holds only " +
                                               std::to_string(data.size()) + " bytes");
    }
    // Taken before the resize, so it counts only real data, capped at expected when the decoder
    // returned more.
    decoded_bytes_ = std::min(data.size(), static_cast<std::size_t>(expected));
    data.resize(static_cast<std::size_t>(expected), 0);
    samples_ = std::move(data);
    return *samples_;
}

// Only one reduction is cached: asking for another denominator decodes again and replaces it.
// Before any call reduced_denominator_ is 0, so a request for 0 returns the still-null reduced_.
std::shared_ptr<const ImageElement> ImageElement::reduced(int denominator) const {
    if (reduced_denominator_ == denominator)
        return reduced_;
    // A value of -1 records an earlier failure, so a failed reduction is never retried.
    if (reduced_denominator_ < 0 || xobject.isNull() || image_mask || bits_per_component != 8 ||
        !colour_space || (denominator != 2 && denominator != 4 && denominator != 8))
        return nullptr;
    std::vector<std::uint8_t> data;
    try {
        data = DecodeJpegStreamReduced(xobject, denominator, width, height, components());
    } catch (const Error&) {
        data.clear();
    }
    if (data.empty()) {
        // This makes every later call return null through the check above.
        reduced_denominator_ = -1;
        reduced_.reset();
        return nullptr;
    }
    // A copy of everything but the samples (set aside meanwhile, when decoded already).
    std::optional<std::vector<std::uint8_t>> whole = std::move(samples_);
    samples_.reset();
    auto small = std::make_shared<ImageElement>(*this);
    samples_ = std::move(whole);
    small->reduced_.reset();
    // This marks the copy as unable to reduce itself, so calling reduced on it returns null.
    small->reduced_denominator_ = -1;  // not reduced again
    // Each side rounds up: width 1001 with denominator 8 gives 126.
    small->width = (width + denominator - 1) / denominator;
    small->height = (height + denominator - 1) / denominator;
    // Runs after the new width and height are set, so cutting and padding use the reduced size.
    small->SetDecodedSamples(std::move(data));
    reduced_ = small;
    reduced_denominator_ = denominator;
    return reduced_;
}

// samples() is called only for its side effect of filling decoded_bytes_, and it may throw.
std::size_t ImageElement::decodedBytes() const {
    samples();
    return decoded_bytes_;
}

void ImageElement::SetDecodedSamples(std::vector<std::uint8_t> data) {
    // Like samples(), but without the size limits or the empty-image error. The count is taken
    // before padding.
    decoded_bytes_ = std::min(data.size(), rowBytes() * static_cast<std::size_t>(std::max(height, 0)));
    data.resize(rowBytes() * static_cast<std::size_t>(std::max(height, 0)), 0);
    samples_ = std::move(data);
}

// ---- Dump -----------------------------------------------------------------

std::string FormatFixed(Fixed value) {
    // Prints four decimals, then strips trailing zeros and a bare point: 1.5000 becomes "1.5" and
    // 2.0000 becomes "2". A tiny negative value becomes "-0.0000", then "-0", then "0".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", FixedToDouble(value));
    std::string s = buf;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    if (s == "-0")
        s = "0";
    return s;
}

std::string FormatMatrix(const FixedMatrix& m) {
    // The six entries are written in the order a b c d h v.
    return "[" + FormatFixed(m.a) + " " + FormatFixed(m.b) + " " + FormatFixed(m.c) + " " +
           FormatFixed(m.d) + " " + FormatFixed(m.h) + " " + FormatFixed(m.v) + "]";
}

namespace {

std::string FormatColour(const Colour& c) {
    // Gives the space family, then the pattern name when there is one, then each component.
    std::string s = c.space ? c.space->familyName() : "?";
    if (c.pattern || !c.pattern_name.empty())
        s += " /" + c.pattern_name;
    for (Fixed v : c.values)
        s += " " + FormatFixed(v);
    return s;
}

// Decodes the op stream with an operand count per op code. For {0, 65536, 131072, 6} it prints " 1
// 2 m h". An unknown op prints "?N" and the next value is read as an op; operands cut short by the
// end of the data are simply fewer.
std::string PathOps(const std::vector<std::int32_t>& data) {
    static const char* const kNames[] = {"m", "l", "c", "v", "y", "re", "h"};
    static const int kCounts[] = {2, 2, 6, 4, 4, 4, 0};
    std::string s;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::int32_t op = data[i++];
        if (op < 0 || op > 6) {
            s += " ?" + std::to_string(op);
            continue;
        }
        for (int k = 0; k < kCounts[op] && i < data.size(); ++k) {
            s += " " + FormatFixed(data[i++]);
        }
        s += std::string(" ") + kNames[op];
    }
    return s;
}

// Accumulates text in out_. ids_ persists across the whole walk, so clip numbers stay stable and
// each clip is expanded once.
class Dumper {
public:
    explicit Dumper(const DumpOptions& options) : options_(options) {}

    void List(const ElementList& list, int depth) {
        for (const auto& e : list)
            One(*e, depth);
    }

    std::string str() const { return out_.str(); }

private:
    void Indent(int depth) {
        for (int i = 0; i < depth; ++i)
            out_ << "  ";
    }

    // A clip not seen before gets the next number (map size + 1) and goes into fresh, so Common
    // lists its entries after the current line. A known clip only gets its "#n".
    std::string ClipRef(const std::shared_ptr<const Clip>& clip, int depth,
                        std::vector<const Clip*>* fresh) {
        if (!clip)
            return "-";
        auto it = ids_.find(clip.get());
        if (it != ids_.end())
            return "#" + std::to_string(it->second);
        int id = static_cast<int>(ids_.size()) + 1;
        ids_[clip.get()] = id;
        fresh->push_back(clip.get());
        (void)depth;
        return "#" + std::to_string(id);
    }

    // Completes an element's line. With graphic_state set, it prints values that differ from their
    // defaults (cap 0, miter 10, opacity 1, Normal blend), so a default state adds only fill,
    // stroke and lw.
    void Common(const Element& e, int depth) {
        std::vector<const Clip*> fresh;
        out_ << " m=" << FormatMatrix(e.matrix) << " clip=" << ClipRef(e.clip, depth, &fresh);
        if (options_.graphic_state) {
            const GraphicState& g = e.gstate;
            out_ << " fill=(" << FormatColour(g.fill) << ") stroke=(" << FormatColour(g.stroke)
                 << ") lw=" << FormatFixed(g.line_width);
            if (g.line_cap)
                out_ << " cap=" << g.line_cap;
            if (g.line_join)
                out_ << " join=" << g.line_join;
            if (g.miter_limit != 10 * kFixedOne)
                out_ << " ml=" << FormatFixed(g.miter_limit);
            if (g.flatness)
                out_ << " flat=" << FormatFixed(g.flatness);
            if (g.rendering_intent != "RelativeColorimetric")
                out_ << " ri=" << g.rendering_intent;
            if (g.ext.overprint_fill || g.ext.overprint_stroke) {
                // The bools stream as digits, e.g. "op=10" for fill-only overprint.
                out_ << " op=" << g.ext.overprint_fill << g.ext.overprint_stroke;
            }
            if (!g.dashes.empty()) {
                out_ << " dash=[";
                for (std::size_t i = 0; i < g.dashes.size(); ++i) {
                    out_ << (i ? " " : "") << FormatFixed(g.dashes[i]);
                }
                out_ << "] " << FormatFixed(g.dash_phase);
            }
            if (g.ext.fill_opacity != kFixedOne)
                out_ << " ca=" << FormatFixed(g.ext.fill_opacity);
            if (g.ext.stroke_opacity != kFixedOne) {
                out_ << " CA=" << FormatFixed(g.ext.stroke_opacity);
            }
            if (g.ext.blend_mode != "Normal")
                out_ << " bm=" << g.ext.blend_mode;
            if (!g.ext.soft_mask.isNull())
                out_ << " smask";
        }
        out_ << "\n";
        // Entries are printed through One, so a clip carried by an entry would be numbered and
        // expanded there as well.
        for (const Clip* c : fresh) {
            Indent(depth + 1);
            out_ << "clip #" << ids_[c] << " (" << c->entries.size() << " entries):\n";
            for (const auto& entry : c->entries) {
                // Entries never carry clips of their own.
                One(*entry, depth + 2);
            }
        }
    }

    // Kind-specific fields go before Common because Common ends the line. Runs and nested content
    // are written afterwards, one level deeper.
    void One(const Element& e, int depth) {
        Indent(depth);
        out_ << ElementKindName(e.kind());
        switch (e.kind()) {
            case ElementKind::kPath: {
                const auto& p = static_cast<const PathElement&>(e);
                char crc[16];
                // The CRC is written as eight zero-padded hex digits.
                std::snprintf(crc, sizeof crc, "%08x", p.crc32());
                out_ << " op=" << p.paint_op << " crc=" << crc;
                if (options_.path_ops)
                    out_ << " :" << PathOps(p.data);
                Common(e, depth);
                break;
            }
            case ElementKind::kText: {
                const auto& t = static_cast<const TextElement&>(e);
                out_ << " runs=" << t.runs.size();
                Common(e, depth);
                for (const TextRun& run : t.runs)
                    Run(run, depth + 1);
                break;
            }
            case ElementKind::kImage: {
                const auto& im = static_cast<const ImageElement&>(e);
                out_ << " " << im.width << "x" << im.height << " bpc=" << im.bits_per_component;
                if (im.image_mask)
                    out_ << " mask";
                if (im.colour_space)
                    out_ << " cs=" << im.colour_space->familyName();
                if (im.object_number)
                    out_ << " obj=" << im.object_number;
                if (im.xobject.isNull())
                    out_ << " inline";
                if (!im.decode.empty()) {
                    out_ << " decode=[";
                    for (std::size_t i = 0; i < im.decode.size(); ++i) {
                        out_ << (i ? " " : "") << im.decode[i];
                    }
                    out_ << "]";
                }
                if (im.interpolate)
                    out_ << " interpolate";
                if (im.smask)
                    out_ << " smask=" << im.smask->width << "x" << im.smask->height;
                if (im.mask)
                    out_ << " stencil=" << im.mask->width << "x" << im.mask->height;
                if (!im.colour_key.empty())
                    out_ << " key=" << im.colour_key.size();
                Common(e, depth);
                break;
            }
            case ElementKind::kForm: {
                const auto& f = static_cast<const FormElement&>(e);
                if (!f.resource_name.empty())
                    out_ << " /" << f.resource_name;
                out_ << " fm=" << FormatMatrix(f.form_matrix);
                if (f.bbox) {
                    out_ << " bbox=[" << FormatFixed(f.bbox->left) << " "
                         << FormatFixed(f.bbox->bottom) << " " << FormatFixed(f.bbox->right) << " "
                         << FormatFixed(f.bbox->top) << "]";
                }
                if (f.group)
                    out_ << " group";
                if (f.content_truncated)
                    out_ << " truncated";
                Common(e, depth);
                List(f.content, depth + 1);
                break;
            }
            case ElementKind::kContainer: {
                const auto& c = static_cast<const ContainerElement&>(e);
                out_ << " /" << c.tag;
                if (!c.properties.isNull())
                    out_ << " props";
                Common(e, depth);
                List(c.content, depth + 1);
                break;
            }
            case ElementKind::kGroup: {
                const auto& g = static_cast<const GroupElement&>(e);
                Common(e, depth);
                List(g.content, depth + 1);
                break;
            }
            case ElementKind::kShading: {
                const auto& s = static_cast<const ShadingElement&>(e);
                // Prints type 0 when the shading could not be resolved.
                out_ << " type=" << (s.shading ? s.shading->type() : 0);
                if (s.shading)
                    out_ << " cs=" << s.shading->colourSpace()->familyName();
                Common(e, depth);
                break;
            }
            case ElementKind::kPostScript:
                Common(e, depth);
                break;
        }
    }

    // Writes one line per run, followed by one line per character only when options_.characters is
    // set.
    void Run(const TextRun& run, int depth) {
        Indent(depth);
        out_ << "run /" << run.font_resource;
        if (run.font)
            out_ << " (" << run.font->baseName() << ")";
        out_ << " size=" << FormatFixed(run.state.font_size) << " tr=" << run.state.render_mode;
        if (run.state.char_spacing)
            out_ << " tc=" << FormatFixed(run.state.char_spacing);
        if (run.state.word_spacing)
            out_ << " tw=" << FormatFixed(run.state.word_spacing);
        if (run.state.horizontal_scale != 100 * kFixedOne) {
            out_ << " tz=" << FormatFixed(run.state.horizontal_scale);
        }
        if (run.state.rise)
            out_ << " ts=" << FormatFixed(run.state.rise);
        out_ << " chars=" << run.chars.size();
        if (!run.chars.empty())
            out_ << " tm=" << FormatMatrix(run.chars.front().text_matrix);
        out_ << "\n";
        if (!options_.characters)
            return;
        for (const TextChar& ch : run.chars) {
            Indent(depth + 1);
            char code[16];
            // The width is two hex digits per code byte: a two-byte code 0x41 prints "0041".
            std::snprintf(code, sizeof code, "%0*x", ch.code.length * 2, ch.code.value);
            out_ << "<" << code << "> adv=" << FormatFixed(ch.advance)
                 << " at=" << FormatFixed(ch.text_matrix.h) << "," << FormatFixed(ch.text_matrix.v);
            if (options_.quads) {
                out_ << " quad=";
                for (const FixedPoint& p : ch.quad) {
                    out_ << "(" << FormatFixed(p.h) << "," << FormatFixed(p.v) << ")";
                }
            }
            out_ << "\n";
        }
    }

    DumpOptions options_;
    std::ostringstream out_;
    // Keyed by clip address, since elements under the same clip share one Clip object.
    std::map<const Clip*, int> ids_;
};

}  // namespace

std::string DumpElements(const ElementList& elements, const DumpOptions& options) {
    // A new Dumper per call, so numbering starts again at clip #1.
    Dumper d(options);
    d.List(elements, 0);
    return d.str();
}

}  // namespace orvel::pdf
