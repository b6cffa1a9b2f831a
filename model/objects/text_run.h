// Text runs: a piece of text read from one text-showing operation with one
// font and one state. Runs are chained into text lines through the
// previous/next links of PDFObject; the run without a predecessor is the
// line head and owns the line's layout record.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/objects/pdf_object.h"
#include "model/objects/text_run_font.h"

namespace orvel::model {

class PDFDocumentState;
class PDFStatistics;
class PDFTextRun;

// The layout record of one text line (twips, y down).
struct FLOWING_LINE_DESC {
    int32_t left = 0;
    int32_t text_left = 0;
    int32_t right = 0;
    int32_t text_right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    int32_t space_before = 0;
    int32_t space_after = 0;
    int32_t height = -1;
    int32_t first_indent = 0;
    int32_t left_indent = 0;
    int32_t right_indent = 0;
    int32_t baseline = 0;
    int32_t reference_baseline = 0;
    int32_t slot_baseline = -1;
    int32_t inner_top = 0;
    int32_t inner_bottom = 0;
    int32_t line_font_size = 0;
    int32_t text_font_size = 0;
    int32_t alignment = -1;  // -1 none, 0 left, 1 centre, 2 right, 3 justified
    bool adjusted = false;
    // The last line of its flowing block; handed to the writer with the paragraph's end, whose
    // text then goes on in the next paragraph written in the same frame.
    bool last_line = false;
    bool ends_with_period = false;
    bool starts_paragraph = true;
    bool ends_paragraph = true;
    PDFTextRun* head = nullptr;  // not owned
};

// The character format of a run as the writers take it (same fields as
// the writer interface's character record; the engine copies it across).
struct RunCharFormat {
    int32_t size = 0;  // half points
    std::string faceName;
    std::array<uint8_t, 10> panose{};
    int32_t familyClass = 0;
    std::array<uint32_t, 6> fontSignature{};
    int32_t bold = 0;
    int32_t italic = 0;
    int32_t underline = 0;
    int32_t strike = 0;
    int32_t smallCaps = 0;
    int32_t allCaps = 0;
    int32_t shadow = 0;
    int32_t subscript = 0;
    int32_t superscript = 0;
    int32_t shadowColor = 0;
    int32_t shadowOffsetX = 0;
    int32_t shadowOffsetY = 0;
    int32_t verticalOffset = 0;  // half points
    int32_t spacing = 0;
    int32_t scale = 100;
    int32_t fixedPitch = 0;
    int32_t color = 0;
    const std::string* hyperlink = nullptr;
    int32_t spaceWidth = 0;
};

// The style: copied as a block when a run inherits another's style and
// compared as a block by duplicate detection.
struct TextRunStyle {
    int32_t shadow_colour = 0;
    int32_t shadow_offset_x = 0;  // EMU
    int32_t shadow_offset_y = 0;
    int32_t colour = 0;
    // Flags, 0 or 1: a byte each, as every character of a page carries them.
    uint8_t underline = 0;
    uint8_t strikethrough = 0;
    uint8_t shadow = 0;
    uint8_t subscript = 0;
    uint8_t superscript = 0;
    uint8_t drawn_filled = 0;
    uint8_t drawn_stroked = 0;
    uint8_t positioned_as_graphic = 0;
    uint8_t fake_bold = 0;
    uint8_t italic = 0;
    uint8_t small_caps = 0;
    friend bool operator==(const TextRunStyle&, const TextRunStyle&) = default;
};

// Fields of a run that a clone copies as they are. A page holds thousands of runs while it
// is laid out (and a copy of them for the single-region analysis): the fields stand so that
// no padding follows any, and a run fits jemalloc's 448-byte class (see text_run.cpp).
struct TextRunFields {
    // The glyph box, beside the quad's advance box: user space in 16.16 before Transform
    // (set with SetSecondBoxSource), twips after.
    tQuad second_box{};
    tQuad text_box_quad{};
    bool has_second_box = false;
    bool has_text_box_quad = false;
    bool unmapped = false;
    bool vertical_offset_set = false;
    int32_t x = 0;  // baseline start: 16.16 before Transform, twips after
    int32_t y = 0;
    int32_t direction = 0;  // 0 horizontal, 1 turned 90, 2 turned 270 degrees
    std::u16string text;
    pdf::FixedMatrix text_matrix;
    Fixed font_size = 0;
    Fixed horizontal_size = 0;
    Fixed horizontal_scale = 100 * pdf::kFixedOne;
    Fixed rotation = 0;
    TextRunStyle style;
    Fixed gap_source = 0;
    const TextRunFont* font = nullptr;  // not owned
    Fixed space_width_source = 0;
    int32_t space_width = 0;
    int32_t font_size_twips = 0;
    int32_t render_mode = 0;
    int32_t source_text_ref = -1;
    int32_t gap_after = 0;
    int32_t scale_override = 0;
    int32_t vertical_offset = 0;  // half points
};

// Characters missing from their fonts met by one measurement, per font. A measurement kept
// for reuse hands them to the fonts again each time it is used, so the fonts count what
// measuring afresh would have counted.
class MissingCharacters {
public:
    void Add(const TextRunFont* font, int count);
    void CountIntoFonts() const;

private:
    std::vector<std::pair<const TextRunFont*, int>> per_font_;
};

class PDFTextRun : public PDFObject, public TextRunFields {
public:
    PDFTextRun() : PDFObject(kObjectTextRun) {}
    ~PDFTextRun() override;

