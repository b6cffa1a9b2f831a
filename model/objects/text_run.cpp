/*
 * Text runs: one piece of page text with its font, style, quad and gap to the next run, linked
 * into lines through NextRun and PrevRun. Transform turns a run's source values into twips through
 * the page matrix and refreshes its space width, gap and font box, which the width and geometry
 * code then read. The line operations treat the run they are called on as the line's head and walk
 * NextRun to the end, and some return nothing useful unless GetPrev() is null. Layout cuts,
 * measures, spaces and relinks runs in place, and DetectListItem leaves its line record owned by
 * the head run.
 */
#include "model/objects/text_run.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "model/document_state.h"
#include "model/unicode_text.h"
#include "model/statistics_keys.h"

namespace orvel::model {
namespace {

// Blank units are tab to carriage return, space, and Unicode space-like units, including the
// zero-width space and non-joiner (0x200B, 0x200C); other controls are not blank.
bool IsBlankUnit(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           c == 0x180E || (c >= 0x2000 && c <= 0x200C) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Only ASCII letters are compared without case; other bytes must match exactly, and a string
// shorter than the prefix never matches.
bool StartsWithNoCase(const std::string& s, std::string_view prefix) {
    if (s.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a - 'A' + 'a');
        }
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<char>(b - 'A' + 'a');
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

// Transforms a fixed source point by the matrix, then converts both coordinates to twips with the
// page scale.
tPoint ToTwips(const pdf::FixedMatrix& m, pdf::FixedPoint p, double scale) {
    const pdf::FixedPoint t = pdf::FixedMatrixTransform(m, p);
    return FixedPointToTwips(t.h, t.v, scale);
}

// Widens only the vertical span of r; left and right are left to the caller.
void AddQuad(tRect* r, const tQuad& q) {
    for (const tPoint& p : q.p) {
        r->top = std::min(r->top, p.y);
        r->bottom = std::max(r->bottom, p.y);
    }
}

}  // namespace

// A page holds a run per character while it is laid out, so a run is kept within jemalloc's
// 448-byte class. In the 512-byte class every run stands at the same offset of a 512-byte
// stride, the passes' walks along runs meet the same few cache sets, and a conversion on
// eight threads takes a tenth longer than with the (larger) 640-byte class.
static_assert(sizeof(void*) != 8 || sizeof(PDFTextRun) <= 448);

PDFTextRun::~PDFTextRun() {
    Remove();
}

// The list is allocated only on first edit; until then every run returns the same static empty
// vector, so the reference stays valid.
const std::vector<PDFObject*>& PDFTextRun::AnchoredObjects() const {
    static const std::vector<PDFObject*> none;
    return anchored_ != nullptr ? *anchored_ : none;
}

std::vector<PDFObject*>& PDFTextRun::EditAnchoredObjects() {
    if (anchored_ == nullptr) {
        anchored_ = std::make_unique<std::vector<PDFObject*>>();
    }
    return *anchored_;
}

std::unique_ptr<PDFObject> PDFTextRun::Clone() const {
    return std::unique_ptr<PDFObject>(new PDFTextRun(*this, CloneTag{}));
}

namespace {

// Fixed points go into the quad as raw values; Transform later replaces them with twips.
tQuad QuadOfFixedPoints(const std::array<pdf::FixedPoint, 4>& corners) {
    tQuad q;
    for (std::size_t i = 0; i < corners.size(); ++i)
        q.p[i] = {corners[i].h, corners[i].v};
    return q;
}

}  // namespace

std::array<pdf::FixedPoint, 4> PDFTextRun::SourceCorners() const {
    std::array<pdf::FixedPoint, 4> corners;
    for (std::size_t i = 0; i < corners.size(); ++i)
        corners[i] = {quad.p[i].x, quad.p[i].y};
    return corners;
}

void PDFTextRun::SetSourceCorners(const std::array<pdf::FixedPoint, 4>& corners) {
    quad = QuadOfFixedPoints(corners);
}

// Also sets has_second_box, which makes Transform convert this box and lets GetLineBounds prefer
// it.
void PDFTextRun::SetSecondBoxSource(const std::array<pdf::FixedPoint, 4>& corners) {
    second_box = QuadOfFixedPoints(corners);
    has_second_box = true;
}

bool PDFTextRun::HasVisibleFill() const {
    return style.drawn_filled != 0 && visible && opaque;
}

// PDF text render modes: 1, 2, 5 and 6 stroke, while 0, 2, 4 and 6 fill, so modes 2 and 6 do both
// and 3 and 7 neither.
bool PDFTextRun::IsStroked() const {
    return render_mode == 1 || render_mode == 2 || render_mode == 5 || render_mode == 6;
}

bool PDFTextRun::IsFilled() const {
    return render_mode == 0 || render_mode == 2 || render_mode == 4 || render_mode == 6;
}

// Length of the quad's edge from corner 0 to corner 1, whatever the run's direction.
int32_t PDFTextRun::AdvanceLength() const {
    return PointDistance(quad.p[0].x, quad.p[0].y, quad.p[1].x, quad.p[1].y);
}

// Order matters: font_size_twips is set before the matched space width is scaled by it,
// space_width before the blank-run gap uses it, and all of them before ComputeFontBox reads them.
void PDFTextRun::Transform(const pdf::FixedMatrix& page_matrix, double page_scale) {
    const tPoint base = ToTwips(page_matrix, {x, y}, page_scale);
    x = base.x;
    y = base.y;
    font_size_twips = FontSizeToTwips(font_size, page_scale);
    for (int i = 0; i < 4; ++i) {
        quad.p[i] = ToTwips(page_matrix, {quad.p[i].x, quad.p[i].y}, page_scale);
        if (has_second_box) {
            second_box.p[i] =
                ToTwips(page_matrix, {second_box.p[i].x, second_box.p[i].y}, page_scale);
        }
    }
    space_width = FixedToTwips(space_width_source, page_scale);
    // A matched font's space width is in thousandths of the font size: 250 at 240 twips gives 60
    // twips, replacing the converted source width.
    if (font != nullptr && font->GetMatchedSpaceWidth() > 0) {
        space_width = font->GetMatchedSpaceWidth() * font_size_twips / 1000;
    }
    gap_after = FixedToTwips(gap_source, page_scale);
    // A blank, mapped run's gap is what its advance leaves after one space width, e.g. advance 200
    // with space 60 gives 140.
    if (IsBlank(false)) {
        gap_after = AdvanceLength() - space_width;
    }
    ComputeFontBox();
}

// Bold, whether from the font or faked, counts only when the font has a real bold variant; without
// a font a run is never bold.
bool PDFTextRun::IsBold() const {
    return font != nullptr && (font->IsBold() || style.fake_bold != 0) &&
           font->HasRealBoldVariant();
}

bool PDFTextRun::IsItalic() const {
    return font != nullptr && (font->IsItalic() || style.italic != 0);
}

// Empty text is never blank, and an unmapped run is blank only when accept_unmapped is set.
bool PDFTextRun::IsBlank(bool accept_unmapped) const {
    if (text.empty() || (unmapped && !accept_unmapped)) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), IsBlankUnit);
}

