// Appearances for annotations without one. Each kind writes a little content
// in default user space over the annotation's rectangle; the shapes follow
// what viewers draw for such annotations (border inside the rectangle, the
// interior colour filled, text one line after another from the top).
#include "platform/pdf/render/annotation_appearance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/pdf/encoding.h"
#include "platform/pdf/standard14.h"

namespace orvel::pdf::render {

namespace {

// Field flags (/Ff).
constexpr long long kFieldMultiline = 1 << 12;
// Each flag is one bit of /Ff and is tested with & in Widget, so other bits set on the field do
// not change what is drawn.
constexpr long long kFieldPassword = 1 << 13;
constexpr long long kFieldRadio = 1 << 15;
constexpr long long kFieldPushButton = 1 << 16;

// Entries a field takes from its ancestors; a chain longer than this is
// taken for a loop.
constexpr int kMaxFieldDepth = 32;
// Points of one ink path, polygon or quad list that are drawn; the rest is
// left out (a damaged array must not make a page of millions of operators).
constexpr int kMaxPoints = 100'000;
// Size of the note icon, as viewers draw it.
constexpr double kNoteIconSize = 24;
// Font size of a field whose /DA asks for automatic size, when the height
// gives more than this.
constexpr double kMaxAutoFontSize = 12;
// Font size for automatic-size text that wraps: multiline fields and FreeText whose /DA gives 0
// both use it, instead of deriving a size from the height.
constexpr double kDefaultFontSize = 10;
// Padding between a field's border and its text.
constexpr double kFieldPadding = 2;
// The dot of a radio button against the side of its box.
constexpr double kRadioDotShare = 0.19;
// Circles as four Bézier quarters.
constexpr double kKappa = 0.5523;

// An axis-aligned rectangle in default user space. RectOf only returns boxes with x0 < x1 and y0 <
// y1. Boxes inset from one can have non-positive sides, and the callers test for that.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
};

// /Rect may list its corners in any order, and the min/max pairing normalises it: [100 200 50 150]
// gives x0 50, y0 150, x1 100, y1 200. A length other than four, a non-finite or non-numeric
// entry, or a zero-area result gives nullopt, and MakeAppearance then makes nothing.
std::optional<Box> RectOf(const CosObject& annotation) {
    const CosObject r = annotation.get("Rect");
    if (r.size() != 4)
        return std::nullopt;
    std::array<double, 4> v{};
    for (int i = 0; i < 4; ++i) {
        const auto n = r.at(i).asNumber();
        if (!n || !std::isfinite(*n))
            return std::nullopt;
        v[i] = *n;
    }
    Box b{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
    if (b.width() <= 0 || b.height() <= 0)
        return std::nullopt;
    return b;
}

// At most `limit` entries are read, and any entries past it are ignored. A single non-numeric or
// non-finite entry empties the whole result rather than being skipped, so a damaged coordinate
// list draws nothing instead of a distorted path.
std::vector<double> Numbers(const CosObject& array, int limit = kMaxPoints * 2) {
    std::vector<double> out;
    const int n = std::min(array.size(), limit);
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const auto v = array.at(i).asNumber();
        if (!v || !std::isfinite(*v))
            return {};
        out.push_back(*v);
    }
    return out;
}

// Writes content text: numbers in a short fixed form.
class Content {
public:
    // Rounds to four decimals, then drops trailing zeros and a bare point: 2.5 becomes "2.5000"
    // and then "2.5", and 3 becomes "3.0000", "3." and then "3". Magnitudes under 1e-6 become 0
    // first. Every number ends with a space, so an operator can follow directly.
    Content& num(double v) {
        char buf[32];
        if (std::abs(v) < 1e-6)
            v = 0;
        std::snprintf(buf, sizeof buf, "%.4f", v);
        std::string s(buf);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.')
            s.pop_back();
        text_ += s;
        text_ += ' ';
        return *this;
    }
    // Operators end the line, while num and string leave a trailing space, so operands and
    // operators always stay separated.
    Content& op(std::string_view o) {
        text_ += o;
        text_ += '\n';
        return *this;
    }
    // Appended with no separator, so callers supply their own spacing or newline.
    Content& raw(std::string_view t) {
        text_ += t;
        return *this;
    }
    Content& moveTo(double x, double y) { return num(x).num(y).op("m"); }
    Content& lineTo(double x, double y) { return num(x).num(y).op("l"); }
    Content& rect(double x, double y, double w, double h) { return num(x).num(y).num(w).num(h).op("re"); }
    // Four cubic arcs run counter-clockwise from the rightmost point. Each arc's control points
    // lie kKappa times the radius along the tangents, which approximates a quarter of the ellipse.
    // The path is closed with h, and the caller adds the paint operator.
    Content& ellipse(const Box& b) {
        const double cx = (b.x0 + b.x1) / 2, cy = (b.y0 + b.y1) / 2;
        const double rx = b.width() / 2, ry = b.height() / 2;
        const double kx = rx * kKappa, ky = ry * kKappa;
        moveTo(cx + rx, cy);
        curve(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
        curve(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
        curve(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
        curve(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
        return op("h");
    }
    Content& curve(double a, double b, double c, double d, double e, double f) {
        return num(a).num(b).num(c).num(d).num(e).num(f).op("c");
    }
    // A colour array of 1, 3 or 4 components as a fill or stroke colour;
    // false for none (missing or empty: transparent).
    bool colour(const CosObject& array, bool fill) {
        const std::vector<double> c = Numbers(array, 4);
        // The tables are indexed by component count; the empty entries for 0 and 2 are never
        // reached because those counts are rejected first.
        static constexpr std::array<std::string_view, 5> kFill{"", "g", "", "rg", "k"};
        static constexpr std::array<std::string_view, 5> kStroke{"", "G", "", "RG", "K"};
        // Numbers reads at most four components, so an array of five or more fails the size
        // comparison with the original array, and a non-number entry empties c. Nothing is written
        // on rejection. For example, [1 0 0] as a stroke colour writes "1 0 0 RG".
        if (c.empty() || c.size() == 2 || c.size() != static_cast<std::size_t>(array.size()))
            return false;
        // Out-of-range components are clamped to 0..1 rather than rejected.
        for (double v : c)
            num(std::clamp(v, 0.0, 1.0));
        op(fill ? kFill[c.size()] : kStroke[c.size()]);
        return true;
    }
    // A PDF string literal.
    Content& string(std::string_view bytes) {
        // Only parentheses and backslashes are escaped; every other byte, including line ends,
        // goes into the literal unchanged.
        text_ += '(';
        for (char ch : bytes) {
            if (ch == '(' || ch == ')' || ch == '\\')
                text_ += '\\';
            text_ += ch;
        }
        text_ += ") ";
        return *this;
    }
    // Moves the text out. Each Content here is taken once: body in MakeAppearance and path in
    // Lines.
    std::string take() { return std::move(text_); }
    bool empty() const { return text_.empty(); }

private:
    std::string text_;
};

// Width in points; the dash entries are written as the array of a d operator.
struct Border {
    double width = 1;
    std::vector<double> dash;  // empty: solid
};

// /BS takes precedence over /Border, whose third entry is the width and fourth an optional dash
// array. Style D without a usable /D gets the dash [3].
Border BorderOf(const CosObject& annotation) {
    Border b;
    const CosObject bs = annotation.get("BS");
    if (bs.isDictionary()) {
        b.width = std::max(0.0, bs.get("W").numberValue(1));
        if (bs.get("S").isName("D")) {
            b.dash = Numbers(bs.get("D"), 16);
            if (b.dash.empty())
                b.dash = {3};
        }
    } else if (const CosObject border = annotation.get("Border"); border.size() >= 3) {
        b.width = std::max(0.0, border.at(2).numberValue(1));
        if (border.size() >= 4)
            b.dash = Numbers(border.at(3), 16);
    }
    // After either source, a negative width has already been raised to 0, and a non-finite width
    // falls back to 1.
    if (!std::isfinite(b.width))
        b.width = 1;
    // A dash array with any negative entry becomes solid.
    for (double d : b.dash) {
        if (d < 0) {
            b.dash.clear();
            break;
        }
    }
    // A dash array that is all zeros also becomes solid; for an empty array this clear changes
    // nothing.
    if (std::all_of(b.dash.begin(), b.dash.end(), [](double d) { return d == 0; }))
        b.dash.clear();
    return b;
}

// A dash of [3 2] is written as "[3 2 ] 0 d", starting at phase 0; a solid border writes only the
// width.
void LineStyle(Content& c, const Border& border) {
    c.num(border.width).op("w");
    if (!border.dash.empty()) {
        c.raw("[");
        for (double d : border.dash)
            c.num(d);
        c.raw("] 0 d\n");
    }
}

// Resources under construction: an opacity / blend graphic state and one font.
struct Resources {
    // The dictionary text is registered under the name /A, which the "/A gs" written by Opacity
    // refers to.
    std::string ext_gstate;  // "<< ... >>" or empty
    std::string font_name;
    CosObject font;

    // The dictionary is built by parsing text, and the font is then placed into the empty /Font
    // dictionary under font_name as an object, since it is an object handle rather than text. With
    // neither part set, the result is an empty dictionary.
    CosObject Make() const {
        CosObject r = CosObject::Parse(
            "<< " + (ext_gstate.empty() ? std::string() : "/ExtGState << /A " + ext_gstate + " >>") +
            (font.isNull() ? std::string() : " /Font << >>") + " >>");
        if (!font.isNull())
            r.get("Font").qpdf().replaceKey("/" + font_name, font.qpdf());
        return r;
    }
};

// /CA as a graphic state, with `blend` when given.
void Opacity(const CosObject& annotation, Resources& res, Content& c, const char* blend = nullptr) {
    // A missing /CA counts as 1. When the annotation is opaque and no blend mode is asked for, no
    // graphic state is written. With /CA 0.5 the state is "<< /CA 0.5000 /ca 0.5000 >>", the same
    // value for stroking and filling.
    const double ca = std::clamp(annotation.get("CA").numberValue(1), 0.0, 1.0);
    if (ca >= 1 && blend == nullptr)
        return;
    char buf[64];
    std::snprintf(buf, sizeof buf, "<< /CA %.4f /ca %.4f %s%s >>", ca, ca, blend ? "/BM /" : "",
                  blend ? blend : "");
    // There is room for one state per appearance, and MakeAppearance calls Opacity at most once
    // per annotation.
    res.ext_gstate = buf;
    c.raw("/A gs\n");
}

// ---- text ----

// The parts of a default appearance string: "/Helv 0 Tf 0 g".
struct DefaultAppearance {
    // Used when /DA has no Tf with a font name.
    std::string font = "Helv";
    double size = 0;     // 0: automatic; a negative size draws the text turned half round
    std::string colour;  // the colour operators, as given
};

// Splits at whitespace and before every slash, then scans for Tf and colour operators; a later
// occurrence overwrites an earlier one. "/Helv 0 Tf 0 g" gives font Helv, size 0 and colour "0
// g\n". A Tf whose size is not a number gives size 0, which means automatic.
DefaultAppearance ParseDa(const std::string& da) {
    DefaultAppearance out;
    std::vector<std::string> tokens;
    std::string token;
    for (char ch : da) {
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '/') {
            if (!token.empty())
                tokens.push_back(token);
            // A slash starts a new token and stays on it, so a name written directly after another
            // token still separates from it.
            token = ch == '/' ? "/" : "";
        } else {
            token += ch;
        }
    }
    if (!token.empty())
        tokens.push_back(token);
    auto number = [](const std::string& t) {
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        // The whole token must parse as a finite number; "12pt" is rejected.
        return (end != t.c_str() && *end == '\0' && std::isfinite(v)) ? std::optional(v)
                                                                       : std::nullopt;
    };
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& t = tokens[i];
        if (t == "Tf" && i >= 2 && tokens[i - 2].size() > 1 && tokens[i - 2][0] == '/') {
            out.font = tokens[i - 2].substr(1);
            out.size = number(tokens[i - 1]).value_or(0);
        }
        // Operand counts are 1 for g, 3 for rg and 4 for k. The colour is kept only when every
        // operand is numeric, and it is kept as the original text.
        const std::size_t operands = t == "g" ? 1 : t == "rg" ? 3 : t == "k" ? 4 : 0;
        if (operands && i >= operands) {
            std::string colour;
            bool ok = true;
            for (std::size_t k = i - operands; k < i; ++k) {
                const auto v = number(tokens[k]);
                ok = ok && v.has_value();
                colour += tokens[k] + " ";
            }
            if (ok)
                out.colour = colour + t + "\n";
        }
    }
    return out;
}

// Text strings (PDFDocEncoding or UTF-16BE) as single bytes for a simple
// font: the Latin-1 part of UTF-16, other characters as '?'.
std::string SingleBytes(const std::string& text) {
    // Without the UTF-16BE byte-order mark, the bytes pass through unchanged as single-byte codes.
    if (text.size() < 2 || static_cast<unsigned char>(text[0]) != 0xFE ||
        static_cast<unsigned char>(text[1]) != 0xFF)
        return text;
    std::string out;
    // Code units are read in pairs after the mark; an odd trailing byte is dropped.
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        const unsigned u = (static_cast<unsigned char>(text[i]) << 8) |
                           static_cast<unsigned char>(text[i + 1]);
        // A high surrogate and the unit after it form one character outside Latin-1, so together
        // they become a single '?'.
        if (u >= 0xD800 && u < 0xDC00) {
            out += '?';
            i += 2;  // the low surrogate
        } else {
            out += u < 0x100 ? static_cast<char>(u) : '?';
        }
    }
    return out;
}

// A field's font: the /DR font of that name, else Helvetica.
class TextFont {
public:
    // The field's own /DR is searched before the form's /DR, and the first dictionary found wins.
    // Its /Widths are indexed from /FirstChar, which defaults to 0.
    TextFont(const std::string& name, const CosObject& own_dr, const CosObject& form_dr) {
        for (const CosObject& dr : {own_dr, form_dr}) {
            const CosObject f = dr.get("Font").get(name);
            if (f.isDictionary()) {
                dict_ = f;
                break;
            }
        }
        if (dict_.isNull())
            dict_ = CosObject::Parse(
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        first_ = static_cast<int>(dict_.get("FirstChar").intValue(0));
        widths_ = Numbers(dict_.get("Widths"), 256);
        // Metrics come from the standard font named by /BaseFont, or from Helvetica when the name
        // is not one of them.
        standard_ = FindStandardFont(dict_.get("BaseFont").nameValue());
        if (standard_ == nullptr)
            standard_ = FindStandardFont("Helvetica");
    }
    const CosObject& dict() const { return dict_; }

    // Width of a byte string at size 1.
    double Width(std::string_view bytes) const {
        double w = 0;
        for (char ch : bytes)
            w += CodeWidth(static_cast<unsigned char>(ch));
        // Widths are in thousandths of text space; two 500-unit glyphs give 1.0, which callers
        // multiply by the font size.
        return w / 1000;
    }
    // The top of the font's box, where the first line's glyphs may reach.
    double Top() const { return standard_ ? standard_->bbox()[3] / 1000.0 : 0.95; }

private:
    // Looks up the code in /Widths first, then in the standard metrics by its WinAnsi glyph name,
    // and falls back to 500.
    double CodeWidth(int code) const {
        const int i = code - first_;
        if (i >= 0 && i < static_cast<int>(widths_.size()))
            return widths_[i];
        if (standard_ != nullptr) {
            const char* glyph = EncodingGlyphNames(BaseEncoding::kWinAnsi)[code];
            if (glyph != nullptr) {
                if (auto w = standard_->Width(glyph))
                    return *w;
            }
        }
        return 500;
    }
    CosObject dict_;
    int first_ = 0;
    std::vector<double> widths_;
    const StandardFont* standard_ = nullptr;
};

// Splits at line ends and wraps at blanks to fit `width` (0: no wrapping).
std::vector<std::string> Lines(const std::string& text, const TextFont& font, double size,
                               double width) {
    std::vector<std::string> lines;
    std::string paragraph;
    // Greedy wrapping: words are added while the candidate line times size fits `width`. A word
    // wider than an empty line stays alone on its line, unbroken. Each space separates words, so
    // repeated spaces give empty words, and an empty paragraph yields one empty line, which keeps
    // blank lines in place.
    auto flush = [&](const std::string& p) {
        if (width <= 0) {
            lines.push_back(p);
            return;
        }
        std::string line;
        std::size_t pos = 0;
        // `<=` makes the text after the last space, or an empty paragraph, go through the loop
        // once; pos then passes the size and the loop ends.
        while (pos <= p.size()) {
            std::size_t end = p.find(' ', pos);
            if (end == std::string::npos)
                end = p.size();
            const std::string word = p.substr(pos, end - pos);
            const std::string candidate = line.empty() ? word : line + " " + word;
            if (!line.empty() && font.Width(candidate) * size > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
            pos = end + 1;
        }
        lines.push_back(line);
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            flush(paragraph);
            paragraph.clear();
            // CR LF counts as one line break.
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            paragraph += ch;
        }
    }
    // Flushes the text after the last line end. Text that ends in a line end therefore gets a
    // final empty line.
    flush(paragraph);
    return lines;
}

// Text lines in `box`: from the top, or one line centred in height;
// quadding 0 left, 1 centred, 2 right.
bool WriteText(Content& c, Resources& res, const DefaultAppearance& da, const TextFont& font,
               const std::string& text, const Box& box, double margin, bool multiline,
               int quadding) {
    // When there is no room or no text, nothing is written to c or res.
    const Box inner{box.x0 + margin, box.y0 + margin, box.x1 - margin, box.y1 - margin};
    if (inner.width() <= 0 || inner.height() <= 0 || text.empty())
        return false;
    double size = da.size;
    // With automatic size, multiline text uses 10, and single-line text uses the inner height
    // divided by 1.15, capped at 12: an inner height of 9.2 gives 8.
    if (size == 0)
        size = multiline ? kDefaultFontSize : std::min(kMaxAutoFontSize, inner.height() / 1.15);
    const std::vector<std::string> lines =
        Lines(text, font, std::fabs(size), multiline ? inner.width() : 0);
    // The font is registered under the /DA name, so the Tf below resolves through the resources
    // from Resources::Make.
    res.font_name = da.font;
    res.font = font.dict();
    // Clips to the inner box so text running past it does not paint outside the field; q and Q
    // limit the clip to the text.
    c.op("q").rect(inner.x0, inner.y0, inner.width(), inner.height()).op("W n").op("BT");
    // Text without a /DA colour is black.
    c.raw(da.colour.empty() ? "0 g\n" : da.colour);
    c.raw("/" + da.font + " ").num(size).op("Tf");
    const double leading = std::fabs(size) * 1.15;
    // The first multiline baseline is placed so that the font box top touches the inner top. A
    // single line is centred on roughly the cap height: a box height of 20 with size 10 puts the
    // baseline 6.1 above y0.
    double y = multiline ? inner.y1 - font.Top() * size
                         : box.y0 + (box.height() - size * 0.78) / 2;  // about the cap height
    for (const std::string& line : lines) {
        const double w = font.Width(line) * std::fabs(size);
        double x = inner.x0;
        // Centring uses the full box, while left and right alignment use the padded inner box.
        if (quadding == 1)
            x = box.x0 + (box.width() - w) / 2;
        else if (quadding == 2)
            x = inner.x1 - w;
        // Each line gets an absolute text matrix, so no offsets accumulate between lines.
        c.num(1).num(0).num(0).num(1).num(x).num(y).op("Tm").string(line).op("Tj");
        y -= leading;
        // Stops once the baseline is more than one size below the box; lines beyond that would be
        // clipped anyway.
        if (y < box.y0 - std::fabs(size))
            break;
    }
    c.op("ET").op("Q");
    return true;
}

// ---- kinds ----

bool Shape(const CosObject& a, const Box& rect, bool circle, Content& c) {
    // Draws /Square and /Circle annotations.
    const Border border = BorderOf(a);
    // A stroke is drawn when the width is positive and /C is either absent (the content's default
    // black) or a valid colour; an empty /C means no stroke. Fill needs a valid /IC.
    const bool stroke = border.width > 0 && (a.get("C").isNull() || c.colour(a.get("C"), false));
    const bool fill = c.colour(a.get("IC"), true);
    if (!stroke && !fill)
        return false;
    LineStyle(c, border);
    // Insets by half the width so the stroke lies inside /Rect: width 2 on [0 0 20 10] draws the
    // rectangle 1 1 18 8.
    const double h = border.width / 2;
    const Box inset{rect.x0 + h, rect.y0 + h, rect.x1 - h, rect.y1 - h};
    if (circle)
        c.ellipse(inset);
    else
        c.rect(inset.x0, inset.y0, inset.width(), inset.height());
    // b closes the path, fills it and strokes it.
    c.op(fill && stroke ? "b" : fill ? "f" : "S");
    return true;
}

// A list of points as one path; false for fewer than two.
bool Polyline(Content& c, const std::vector<double>& xy) {
    // Needs at least two points (four numbers); an odd trailing number is ignored.
    if (xy.size() < 4)
        return false;
    c.moveTo(xy[0], xy[1]);
    for (std::size_t i = 2; i + 1 < xy.size(); i += 2)
        c.lineTo(xy[i], xy[i + 1]);
    return true;
}

// Stroke colour may already be written when this later returns false; MakeAppearance then discards
// the whole body. The path goes into a separate Content, so the stroke operators follow only when
// some points were drawn.
bool Lines(const CosObject& a, std::string_view subtype, Content& c) {
    const Border border = BorderOf(a);
    if (border.width <= 0 || (!a.get("C").isNull() && !c.colour(a.get("C"), false)))
        return false;
    Content path;
    bool any = false;
    if (subtype == "Line") {
        const std::vector<double> l = Numbers(a.get("L"), 4);
        // /L must hold exactly four numbers.
        any = l.size() == 4 && Polyline(path, l);
    } else if (subtype == "Ink") {
        const CosObject ink = a.get("InkList");
        // Each /InkList entry becomes its own subpath, and at most kMaxPoints entries are read.
        for (int i = 0; i < std::min(ink.size(), kMaxPoints); ++i)
            any = Polyline(path, Numbers(ink.at(i))) || any;
    } else {
        any = Polyline(path, Numbers(a.get("Vertices")));
    }
    if (!any)
        return false;
    const bool closed = subtype == "Polygon";
    // Only polygons are closed and filled with /IC; s closes and strokes an unfilled polygon.
    const bool fill = closed && c.colour(a.get("IC"), true);
    LineStyle(c, border);
    c.raw(path.take());
    c.op(fill ? "b" : closed ? "s" : "S");
    return true;
}

// Highlight, Underline, StrikeOut and Squiggly over their quadrilaterals
// (x1 y1 x2 y2 along the top, x3 y3 x4 y4 along the bottom).
bool Markup(const CosObject& a, std::string_view subtype, Content& c, Resources& res) {
    // Each quadrilateral takes eight numbers; a trailing partial group is ignored.
    const std::vector<double> q = Numbers(a.get("QuadPoints"));
    if (q.size() < 8)
        return false;
    const bool highlight = subtype == "Highlight";
    if (highlight)
        Opacity(a, res, c, "Multiply");
    else
        Opacity(a, res, c);
    // /C is the fill for Highlight and the stroke for the other markup kinds. An unusable /C means
    // nothing is drawn.
    if (!a.get("C").isNull() && !c.colour(a.get("C"), highlight))
        return false;
    for (std::size_t i = 0; i + 7 < q.size(); i += 8) {
        const double x1 = q[i], y1 = q[i + 1], x2 = q[i + 2], y2 = q[i + 3];
        const double x3 = q[i + 4], y3 = q[i + 5], x4 = q[i + 6], y4 = q[i + 7];
        // h is the length of the left edge, which is the quadrilateral's height.
        const double h = std::hypot(x1 - x3, y1 - y3);
        if (highlight) {
            // Filled in the order bottom-left, bottom-right, top-right, top-left.
            c.moveTo(x3, y3).lineTo(x4, y4).lineTo(x2, y2).lineTo(x1, y1).op("h f");
            continue;
        }
        // Unit vector up the quadrilateral, from the bottom edge to the top.
        const double ux = h > 0 ? (x1 - x3) / h : 0, uy = h > 0 ? (y1 - y3) / h : 1;
        // w is the zigzag's offset from the bottom edge, never less than 1.
        const double w = std::max(1.0, h / 14);
        c.num(1).op("w");
        if (subtype == "StrikeOut") {
            // The strike line runs through the middle of the height.
            c.moveTo(x3 + ux * h / 2, y3 + uy * h / 2).lineTo(x4 + ux * h / 2, y4 + uy * h / 2);
        } else if (subtype == "Underline") {
            // The underline runs half a unit above the bottom edge.
            c.moveTo(x3 + ux / 2, y3 + uy / 2).lineTo(x4 + ux / 2, y4 + uy / 2);
        } else {  // a zigzag along the bottom
            const double len = std::hypot(x4 - x3, y4 - y3);
            // Steps are a sixth of the height and at least 1; their count is capped at 10000, and
            // t is clamped to the edge's end.
            const double step = std::max(1.0, h / 6);
            const int n = static_cast<int>(std::min(len / step, 10000.0));
            for (int k = 0; k <= n; ++k) {
                const double t = len > 0 ? std::min(1.0, k * step / len) : 0;
                // Even points sit w above the bottom edge and odd points step + w above it. A
                // height of 12 gives step 2 and w 1, so the points alternate between 1 and 3
                // above.
                const double up = (k % 2 ? 2 : 0) * step / 2 + w;
                const double x = x3 + (x4 - x3) * t + ux * up, y = y3 + (y4 - y3) * t + uy * up;
                if (k == 0)
                    c.moveTo(x, y);
                else
                    c.lineTo(x, y);
            }
        }
        c.op("S");
    }
    return true;
}

// A fill colour's operators ("0 0 1 rg") as the same stroke colour.
std::string StrokeColour(const std::string& fill) {
    // Empty text becomes a black stroke.
    if (fill.empty())
        return "0 G\n";
    std::string out = fill;
    // Upper-cases the last token, the operator: "0 0 1 rg\n" becomes "0 0 1 RG\n".
    const std::size_t op = out.find_last_of(' ') + 1;
    for (std::size_t i = op; i < out.size(); ++i)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
    return out;
}

// For FreeText, /C fills the background, and the border takes the text colour from /DA.
bool FreeText(const CosObject& a, const Box& rect, const CosObject& form_dr, Content& c,
              Resources& res) {
    const DefaultAppearance da = ParseDa(a.get("DA").stringBytes());
    const Border border = BorderOf(a);
    const bool fill = c.colour(a.get("C"), true);
    if (border.width > 0) {  // the border in the text's colour
        c.raw(StrokeColour(da.colour));
        LineStyle(c, border);
    }
    if (fill || border.width > 0) {
        const double h = border.width / 2;
        // Inset by half the border width, so the stroke stays inside the rectangle.
        c.rect(rect.x0 + h, rect.y0 + h, rect.width() - border.width, rect.height() - border.width);
        c.op(fill && border.width > 0 ? "b" : fill ? "f" : "S");
    }
    DefaultAppearance text_da = da;
    // A size of 0 becomes 10, so FreeText text is never sized from the height.
    if (text_da.size == 0)
        text_da.size = kDefaultFontSize;
    const TextFont font(da.font, a.get("DR"), form_dr);
    // Text always wraps, with a margin of at least 2 or twice the border width, and is aligned by
    // /Q.
    const bool text = WriteText(c, res, text_da, font, SingleBytes(a.get("Contents").stringBytes()),
                                rect, std::max(kFieldPadding, border.width * 2), true,
                                static_cast<int>(a.get("Q").intValue(0)));
    // The annotation counts as painted when any of text, background or border was drawn.
    return text || fill || border.width > 0;
}

// The note icon: a sheet in the annotation's colour with three lines,
// at the rectangle's top-left corner.
bool Note(const CosObject& a, const Box& rect, Content& c) {
    // The 24-point icon sits at the rectangle's top-left corner, whatever the rectangle's size.
    const double x = rect.x0, y = rect.y1 - kNoteIconSize;
    // A missing or unusable /C leaves the sheet white.
    if (!c.colour(a.get("C"), true))
        c.op("1 g");
    // The sheet's outline is a fixed grey, 1 point wide, with round joins.
    c.op("0.533 0.541 0.522 RG 1 w 1 j");
    // The sheet is 15 by 19 points inside the icon box.
    c.rect(x + 4.5, y + 2.5, 15, 19).op("b");
    c.op("0.2 G");
    for (double line : {7.5, 11.5, 15.5})
        c.moveTo(x + 7, y + line).lineTo(x + 17, y + line);
    c.op("S");
    return true;
}

// A link's frame: 1 point wide and black unless the link says otherwise (/Border [0 0 0]
// or /BS << /W 0 >> hides it), as other viewers draw it.
bool LinkBorder(const CosObject& a, const Box& rect, Content& c) {
    // Unlike Shape, the frame is not inset, so half of the stroke falls outside /Rect.
    const Border border = BorderOf(a);
    if (border.width <= 0 || (!a.get("C").isNull() && !c.colour(a.get("C"), false)))
        return false;
    LineStyle(c, border);  // on the rectangle's edge, as viewers draw a link's frame
    c.rect(rect.x0, rect.y0, rect.width(), rect.height()).op("S");
    return true;
}

// An entry of a field, inherited from its parents.
CosObject FieldValue(const CosObject& field, std::string_view key) {
    // Walks up the /Parent chain, and the nearest non-null entry wins. A missing entry, or a chain
    // longer than 32 levels, gives a null object.
    CosObject node = field;
    for (int depth = 0; depth < kMaxFieldDepth && node.isDictionary(); ++depth) {
        CosObject v = node.get(key);
        if (!v.isNull())
            return v;
        node = node.get("Parent");
    }
    return {};
}

bool Widget(const CosObject& a, const Box& rect, const CosObject& form_dr, Content& c,
            Resources& res) {
    const CosObject mk = a.get("MK");
    const Border border = BorderOf(a);
    // /MK /BG fills the whole rectangle before the frame is drawn.
    const bool background = c.colour(mk.get("BG"), true);
    if (background)
        c.rect(rect.x0, rect.y0, rect.width(), rect.height()).op("f");
    // A field has a frame when it has a border style, as viewers draw it.
    const bool framed =
        a.get("BS").isDictionary() && border.width > 0 && c.colour(mk.get("BC"), false);
    if (framed) {
        LineStyle(c, border);
        const double h = border.width / 2;
        c.rect(rect.x0 + h, rect.y0 + h, rect.width() - border.width, rect.height() - border.width)
            .op("S");
    }
    // The text margin includes the frame width only when a frame was drawn, plus 2 points of
    // padding.
    const double margin = (framed ? border.width : 0) + kFieldPadding;
    // Type, flags and /DA are all inherited from ancestors through FieldValue.
    const std::string type = FieldValue(a, "FT").nameValue();
    const long long flags = FieldValue(a, "Ff").intValue(0);
    const DefaultAppearance da = ParseDa(FieldValue(a, "DA").stringBytes());
    if (type == "Btn") {
        // Push buttons get only their background and frame here; no caption is drawn.
        if (flags & kFieldPushButton)
            return background || framed;
        const CosObject state = a.get("AS");
        // An /AS name is preferred; otherwise the field's /V is used. An empty state or "Off"
        // draws no mark.
        const std::string on = state.isName() ? state.nameValue() : FieldValue(a, "V").nameValue();
        if (on.empty() || on == "Off")
            return background || framed;
        const Box inner{rect.x0 + margin, rect.y0 + margin, rect.x1 - margin, rect.y1 - margin};
        // The mark sits in a square centred in the padded area, with the side of its shorter
        // dimension.
        const double side = std::min(inner.width(), inner.height());
        if (side <= 0)
            return background || framed;
        const double cx = (inner.x0 + inner.x1) / 2, cy = (inner.y0 + inner.y1) / 2;
        const Box square{cx - side / 2, cy - side / 2, cx + side / 2, cy + side / 2};
        // The mark takes the /DA colour, or black when there is none.
        std::string fill = da.colour.empty() ? "0 g\n" : da.colour;
        c.raw(fill);
        if (flags & kFieldRadio) {
            // A side of 10 gives a dot 3.8 across.
            const double r = side * kRadioDotShare;
            c.ellipse({cx - r, cy - r, cx + r, cy + r}).op("f");
        } else {  // a tick, filled as one shape
            const auto at = [&](double u, double v) {
                return std::pair{square.x0 + u * side, square.y0 + v * side};
            };
            // The tick is six points in the unit square, scaled to the side, then closed and
            // filled.
            const std::array<std::pair<double, double>, 6> tick{
                at(0.1, 0.5), at(0.38, 0.15), at(0.92, 0.85), at(0.82, 0.92), at(0.38, 0.38),
                at(0.2, 0.6)};
            c.moveTo(tick[0].first, tick[0].second);
            for (std::size_t i = 1; i < tick.size(); ++i)
                c.lineTo(tick[i].first, tick[i].second);
            c.op("h f");
        }
        return true;
    }
    if (type != "Tx" && type != "Ch")
        return background || framed;
    CosObject value = FieldValue(a, "V");
    if (value.isArray())  // a list box's choices: the first
        value = value.at(0);
    // The value's bytes go through SingleBytes, so UTF-16 text outside Latin-1 shows as '?'.
    std::string text = SingleBytes(value.stringBytes());
    if (text.empty())
        return background || framed;
    if (type == "Tx" && (flags & kFieldPassword))
        text.assign(text.size(), '*');
    const TextFont font(da.font, a.get("DR"), form_dr);
    const bool written =
        WriteText(c, res, da, font, text, rect, margin, type == "Tx" && (flags & kFieldMultiline),
                  static_cast<int>(FieldValue(a, "Q").intValue(0)));
    return written || background || framed;
}

}  // namespace

// Chooses the drawing by /Subtype; an unknown subtype, or one that paints nothing, gives nullopt.
// Markup handles its own opacity, and Widget and Link use none.
std::optional<MadeAppearance> MakeAppearance(const CosObject& annotation,
                                             const CosObject& form_resources) {
    const std::optional<Box> rect = RectOf(annotation);
    if (!rect)
        return std::nullopt;
    const std::string subtype = annotation.get("Subtype").nameValue();
    Resources res;
    Content body;
    bool painted = false;
    if (subtype == "Square" || subtype == "Circle") {
        Opacity(annotation, res, body);
        painted = Shape(annotation, *rect, subtype == "Circle", body);
    } else if (subtype == "Line" || subtype == "Polygon" || subtype == "PolyLine" ||
               subtype == "Ink") {
        Opacity(annotation, res, body);
        painted = Lines(annotation, subtype, body);
    } else if (subtype == "Highlight" || subtype == "Underline" || subtype == "StrikeOut" ||
               subtype == "Squiggly") {
        painted = Markup(annotation, subtype, body, res);
    } else if (subtype == "FreeText") {
        Opacity(annotation, res, body);
        painted = FreeText(annotation, *rect, form_resources, body, res);
    } else if (subtype == "Text") {
        Opacity(annotation, res, body);
        painted = Note(annotation, *rect, body);
    } else if (subtype == "Widget") {
        painted = Widget(annotation, *rect, form_resources, body, res);
    } else if (subtype == "Link") {
        painted = LinkBorder(annotation, *rect, body);
    }
    if (!painted)
        return std::nullopt;
    MadeAppearance out;
    // q and Q keep the appearance's graphic state changes from affecting anything drawn after it.
    out.content = "q\n" + body.take() + "Q\n";
    // Resources are built after the body, once the kinds have filled in the graphic state and
    // font.
    out.resources = res.Make();
    return out;
}

}  // namespace orvel::pdf::render