    // ---- PDFObject ----
    std::unique_ptr<PDFObject> Clone() const override;
    // Before Transform the quad holds the run's corners in user space, in 16.16 (as x and
    // y hold the baseline start); Transform turns them into twips in place, and so the
    // glyph box of SetSecondBoxSource.
    std::array<pdf::FixedPoint, 4> SourceCorners() const;
    void SetSourceCorners(const std::array<pdf::FixedPoint, 4>& corners);
    // Sets the glyph box in user space and has_second_box.
    void SetSecondBoxSource(const std::array<pdf::FixedPoint, 4>& corners);
    bool HasVisibleFill() const override;
    bool IsStroked() const override;
    bool IsFilled() const override;
    void Transform(const pdf::FixedMatrix& page_matrix, double page_scale) override;

    int Length() const { return static_cast<int>(text.size()); }
    PDFTextRun* NextRun() const {
        PDFObject* n = GetNext();
        return (n != nullptr && n->GetType() == kObjectTextRun) ? static_cast<PDFTextRun*>(n)
                                                                : nullptr;
    }
    PDFTextRun* PrevRun() const {
        PDFObject* p = GetPrev();
        return (p != nullptr && p->GetType() == kObjectTextRun) ? static_cast<PDFTextRun*>(p)
                                                                : nullptr;
    }

    // ---- run operations ----
    bool IsBold() const;
    bool IsItalic() const;
    bool IsBlank(bool accept_unmapped) const;
    bool IsPunctuation() const;
    bool ContainsWordBreak() const;
    bool IsPositionedAsGraphic() const { return style.positioned_as_graphic != 0; }
    bool IsSymbolBullet() const;
    int GetScalePercent() const;
    void ComputeFontBox();
    // Over the line from this run: twips or -1 (see the .cpp). The widths changed for
    // sub- and superscripts and small capitals are counted into the statistics given.
    // With `missing`, the characters missing from the fonts are tallied there rather than
    // counted by the fonts.
    int ComputeTextWidth(int* gap_sum, int* negative_gap_sum, PDFStatistics* statistics,
                         int* scaled_width, MissingCharacters* missing = nullptr) const;
    // Needs a font; without one only the run's own fields are filled.
    void GetExportFormat(RunCharFormat* format, int32_t line_baseline_y) const;
    // Replaces the line record by a fresh one for the line this run heads;
    // null (and no record) for a vertical run.
    FLOWING_LINE_DESC* DetectListItem();
    FLOWING_LINE_DESC* GetLineRecord() const { return line_record_.get(); }
    void SetLineRecord(std::unique_ptr<FLOWING_LINE_DESC> record) {
        line_record_ = std::move(record);
    }
    // The objects anchored at this run (not owned), in the order they are written.
    const std::vector<PDFObject*>& AnchoredObjects() const;
    // The same to change: the list is made when first asked for, as few runs have one.
    std::vector<PDFObject*>& EditAnchoredObjects();
    void ClearAnchoredObjects() { anchored_.reset(); }

    // ---- line operations (this run and its successors) ----
    bool IsLineHead() const { return !removed && GetPrev() == nullptr; }
    bool IsBlankLine(bool accept_unmapped) const;
    int CountLineChars() const;
    tRect GetLineBounds(bool use_second_box) const;
    int GetLineGeometry(int* length, int* height, tPoint* centre, bool use_text_box_quad) const;
    bool GetLineMaxFontSize(int32_t* baseline_y, int32_t* size) const;
    int CountRtlChars() const;
    bool HasDotLeader() const;
    bool MeasureFirstWord(int* width, MissingCharacters* missing = nullptr);
    void AdjustLineGaps(int* excess);
    void DropBlankRunsInLine();
    // The new space run is linked in; the caller adds it to the domain.
    std::unique_ptr<PDFTextRun> InsertSpaceRunBetween(PDFTextRun* next);
    std::unique_ptr<PDFTextRun> AppendSpaceRun(PDFTextRun* next);
    void UpdateGeometryToNext();
    bool DetectBullet(PDFTextRun** first_text) const;
    bool DetectNumbering(PDFTextRun** first_text) const;

private:
    // Clone's copy: the object's and the run's copied fields; no line record, nothing anchored.
    PDFTextRun(const PDFTextRun& source, CloneTag)
        : PDFObject(source, CloneTag{}), TextRunFields(source) {}

    int32_t Along() const { return direction == 0 ? x : y; }
    int32_t AdvanceLength() const;

    std::unique_ptr<std::vector<PDFObject*>> anchored_;  // null while there are none
    std::unique_ptr<FLOWING_LINE_DESC> line_record_;
};

// Sorts anchored objects by sequence index.
void SortTextRunsBySequence(std::vector<PDFObject*>& objects);

}  // namespace orvel::model