// One mapped unit: ASCII controls and space up to '*' (but not '+'), the other ASCII punctuation
// ranges, the no-break space and the curly double quotes.
bool PDFTextRun::IsPunctuation() const {
    if (unmapped || text.size() != 1) {
        return false;
    }
    const char16_t c = text[0];
    return c <= 0x2A || (c >= 0x2C && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E) || c == 0xA0 || c == 0x201C ||
           c == 0x201D;
}

// Word breaks: tab, line feed, carriage return, space, hyphen-minus, en, em and four-per-em
// spaces, zero-width space and non-joiner, and figure dash through em dash.
bool PDFTextRun::ContainsWordBreak() const {
    if (unmapped || text.empty()) {
        return false;
    }
    return std::any_of(text.begin(), text.end(), [](char16_t c) {
        return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0x2D || c == 0x2002 ||
               c == 0x2003 || c == 0x2005 || c == 0x200B || c == 0x200C ||
               (c >= 0x2012 && c <= 0x2014);
    });
}

bool PDFTextRun::IsSymbolBullet() const {
    if (font == nullptr) {
        return false;
    }
    const std::string& family = font->GetFamilyName();
    return StartsWithNoCase(family, "Wingdings") || StartsWithNoCase(family, "Webdings");
}

// A positive override wins. Otherwise the font's width scale (1.0 without a font) in 16.16 is
// multiplied by horizontal_scale and rounded to whole percent: 1.0 is 65536, times 100 percent as
// 100<<16, shifted gives 100<<16, and adding 0x8000 before the last shift rounds to 100.
int PDFTextRun::GetScalePercent() const {
    if (scale_override > 0) {
        return scale_override;
    }
    const double width_scale = font != nullptr ? font->GetWidthScale() : 1.0;
    const int64_t scale = pdf::FixedFromDouble(width_scale);
    const int64_t product = (scale * horizontal_scale) >> 16;  // 16.16 percent
    return static_cast<int>((product + 0x8000) >> 16);
}

// Runs only for horizontal runs with a font whose ascent and descent are both non-zero; otherwise
// the old text_box_quad and its flag stay as they are. Ascent and descent are 16.16 fractions of
// the font size: a = 49152 (0.75) at 240 twips gives top = y - 180, and the box spans the run's
// advance from x.
void PDFTextRun::ComputeFontBox() {
    if (direction != 0 || font == nullptr) {
        return;
    }
    int a = 0;
    int d = 0;
    if (!font->GetMatchedFontAscentDescent(a, d) || a == 0 || d == 0) {
        return;
    }
    const int64_t s = font_size_twips;
    const int32_t w = AdvanceLength();
    const int32_t bottom = static_cast<int32_t>(y - static_cast<int64_t>(d) * s / 65536);
    const int32_t top = static_cast<int32_t>(y - static_cast<int64_t>(a) * s / 65536);
    text_box_quad = {{{x, bottom}, {x + w, bottom}, {x + w, top}, {x, top}}};
    has_text_box_quad = true;
}

