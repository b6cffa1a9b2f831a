// Form fields: the fonts a form names by resource name, the default-appearance string of a
// field, and the boxes an editable text field, check box or radio button becomes in Word
// and RTF output (the text its appearance shows, or empty boxes carrying the field's font).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "engine/page_builder.h"
#include "model/color_collector.h"
#include "model/fonts/pdf_font.h"
#include "model/objects/text_run.h"
#include "model/statistics_keys.h"
#include "platform/pdf/document.h"
#include "platform/pdf/shading.h"

namespace orvel::engine {

using model::PDFObject;
using model::PDFObjectDomain;
using model::PDFTextRun;
using pdf::CosObject;

namespace {

// Field flags of "Ff".
constexpr long long kFieldReadOnly = 1;
// Bit 25 of "Ff" (value 1 << 24): a text field split into "MaxLen" equal cells, one character
// each.
constexpr long long kFieldComb = 0x1000000;

// A default-appearance string has at most this many tokens of at most this many bytes.
constexpr std::size_t kMaxAppearanceTokens = 31;
// The limits are checked before each token is kept, so a 32nd token or one token longer than 126
// bytes refuses the whole string as too long.
constexpr std::size_t kMaxAppearanceToken = 126;
// A field whose appearance gives size 0 (auto size) is laid out at this size.
constexpr Fixed kAutoFontSize = 10 * pdf::kFixedOne;
// "Parent" chains longer than this are taken as a loop.
constexpr int kMaxParentDepth = 64;

// Accepts only digits, signs and dots in any arrangement, so "1-2" or "." pass here; strtod in
// ParseAppearanceColor is what rejects the ones that do not parse. An empty token is never a
// number.
bool IsNumberToken(std::string_view token) {
    if (token.empty())
        return false;
    return std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// 20 twips per point, times the page scale, truncated toward zero: 72 pt at scale 1.0 gives 1440,
// and 0.04 pt gives 0.
int ToTwips(Fixed value, double scale) {
    return static_cast<int>(pdf::FixedToDouble(value) * 20.0 * scale);
}

}  // namespace

// The entry of the dictionary or of the nearest ancestor through "Parent" that has it.
CosObject GetInheritedEntry(const CosObject& dict, std::string_view key) {
    // Walks from the widget itself upward, so the widget's own entry wins over any ancestor's.
    CosObject node = dict;
    for (int depth = 0; depth < kMaxParentDepth; ++depth) {
        // A "Parent" that is not a dictionary ends the search with a null object, just as a
        // missing "Parent" does.
        if (!node.isDictionary())
            return {};
        CosObject value = node.get(key);
        if (!value.isNull())
            return value;
        node = node.get("Parent");
        if (node.isNull())
            return {};
    }
    // After 64 links without the key the result is the same null object as for an absent key, so a
    // cyclic "Parent" chain reads as "not set".
    return {};
}

// Fonts come from "Resources" or, when that is no dictionary, from the form's "DR". No font
// dictionary counts as success. Entries that are not dictionaries are skipped; an empty key or a
// failing AddResourceFontEntry makes the callback return false to enumerate.
bool PageBuilder::RegisterResourceFonts(const CosObject& dict) {
    CosObject resources = dict.get("Resources");
    if (!resources.isDictionary())
        resources = dict.get("DR");
    const CosObject fonts = resources.get("Font");
    if (!fonts.isDictionary())
        return true;
    return fonts.enumerate([this](const std::string& key, const CosObject& value) {
        if (key.empty())
            return false;
        if (!value.isDictionary())
            return true;
        try {
            AddResourceFontEntry(key, value);
        } catch (const std::exception&) {
            Count("resource font not registered");
            return false;
        }
        return true;
    });
}

// The form's fonts are registered before the page's, and both results are ignored; the return
// value says only whether the document has an AcroForm dictionary. A catalog that throws counts as
// having no form.
bool PageBuilder::RegisterFormFonts(const pdf::Page& page) {
    CosObject form;
    try {
        form = doc_ != nullptr ? doc_->catalog().get("AcroForm") : CosObject();
    } catch (const std::exception&) {
        form = CosObject();
    }
    if (!form.isDictionary())
        return false;
    // XFA content is only counted; the AcroForm part is still used.
    if (form.get("XFA").isArray())
        Count("form with XFA");
    RegisterResourceFonts(form);
    RegisterResourceFonts(page.dict());
    return true;
}

// `numbers` holds the font size first, then the colour components, e.g. {"12", "0", "0", "1"} with
// DeviceRGB gives size 12 and the RGB of (0, 0, 1).
bool PageBuilder::ParseAppearanceColor(const std::vector<std::string_view>& numbers, int family,
                                       Fixed* size, int* colour) {
    std::vector<Fixed> values;
    for (std::string_view token : numbers) {
        if (!IsNumberToken(token)) {
            Count("appearance number malformed");
            return false;
        }
        const std::string text(token);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // strtod must consume at least one character and give a finite value, which catches tokens
        // such as "+" or "." that IsNumberToken let through.
        if (end == text.c_str() || !std::isfinite(v)) {
            Count("appearance number malformed");
            return false;
        }
        values.push_back(pdf::FixedFromDouble(v));
    }
    // An empty list fails without a count.
    if (values.empty())
        return false;
    *size = values.front();
    model::PDFColorCollector collector(&state_.colour_transforms);
    int rgb = 0;
    if (!collector.SetDeviceColorSpace(family) ||
        !collector.ToRGB(std::span<const Fixed>(values).subspan(1), &rgb)) {
        Count("appearance colour not converted");
        return false;
    }
    *colour = rgb;
    return true;
}

bool PageBuilder::ParseDefaultAppearance(std::string_view text, DefaultAppearance* out) {
    // Control bytes become spaces; anything outside printable ASCII refuses the string.
    std::string clean;
    clean.reserve(text.size());
    for (char raw : text) {
        unsigned char c = static_cast<unsigned char>(raw);
        // NUL, tab, line feed, form feed and carriage return become spaces; every other byte below
        // 32 and every byte above 127 refuses the string.
        if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13)
            c = ' ';
        if (c < 32 || c > 127) {
            Count("appearance string not ASCII");
            return false;
        }
        clean.push_back(static_cast<char>(c));
    }
    std::vector<std::string_view> tokens;
    std::string_view rest(clean);
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        // A token ends at the next space or at the end of the text.
        const std::size_t stop = std::min(rest.find(' '), rest.size());
        if (tokens.size() == kMaxAppearanceTokens || stop > kMaxAppearanceToken) {
            Count(model::events::kAppearanceStringTooLong);
            return false;
        }
        tokens.push_back(rest.substr(0, stop));
        rest.remove_prefix(stop);
    }
    // Operators in any order (LibreOffice puts the colour before the font); each takes
    // exactly its operands, and the last colour operator gives the colour.
    bool has_font = false;
    std::string_view size;
    std::vector<std::string_view> colour;
    int family = 0;
    std::vector<std::string_view> operands;
    for (std::string_view token : tokens) {
        // Tokens are never empty, so front() is valid. Names and numbers pile up as operands until
        // the next operator consumes them.
        if (token.front() == '/' || IsNumberToken(token)) {
            operands.push_back(token);
            continue;
        }
        // "/Helv 12 Tf" gives font "Helv" and size "12". A bare "/" name, a missing size or any
        // extra operand refuses the string, and a later Tf replaces an earlier one.
        if (token == "Tf") {
            if (operands.size() != 2 || operands[0].size() < 2 || operands[0][0] != '/' ||
                !IsNumberToken(operands[1])) {
                Count("appearance string without font");
                return false;
            }
            out->font = std::string(operands[0].substr(1));
            size = operands[1];
            has_font = true;
        } else {
            // Only "g", "rg" and "k" give 1, 3 and 4 operands. Any other operator, stroking ones
            // such as "RG" included, refuses the string.
            const std::size_t count = token == "g" ? 1 : token == "rg" ? 3 : token == "k" ? 4 : 0;
            if (count == 0 || operands.size() != count) {
                Count(count == 0 ? "appearance string with unknown colour operator"
                                 : "appearance string of unknown form");
                return false;
            }
            family = count == 1 ? model::kFamilyDeviceGray
                                : count == 3 ? model::kFamilyDeviceRGB : model::kFamilyDeviceCMYK;
            colour = operands;
        }
        // Clearing after each operator stops one operator's operands from being counted toward the
        // next.
        operands.clear();
    }
    if (!has_font) {
        Count("appearance string without font");
        return false;
    }
    // Operands left over after the last operator make the string's form unknown.
    if (!operands.empty()) {
        Count("appearance string of unknown form");
        return false;
    }
    // A string that sets a font but no colour is refused, so a field with only "/Helv 0 Tf" gets
    // no format at all.
    if (family == 0) {
        Count("appearance string with unknown colour operator");
        return false;
    }
    // With the size at the front, "0 0 1 rg /Helv 12 Tf" hands {"12", "0", "0", "1"} to
    // ParseAppearanceColor.
    colour.insert(colour.begin(), size);
    return ParseAppearanceColor(colour, family, &out->size, &out->colour);
}