// Counts are kept per font in a short list searched linearly; a repeated font adds to its entry,
// and counts of zero or below are ignored.
void MissingCharacters::Add(const TextRunFont* font, int count) {
    if (count <= 0) {
        return;
    }
    for (auto& [f, n] : per_font_) {
        if (f == font) {
            n += count;
            return;
        }
    }
    per_font_.emplace_back(font, count);
}

// Passes each font its accumulated count in one call per font.
void MissingCharacters::CountIntoFonts() const {
    for (const auto& [font, count] : per_font_) {
        font->CountMissingCharacters(count);
    }
}

// Measures from this run to the end of the line and returns the rounded width in twips, or -1 when
// a run has no font, more than 63 units of text or a width the font can't measure; the
// out-parameters then hold partial sums. gap_sum takes every gap_after, negative_gap_sum only the
// negative ones.
int PDFTextRun::ComputeTextWidth(int* gap_sum, int* negative_gap_sum, PDFStatistics* statistics,
                                 int* scaled_width, MissingCharacters* missing) const {
    *gap_sum = 0;
    *negative_gap_sum = 0;
    if (scaled_width != nullptr) {
        *scaled_width = 0;
    }
    // A lone empty run is zero wide; an empty run with followers is measured with them.
    if (text.empty() && NextRun() == nullptr) {
        return 0;
    }
    double total = 0;
    double scaled = 0;
    for (const PDFTextRun* run = this; run != nullptr; run = run->NextRun()) {
        if (run->font == nullptr || run->text.size() > 63) {
            return -1;
        }
        // The run's own text unless capitals are measured in place of small letters.
        std::u16string_view t = run->text;
        std::u16string capitals;
        bool small_caps = false;
        auto upper = [&] {
            capitals = run->text;
            for (char16_t& c : capitals) {
                if (c >= u'a' && c <= u'z') {
                    c = static_cast<char16_t>(c - u'a' + u'A');
                }
            }
            t = capitals;
        };
        // All-caps fonts measure capitals at full width; small caps measure capitals too but
        // shrink them to 0.81 below, unless a sub- or superscript scale is applied instead.
        if (run->font->IsAllCaps()) {
            upper();
        } else if (run->style.small_caps != 0 || run->font->IsSmallCaps()) {
            upper();
            small_caps = true;
        }
        double measure = 0;
        if (missing != nullptr) {
            int n = 0;
            measure = run->font->MeasureTextTallyingMissing(t, run->IsBold(), run->IsItalic(), &n);
            missing->Add(run->font, n);
        } else {
            measure = run->font->MeasureText(t, run->IsBold(), run->IsItalic());
        }
        if (measure < 0) {
            return -1;
        }
        // The measure times font_size_twips gives twips; sub- and superscript scales are in
        // thousandths and never apply to blank runs.
        double width = measure * run->font_size_twips;
        const bool blank = run->IsBlank(false);
        if (!blank && run->style.subscript != 0) {
            width = width * run->font->GetSubscriptScale() / 1000;
            if (statistics != nullptr) {
                statistics->Count("subscript width");
            }
        } else if (!blank && run->style.superscript != 0) {
            width = width * run->font->GetSuperscriptScale() / 1000;
            if (statistics != nullptr) {
                statistics->Count(events::kSuperscriptWidth);
            }
        } else if (small_caps) {
            width *= 0.81;
            if (statistics != nullptr) {
                statistics->Count("small caps width");
            }
        }
        total += width;
        if (scaled_width != nullptr) {
            // The scaled width applies each run's own scale percent: 1000 twips at 90 percent adds
            // 900.
            scaled += run->GetScalePercent() * width * 0.01;
        }
        *gap_sum += run->gap_after;
        if (run->gap_after < 0) {
            *negative_gap_sum += run->gap_after;
        }
    }
    if (scaled_width != nullptr) {
        *scaled_width = static_cast<int>(scaled + 0.5);
    }
    return static_cast<int>(total + 0.5);
}

// Refills the format from defaults, so fields not set below are reset. size is in half-points
// (twips / 10, a point being 20 twips), and the vertical offset uses the same unit.
void PDFTextRun::GetExportFormat(RunCharFormat* f, int32_t line_baseline_y) const {
    // The face name's buffer serves the next name too.
    std::string face = std::move(f->faceName);
    *f = RunCharFormat{};
    f->size = font_size_twips / 10;
    if (font != nullptr) {
        face.assign(font->GetFamilyName());
        f->faceName = std::move(face);
        f->panose = font->GetPanose();
        f->familyClass = font->GetFamilyClass();
        std::array<uint8_t, 24> signature{};
        font->GetMatchedFontSignature(signature);
        // Each word takes four consecutive signature bytes, the first as its lowest byte.
        for (std::size_t i = 0; i < f->fontSignature.size(); ++i) {
            f->fontSignature[i] = static_cast<uint32_t>(signature[4 * i]) |
                                  (static_cast<uint32_t>(signature[4 * i + 1]) << 8) |
                                  (static_cast<uint32_t>(signature[4 * i + 2]) << 16) |
                                  (static_cast<uint32_t>(signature[4 * i + 3]) << 24);
        }
        f->smallCaps = (style.small_caps != 0 || font->IsSmallCaps()) ? 1 : 0;
        f->allCaps = font->IsAllCaps() ? 1 : 0;
        f->fixedPitch = font->IsFixedPitch() ? 1 : 0;
        // The matched space width is in thousandths of the font size, as in Transform.
        f->spaceWidth = font->GetMatchedSpaceWidth() * font_size_twips / 1000;
    } else {
        f->smallCaps = style.small_caps != 0 ? 1 : 0;
    }
    f->bold = IsBold() ? 1 : 0;
    f->italic = IsItalic() ? 1 : 0;
    f->underline = style.underline;
    f->strike = style.strikethrough;
    f->shadow = style.shadow;
    f->subscript = style.subscript;
    f->superscript = style.superscript;
    f->shadowColor = style.shadow_colour;
    f->shadowOffsetX = style.shadow_offset_x;
    f->shadowOffsetY = style.shadow_offset_y;
    // An explicit offset wins; otherwise only horizontal runs get one, from the line baseline
    // minus the run's y: (2400 - 2300) / 10 gives 10.
    if (vertical_offset_set) {
        f->verticalOffset = vertical_offset;
    } else if (direction == 0) {
        f->verticalOffset = (line_baseline_y - y) / 10;
    }
    f->spacing = gap_after;
    f->scale = GetScalePercent();
    f->color = style.colour;
    f->hyperlink = link_target;
}

// ---- line operations ----

bool PDFTextRun::IsBlankLine(bool accept_unmapped) const {
    // Only a run without a previous one can answer true; every run to the line's end must be
    // blank, so one empty run makes the line non-blank.
    if (GetPrev() != nullptr) {
        return false;
    }
    for (const PDFTextRun* r = this; r != nullptr; r = r->NextRun()) {
        if (!r->IsBlank(accept_unmapped)) {
            return false;
        }
    }
    return true;
}

// Blank runs add nothing; unmapped runs are counted even if they hold spaces.
int PDFTextRun::CountLineChars() const {
    int n = 0;
    for (const PDFTextRun* r = this; r != nullptr; r = r->NextRun()) {
        if (!r->IsBlank(false)) {
            n += r->Length();
        }
    }
    return n;
}

// Left and right first come from the quads of non-horizontal runs, but a horizontal head replaces
// them with its own x and the last run's end (its x plus its quad width); when that width is zero,
// the runs' font boxes widen it.
tRect PDFTextRun::GetLineBounds(bool use_second_box) const {
    tRect b = tRect::Empty();
    const PDFTextRun* last = this;
    for (const PDFTextRun* r = this; r != nullptr; r = r->NextRun()) {
        last = r;
        if (r->direction != 0) {
            for (const tPoint& p : r->quad.p) {
                b.left = std::min(b.left, p.x);
                b.right = std::max(b.right, p.x);
            }
        }
    }
    if (direction == 0) {
        b.left = x;
        b.right = last->x + std::abs(last->quad.p[1].x - last->quad.p[0].x);
        if (b.left == b.right) {
            for (const PDFTextRun* r = this; r != nullptr; r = r->NextRun()) {
                if (r->has_text_box_quad) {
                    for (const tPoint& p : r->text_box_quad.p) {
                        b.left = std::min(b.left, p.x);
                        b.right = std::max(b.right, p.x);
                    }
                }
            }
        }
    }
    // The first pass leaves out sub- and superscripts, runs made by layout, and unmapped runs
    // whose second box would be used; if it finds nothing (bottom stays below top), the second
    // pass takes every run.
    auto vertical = [&](bool skip) {
        b.top = INT_MAX;
        b.bottom = INT_MIN;
        for (const PDFTextRun* r = this; r != nullptr; r = r->NextRun()) {
            if (skip &&
                (r->style.subscript != 0 || r->style.superscript != 0 || r->made_by_layout)) {
                continue;
            }
            // Per run the second box is preferred when asked for, then the font box from
            // ComputeFontBox, then the plain quad.
            if (use_second_box && r->has_second_box) {
                if (skip && r->unmapped) {
                    continue;
                }
                AddQuad(&b, r->second_box);
            } else if (r->has_text_box_quad) {
                AddQuad(&b, r->text_box_quad);
            } else {
                AddQuad(&b, r->quad);
            }
        }
    };
    vertical(true);
    if (b.bottom < b.top) {
        vertical(false);
    }
    return b;
}