// Only Word and RTF output make boxes, and read-only fields get none. [first, end) is the range of
// page objects the widget's appearance added, or -1 and -1 when it added none.
void PageBuilder::AddFormField(const CosObject& widget, const FixedMatrix& content_matrix,
                               const FixedMatrix& page_matrix, int width, int height, int first,
                               int end) {
    const model::PDFOutputMode mode = state_.output_mode;
    if (mode != model::kOutputDoc && mode != model::kOutputRtf)
        return;
    const auto rect = pdf::RectFromCos(widget.get("Rect"));
    if (!rect)
        return;
    const CosObject type = GetInheritedEntry(widget, "FT");
    const long long flags = GetInheritedEntry(widget, "Ff").intValue(0);
    if ((flags & kFieldReadOnly) != 0)
        return;
    int cells = 0;
    // A button gets one cell. A comb field gets "MaxLen" cells (clamped to 0 to 1000), replacing
    // that one cell. Any other field has 0 cells and becomes one box.
    if (type.isName("Btn"))
        cells = 1;
    if ((flags & kFieldComb) != 0) {
        const CosObject max_length = GetInheritedEntry(widget, "MaxLen");
        if (max_length.isInteger())
            cells = static_cast<int>(std::clamp<long long>(max_length.intValue(), 0, 1000));
    }
    const CosObject q = GetInheritedEntry(widget, "Q");
    // Only 0, 1 and 2 are used as alignments later; any other "Q" value is ignored.
    const int alignment = q.isInteger() ? static_cast<int>(q.intValue()) : -1;

    DefaultAppearance format;
    bool has_format = false;
    const CosObject da = GetInheritedEntry(widget, "DA");
    if (da.isString() && !da.stringBytes().empty()) {
        has_format = ParseDefaultAppearance(da.stringBytes(), &format);
        // A parsed size of 0 becomes 10 pt here, so the size buckets below never see 0.
        if (has_format && format.size == 0)
            format.size = kAutoFontSize;
    }
    if (GetInheritedEntry(widget, "DS").isString())
        Count("field with default style");
    if (widget.get("RV").isString() || widget.get("RV").isStream())
        Count("field with rich text");
    if (widget.get("AA").isDictionary())
        Count("field with actions");
    if (has_format) {
        if (format.colour != 0)
            Count("field text coloured");
        const double points = pdf::FixedToDouble(format.size);
        // A 12 pt field counts as "below 20 pt", a 40 pt one as "40 pt or more".
        Count(points < 10 ? "field text below 10 pt"
                          : points < 20 ? "field text below 20 pt"
                                        : points < 40 ? "field text below 40 pt"
                                                      : "field text 40 pt or more");
    }

    // The field rectangle: content space, then page space in twips.
    const pdf::FixedRect content_rect = pdf::FixedMatrixTransformRect(content_matrix, *rect);
    // The widget rectangle goes first through the form's content matrix, then through the page
    // matrix, before it is turned into twips.
    const pdf::FixedRect page_rect = pdf::FixedMatrixTransformRect(page_matrix, content_rect);
    const double scale = state_.page_scale;
    // After the page flip the larger y lies lower on the page.
    const model::tRect box{ToTwips(page_rect.left, scale), ToTwips(page_rect.bottom, scale),
                           ToTwips(page_rect.right, scale), ToTwips(page_rect.top, scale)};

    // The appearance showed only text: that text goes into one box.
    if (first >= 0 && first < end && end <= page_.domain.GetCount()) {
        // The whole range must lie inside the page domain, and every object in it must be a text
        // run that is still there. One other object sends the field down the empty-box path.
        bool only_text = true;
        for (int i = first; i < end && only_text; ++i) {
            const PDFObject* o = page_.domain.GetAt(i);
            only_text = o != nullptr && !o->removed && o->GetType() == model::kObjectTextRun;
        }
        if (only_text) {
            // The new domain shares the page's context and is placed at the field box, so the
            // moved runs are laid out as one text box.
            auto field = std::make_unique<PDFObjectDomain>();
            field->SetContext(page_.domain.GetContext());
            field->SetPageGeometry(&box, width, height, scale);
            field->SetTextBox(true);
            if (alignment >= 0 && alignment <= 2)
                field->paragraph_alignment = alignment;
            for (int i = first; i < end; ++i) {
                // Objects are taken one by one and the domain is compacted only afterwards, so
                // indexes first to end stay valid throughout the loop. A failed Add is counted and
                // the loop goes on.
                std::unique_ptr<PDFObject> moved = page_.domain.TakeAt(i);
                if (!field->Add(std::move(moved))) {
                    Count("field text dropped: no memory");
                }
            }
            page_.domain.Compact();
            AppendToPage(std::move(field));
            Count("field from its appearance text");
            return;
        }
        Count("field appearance not only text");
    } else if (first != -1 || end != -1) {
        // Only the pair -1, -1 means "no appearance range"; any other pair that failed the check
        // above is counted.
        Count("field appearance range invalid");
    }
    // A text field whose appearance shows nothing (LibreOffice leaves it empty and asks the
    // reader to draw it) still has its value in "V": that text goes into the box.
    std::u16string value;
    // The value is read only for text fields; buttons and choice fields keep an empty value.
    if (type.isName("Tx")) {
        const CosObject v = GetInheritedEntry(widget, "V");
        if (v.isString())
            value = TextStringToUtf16(v.stringBytes());
        if (!value.empty())
            Count("field text from its value");
    }
    // The format is passed only when the "DA" string parsed, so a null pointer means no usable
    // appearance string.
    AddEmptyFieldBoxes(widget, box, content_rect, cells, alignment, has_format ? &format : nullptr,
                       value, width, height);
}

// Splits the box into one text box per cell. When a font is known, it puts in each box one run
// holding the value, or that cell's character of the value, or nothing.
void PageBuilder::AddEmptyFieldBoxes(const CosObject& /*widget*/, const model::tRect& box,
                                     const pdf::FixedRect& content_rect, int cells, int alignment,
                                     const DefaultAppearance* format,
                                     std::u16string_view value, int width, int height) {
    // Zero cells still make one box.
    const int n = std::max(cells, 1);
    model::PDFFont* font = nullptr;
    if (format != nullptr) {
        font = fonts_.FindByResourceName(format->font);
        if (font == nullptr)
            Count("field font not found");
    }
    // A value without a usable appearance string is shown in the form's first font.
    DefaultAppearance fallback{std::string(), kAutoFontSize, 0};
    // The fallback format applies only when none was parsed. A parsed format whose font was not
    // found keeps its own size and colour with the first resource font. From here on, a font is
    // set only together with a non-null format.
    if (font == nullptr && !value.empty()) {
        font = fonts_.FirstResourceFont();
        if (format == nullptr)
            format = &fallback;
    }
    // Combs and buttons centre their cells (alignment 1); a single text box takes "Q" when it is 0
    // to 2, and -1 otherwise.
    const int cell_alignment = cells > 0 ? 1 : (alignment >= 0 && alignment <= 2 ? alignment : -1);
    const double scale = state_.page_scale;
    for (int i = 0; i < n; ++i) {
        const auto x_at = [&](int k) {
            // Computed in 64 bits, and the last cell ends exactly at the right edge. For a box
            // from 0 to 1000 with 3 cells the edges are 0, 333, 666 and 1000.
            return static_cast<int>(box.left + static_cast<int64_t>(box.right - box.left) * k / n);
        };
        const model::tRect cell{x_at(i), box.top, x_at(i + 1), box.bottom};
        auto field = std::make_unique<PDFObjectDomain>();
        field->SetContext(page_.domain.GetContext());
        field->SetPageGeometry(&cell, width, height, scale);
        field->SetTextBox(true);
        field->paragraph_alignment = cell_alignment;
        // Without a font the box is appended with no run.
        if (font != nullptr) {
            // A run at the cell's left edge (zero-width without a value), centred vertically.
            const Fixed left = content_rect.left + static_cast<Fixed>(
                                   static_cast<int64_t>(content_rect.right - content_rect.left) *
                                   i / n);
            const Fixed size = format->size;
            // The value's text: all of it in one box, one character per cell of a comb.
            const std::u16string_view text =
                n == 1 ? value
                       : (static_cast<std::size_t>(i) < value.size() ? value.substr(i, 1)
                                                                       : std::u16string_view());
            // Cell width in content space, truncated like the twips edges.
            const Fixed cell_width = (content_rect.right - content_rect.left) / n;
            // In 64 bits: a long value in a large font passes the 32-bit range.
            const int64_t text_width =
                static_cast<int64_t>(std::min<std::size_t>(text.size(), 100000)) * (size / 2);
            // The run's width is estimated at half the font size per character, capped at the cell
            // width: 3 characters at 10 pt give 15 pt. The sum is clamped to the 32-bit range.
            const Fixed right = static_cast<Fixed>(std::clamp<int64_t>(
                left + std::min<int64_t>(cell_width, text_width), INT32_MIN, INT32_MAX));
            Fixed top = content_rect.top;
            Fixed bottom = content_rect.bottom;
            Fixed baseline = content_rect.bottom;
            int ascent = 0;
            int descent = 0;
            // When the font gives ascent and descent, the run's height is size times (ascent -
            // descent), centred on the rectangle's middle. Otherwise it spans the whole field
            // rectangle with its baseline at the bottom.
            if (font->GetMatchedFontAscentDescent(ascent, descent)) {
                const Fixed high = pdf::FixedMul(size, ascent - descent);
                const Fixed middle = content_rect.bottom + (content_rect.top - content_rect.bottom) / 2;
                // Content space still has y growing upwards here.
                top = middle + high / 2;
                bottom = top - high;
                // The baseline lies size times ascent below the run's top.
                baseline = top - pdf::FixedMul(size, ascent);
            }
            auto run = std::make_unique<PDFTextRun>();
            run->matrix = pdf::kFixedIdentity;
            run->x = left;
            run->y = baseline;
            // The text matrix scales by the font size and puts the origin at the run's left edge
            // on the baseline.
            run->text_matrix = FixedMatrix{size, 0, 0, size, left, baseline};
            run->font = font;
            run->font_size = size;
            run->horizontal_size = size;
            run->horizontal_scale = 100 * pdf::kFixedOne;
            run->direction = 0;
            run->render_mode = 0;
            // A negative appearance colour is shown as 0.
            run->fill_colour = format->colour < 0 ? 0 : format->colour;
            run->stroke_colour = -1;
            run->style.colour = run->fill_colour;
            run->style.drawn_filled = 1;
            run->text = std::u16string(text);
            run->SetSourceCorners({pdf::FixedPoint{left, top}, pdf::FixedPoint{right, top},
                                   pdf::FixedPoint{right, bottom}, pdf::FixedPoint{left, bottom}});
            run->SetGraphicState(nullptr, pdf::kFixedOne, pdf::kFixedOne);
            // A run that cannot be added is counted; the box is still appended.
            if (!field->Add(std::move(run)))
                Count("field run dropped: no memory");
        }
        // Each cell is appended and counted, whether or not it holds a run.
        AppendToPage(std::move(field));
        Count("empty field box");
    }
}

}  // namespace orvel::engine