// Length runs from the head's corner 0 to the last run's corner 1, and the centre lies midway
// between the head's corner 0 and the last run's corner 2; height comes from the head alone, from
// its font box only when asked for and both head and last run have one.
int PDFTextRun::GetLineGeometry(int* length, int* height, tPoint* centre,
                                bool use_text_box_quad) const {
    const PDFTextRun* last = this;
    while (last->NextRun() != nullptr) {
        last = last->NextRun();
    }
    *length = PointDistance(quad.p[0].x, quad.p[0].y, last->quad.p[1].x, last->quad.p[1].y);
    centre->x = (last->quad.p[2].x + quad.p[0].x) / 2;
    if (use_text_box_quad && has_text_box_quad && last->has_text_box_quad) {
        centre->y = (last->text_box_quad.p[2].y + text_box_quad.p[0].y) / 2;
        *height = PointDistance(text_box_quad.p[0].x, text_box_quad.p[0].y, text_box_quad.p[3].x,
                                text_box_quad.p[3].y);
    } else {
        centre->y = (last->quad.p[2].y + quad.p[0].y) / 2;
        *height = PointDistance(quad.p[0].x, quad.p[0].y, quad.p[3].x, quad.p[3].y);
    }
    return *height;
}

// Returns the baseline of the first run with the largest font size, so ties keep the earlier run.
// Non-horizontal lines return false with the head's y and leave size untouched.
bool PDFTextRun::GetLineMaxFontSize(int32_t* baseline_y, int32_t* size) const {
    *baseline_y = y;
    if (direction != 0) {
        return false;
    }
    int32_t best = INT_MIN;
    for (const PDFTextRun* r = this; r != nullptr; r = r->NextRun()) {
        if (r->font_size_twips > best) {
            best = r->font_size_twips;
            *baseline_y = r->y;
        }
    }
    if (size != nullptr) {
        *size = best;
    }
    return true;
}

// Counts only from a run without a previous one and returns 0 otherwise.
int PDFTextRun::CountRtlChars() const {
    if (GetPrev() != nullptr) {
        return 0;
    }
    int n = 0;
    for (const PDFTextRun* r = this; r != nullptr; r = r->NextRun()) {
        for (char16_t c : r->text) {
            if (IsRightToLeftChar(c)) {
                ++n;
            }
        }
    }
    return n;
}

// Five or more dots in a row across non-blank runs make a leader; blank runs are skipped without
// breaking the count, and any other unit resets it: '....', a space run, then '.' gives five.
bool PDFTextRun::HasDotLeader() const {
    if (GetPrev() != nullptr) {
        return false;
    }
    int dots = 0;
    for (const PDFTextRun* r = this; r != nullptr; r = r->NextRun()) {
        if (r->IsBlank(false)) {
            continue;
        }
        for (char16_t c : r->text) {
            if (c == u'.') {
                if (++dots > 4) {
                    return true;
                }
            } else {
                dots = 0;
            }
        }
    }
    return false;
}

// Width of the line up to its first word break. The line is cut, measured and relinked, so callers
// see it unchanged; a blank breaking run is left out, a non-blank one (e.g. 'word-') is included,
// and with no break the whole line counts. Returns false only for non-horizontal runs.
bool PDFTextRun::MeasureFirstWord(int* width, MissingCharacters* missing) {
    *width = 0;
    if (direction != 0) {
        return false;
    }
    PDFTextRun* w = this;
    while (w != nullptr && !w->ContainsWordBreak()) {
        w = w->NextRun();
    }
    PDFTextRun* cut_before = nullptr;  // the line is cut before this run
    if (w != nullptr) {
        if (w->IsBlank(false)) {
            // The line starts with a blank break, so the first word is empty and the width stays
            // 0.
            if (w == this) {
                return true;
            }
            cut_before = w;
        } else {
            cut_before = w->NextRun();
        }
    }
    PDFTextRun* cut_after = cut_before != nullptr ? cut_before->PrevRun() : nullptr;
    // Unlinking makes ComputeTextWidth stop at cut_after; the link is restored right after
    // measuring so the rest of the line stays attached.
    if (cut_after != nullptr) {
        cut_after->UnlinkNext();
    }
    int gaps = 0;
    int negative = 0;
    int scaled = 0;
    // Only the scaled width and the gap sum are used, as scaled + gaps.
    ComputeTextWidth(&gaps, &negative, nullptr, &scaled, missing);
    if (cut_after != nullptr) {
        cut_after->LinkNext(cut_before);
    }
    *width = scaled + gaps;
    return true;
}

// Moves *excess into gaps and leaves any remainder in it. A negative excess shrinks positive gaps;
// a positive one first raises negative gaps, then widens blank runs. Example: excess 3 with gaps
// -1 and a blank run: the -1 becomes 0 (excess 2), then the blank run's gap grows by 2 over two
// walks.
void PDFTextRun::AdjustLineGaps(int* excess) {
    // One twip at a time over the runs that qualify, walk after walk, until
    // the excess is used up or a walk changes nothing.
    auto spread = [&](auto&& can, int step) {
        bool changed = true;
        while (changed && *excess != 0) {
            changed = false;
            for (PDFTextRun* r = this; r != nullptr && *excess != 0; r = r->NextRun()) {
                if (can(*r)) {
                    r->gap_after += step;
                    *excess -= step;
                    changed = true;
                }
            }
        }
    };
    if (*excess < 0) {
        spread([](const PDFTextRun& r) { return r.gap_after > 0; }, -1);
    } else if (*excess > 0) {
        spread([](const PDFTextRun& r) { return r.gap_after < 0; }, 1);
        spread([](const PDFTextRun& r) { return r.IsBlank(false); }, 1);
    }
}

// Collapses each stretch of consecutive blank runs into its first run (the keeper), which is
// stretched to the next run and marked as made by layout. A blank run that ends the line is
// removed and the walk stops there.
void PDFTextRun::DropBlankRunsInLine() {
    PDFTextRun* keeper = nullptr;
    PDFTextRun* r = this;
    while (r != nullptr) {
        if (!r->IsBlank(false)) {
            keeper = nullptr;
            r = r->NextRun();
            continue;
        }
        if (keeper == nullptr) {
            keeper = r;
            r = r->NextRun();
            continue;
        }
        // r is a blank run directly after the keeper.
        PDFTextRun* after = r->NextRun();
        const tPoint p1 = r->quad.p[1];
        const tPoint p2 = r->quad.p[2];
        r->Remove();
        if (after == nullptr) {
            return;
        }
        keeper->LinkNext(after);
        keeper->made_by_layout = true;
        // Non-horizontal keepers take the removed run's far corners before UpdateGeometryToNext
        // resets their position along the line.
        if (keeper->direction != 0) {
            keeper->quad.p[1] = p1;
            keeper->quad.p[2] = p2;
        }
        keeper->UpdateGeometryToNext();
        r = after;
    }
}

// Stretches the quad along the run's direction from its own position to the next run's and sets
// the gap to their distance along the line minus one space width; with no next run only the bounds
// and font box are refreshed.
void PDFTextRun::UpdateGeometryToNext() {
    PDFTextRun* n = NextRun();
    if (n != nullptr) {
        if (direction == 0) {
            quad.p[0].x = quad.p[3].x = x;
            quad.p[1].x = quad.p[2].x = n->x;
        } else {
            quad.p[0].y = quad.p[3].y = y;
            quad.p[1].y = quad.p[2].y = n->y;
        }
        gap_after = std::abs(Along() - n->Along()) - space_width;
    }
    UpdateBoundsFromQuad();
    ComputeFontBox();
}

// Makes a space run between this run and n, which must share this run's direction (0 to 2); the
// caller owns the result, already linked in. This run's gap becomes 0 and the space takes the rest
// of the distance.
std::unique_ptr<PDFTextRun> PDFTextRun::InsertSpaceRunBetween(PDFTextRun* n) {
    if (direction < 0 || direction > 2 || n == nullptr || n->direction != direction) {
        return nullptr;
    }
    auto s = std::make_unique<PDFTextRun>();
    s->text = u" ";
    s->made_by_layout = true;
    s->sequence_index = sequence_index;
    s->direction = direction;
    s->rotation = rotation;
    const int32_t len =
        direction == 0 ? std::abs(quad.p[0].x - quad.p[1].x) : std::abs(quad.p[0].y - quad.p[1].y);
    // pos is where this run's advance ends, less its gap; direction 2 runs backwards along y.
    int32_t pos = 0;
    if (direction == 0) {
        pos = x + len - gap_after;
    } else if (direction == 1) {
        pos = y + len - gap_after;
    } else {
        pos = y - len + gap_after;
    }
    const int32_t c = std::abs(pos - n->Along());
    gap_after = 0;
    // The space copies its font data from one neighbour: a symbol-bullet font is avoided when the
    // other neighbour has none, otherwise the neighbour whose space width is nearer the distance
    // wins. Example: distance 200, own space 60, n's 180: n wins and the new gap is 200 - 180 =
    // 20.
    const PDFTextRun* q = nullptr;
    const bool mine = IsSymbolBullet();
    const bool theirs = n->IsSymbolBullet();
    if (mine) {
        q = theirs ? this : n;
    } else if (theirs) {
        q = this;
    } else {
        q = std::abs(n->space_width - c) < std::abs(space_width - c) ? n : this;
    }
    s->space_width = q->space_width;
    s->gap_after = c - q->space_width;
    if (direction == 0) {
        s->x = pos;
        s->y = q->y;
    } else {
        s->y = pos;
        s->x = q->x;
    }
    s->quad.p[0] = s->quad.p[3] = {s->x, s->y};
    s->quad.p[1] = s->quad.p[2] = {n->x, n->y};
    // Across the line the space keeps this run's quad extent.
    for (int i = 0; i < 4; ++i) {
        if (direction == 0) {
            s->quad.p[i].y = quad.p[i].y;
        } else {
            s->quad.p[i].x = quad.p[i].x;
        }
    }
    s->text_matrix = q->text_matrix;
    s->font_size = q->font_size;
    s->font_size_twips = q->font_size_twips;
    s->horizontal_size = q->horizontal_size;
    s->horizontal_scale = q->horizontal_scale;
    s->SetGraphicState(q->GetSharedGraphicState());
    s->style = q->style;
    // A space inserted by layout carries no underline or strike-through.
    s->style.underline = 0;
    s->style.strikethrough = 0;
    s->font = q->font;
    LinkNext(s.get());
    s->LinkNext(n);
    s->UpdateGeometryToNext();
    return s;
}

// Appends a space after a horizontal run and before n, which must be a line head of the same
// direction. A blank run takes n directly and no space is made. The space starts at the run's end,
// is one space width long, and keeps the style without lines, sub- or superscript.
std::unique_ptr<PDFTextRun> PDFTextRun::AppendSpaceRun(PDFTextRun* n) {
    if (direction != 0) {
        return nullptr;
    }
    if (IsBlank(false)) {
        LinkNext(n);
        return nullptr;
    }
    if (n == nullptr || n->GetPrev() != nullptr || n->direction != direction) {
        return nullptr;
    }
    auto s = std::make_unique<PDFTextRun>();
    s->text = u" ";
    s->made_by_layout = true;
    s->sequence_index = sequence_index;
    s->direction = direction;
    s->rotation = rotation;
    s->gap_after = 0;
    s->x = x + std::abs(quad.p[0].x - quad.p[1].x);
    s->y = y;
    s->quad.p[0].x = s->quad.p[3].x = s->x;
    s->quad.p[1].x = s->quad.p[2].x = s->x + space_width;
    for (int i = 0; i < 4; ++i) {
        s->quad.p[i].y = quad.p[i].y;
    }
    s->space_width = space_width;
    s->text_matrix = text_matrix;
    s->font_size = font_size;
    s->font_size_twips = font_size_twips;
    s->horizontal_size = horizontal_size;
    s->horizontal_scale = horizontal_scale;
    s->SetGraphicState(GetSharedGraphicState());
    s->style = style;
    s->style.underline = 0;
    s->style.strikethrough = 0;
    s->style.subscript = 0;
    s->style.superscript = 0;
    s->font = font;
    // Makes GetScalePercent return 100 whatever the font's width scale.
    s->scale_override = 100;
    s->UpdateBoundsFromQuad();
    s->ComputeFontBox();
    LinkNext(s.get());
    s->LinkNext(n);
    return s;
}

// A bullet is a run starting with U+2022 or U+00B7, or any text in a Wingdings or Webdings font,
// followed by another run. Its gap must be at least half the font size unless the next run is
// blank. When first_text is asked for, one blank run is skipped and non-blank text must follow.
bool PDFTextRun::DetectBullet(PDFTextRun** first_text) const {
    if (first_text != nullptr) {
        *first_text = nullptr;
    }
    if (text.empty()) {
        return false;
    }
    if (text[0] != 0x2022 && text[0] != 0x00B7 && !IsSymbolBullet()) {
        return false;
    }
    PDFTextRun* t = NextRun();
    if (t == nullptr) {
        return false;
    }
    if (gap_after < font_size_twips / 2 && !t->IsBlank(false)) {
        return false;
    }
    if (first_text != nullptr) {
        if (t->IsBlank(false)) {
            t = t->NextRun();
            if (t == nullptr) {
                return false;
            }
        }
        if (t->CountLineChars() <= 0) {
            return false;
        }
        *first_text = t;
    }
    return true;
}

// A numbering marker is a chain of one-unit runs of digits, lowercase letters, '.', ')' and a
// leading '('. It must end at another one-unit run, since the line's end or a longer run fails it,
// and letters are allowed only as 'a.' or '(a)'. Example: runs '1', '2', '.', ' ' give '12.'.
bool PDFTextRun::DetectNumbering(PDFTextRun** first_text) const {
    if (first_text != nullptr) {
        *first_text = nullptr;
    }
    if (text.size() != 1 || text[0] == u'.') {
        return false;
    }
    std::u16string marker;
    const PDFTextRun* last_marker = nullptr;
    const PDFTextRun* r = this;
    for (;;) {
        if (r == nullptr || r->text.size() != 1) {
            return false;  // end of line, or a longer run inside the marker
        }
        const char16_t c = r->text[0];
        const bool ok = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || c == u'.' ||
                        c == u')' || (c == u'(' && marker.empty());
        if (!ok) {
            break;
        }
        if (marker.size() >= 64) {
            return false;
        }
        marker.push_back(c);
        last_marker = r;
        r = r->NextRun();
    }
    const PDFTextRun* end = r;
    if (marker.empty() || marker[0] == u'.' || marker[0] == u')') {
        return false;
    }
    const bool has_letter = std::any_of(marker.begin(), marker.end(),
                                        [](char16_t c) { return c >= u'a' && c <= u'z'; });
    if (has_letter) {
        const bool letter_dot =
            marker.size() == 2 && marker[0] >= u'a' && marker[0] <= u'z' && marker[1] == u'.';
        const bool paren = marker.size() == 3 && marker[0] == u'(' && marker[1] >= u'a' &&
                           marker[1] <= u'z' && marker[2] == u')';
        if (!letter_dot && !paren) {
            return false;
        }
    }
    // Distance to the text: the marker's last gap plus, across a blank run, that run's gap and
    // space width. Markers not ending in '.' or ')' need half the font size: '3' with a 100-twip
    // gap at 240 twips fails, while '12.' passes at any distance.
    int distance = last_marker->gap_after;
    if (end->IsBlank(false)) {
        RunCharFormat f;
        end->GetExportFormat(&f, end->y);
        distance += end->gap_after + f.spaceWidth;
    }
    if (distance < font_size_twips / 2 && marker.back() != u'.' && marker.back() != u')') {
        return false;
    }
    if (first_text != nullptr) {
        PDFTextRun* t = const_cast<PDFTextRun*>(end);
        if (t->IsBlank(false)) {
            t = t->NextRun();
            if (t == nullptr) {
                return false;
            }
        }
        if (t->CountLineChars() <= 0) {
            return false;
        }
        *first_text = t;
    }
    return true;
}

// Only for horizontal heads. Text starts after the bullet or numbering marker, or at the head if
// there is none. The descriptor is owned by line_record_, replacing any earlier one, and the
// returned pointer lives only as long as that record.
FLOWING_LINE_DESC* PDFTextRun::DetectListItem() {
    if (direction != 0) {
        return nullptr;
    }
    PDFTextRun* start = nullptr;
    if (!DetectBullet(&start) && !DetectNumbering(&start)) {
        start = nullptr;
    }
    if (start == nullptr) {
        start = this;
    }
    auto d = std::make_unique<FLOWING_LINE_DESC>();
    d->head = this;
    int32_t baseline = y;
    int32_t size = 0;
    GetLineMaxFontSize(&baseline, &size);
    d->line_font_size = size;
    int32_t unused = 0;
    start->GetLineMaxFontSize(&unused, &d->text_font_size);
    // q is the plain bounds and f the second-box bounds, used only when found; top and bottom span
    // both, and the inner pair is their overlap.
    const tRect q = GetLineBounds(false);
    tRect f = GetLineBounds(true);
    if (f.bottom < f.top) {
        f = q;
    }
    d->left = q.left;
    d->text_left = start->GetLineBounds(false).left;
    d->right = d->text_right = q.right;
    d->top = std::min(q.top, f.top);
    d->bottom = std::max(f.bottom, q.bottom);
    d->inner_top = std::max(f.top, q.top);
    d->inner_bottom = std::min(q.bottom, f.bottom);
    // With the baseline inside, the box is reshaped to four parts above the baseline for one
    // below, keeping the larger need rounded up: top 1000, bottom 1300, baseline 1200 gives fl =
    // max(400, 200) / 4 = 100, bottom 1300 and top 800.
    if (baseline > d->top && baseline < d->bottom) {
        int64_t fl = std::max<int64_t>(4LL * (d->bottom - baseline), baseline - d->top);
        fl = (fl + 3) / 4;
        d->bottom = static_cast<int32_t>(baseline + fl);
        d->top = static_cast<int32_t>(baseline - 4 * fl);
    }
    d->baseline = d->reference_baseline = baseline;
    // The last non-blank run of the line.
    const PDFTextRun* last_text = nullptr;
    for (const PDFTextRun* r = this; r != nullptr; r = r->NextRun()) {
        if (!r->IsBlank(false)) {
            last_text = r;
        }
    }
    // text_right is the last non-blank run's end, and ends_with_period holds only when that run's
    // text is exactly '.'.
    if (last_text != nullptr) {
        d->ends_with_period = last_text->text == u".";
        d->text_right = last_text->x + std::abs(last_text->quad.p[1].x - last_text->quad.p[0].x);
    }
    line_record_ = std::move(d);
    return line_record_.get();
}

// The sort is stable, so runs with the same sequence index keep their order.
void SortTextRunsBySequence(std::vector<PDFObject*>& objects) {
    if (objects.size() >= 2) {
        std::stable_sort(objects.begin(), objects.end(),
                         [](const PDFObject* a, const PDFObject* b) {
                             return a->sequence_index < b->sequence_index;
                         });
    }
}

}  // namespace orvel::model
