// The page builder: one page of an open PDF walked into a page model. The page's content
// (paths, images, forms, shadings, text, clips) and its annotations and form fields become
// objects of the page domain, in page-matrix space (16.16 values); no layout pass runs here.
//
//   PageModel page;
//   PageBuilder builder({pdf, font_cache, &state, &fonts, &options}, page);
//   if (builder.Walk(pdf->page(0), rotation, &width, &height)) {
//       // page.domain holds the page's objects, page.clips its clip containers
//   }
//
// A builder lives for one walk; everything it produces for the page is in the PageModel,
// so that the layout passes of one page can run apart from the walk of the next. What it
// still shares with the document is the document state (statistics, image records, colour
// transforms, the page flip matrix and scale) and the fonts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/conversion_options.h"
#include "engine/deferred_text.h"
#include "engine/text_run_maker.h"
#include "engine/walk_state.h"
#include "model/document_state.h"
#include "model/fonts/font_collection.h"
#include "model/objects/clip_container.h"
#include "model/objects/graphic_state.h"
#include "model/objects/object_domain.h"
#include "platform/pdf/element.h"
#include "platform/pdf/fixed.h"

namespace orvel::pdf {
class Document;
class FontCache;
class Page;
}  // namespace orvel::pdf

namespace orvel::model {
class PDFFont;
class PDFShape;
class PDFTextRun;
struct PDF_IMAGE_DATA;
}  // namespace orvel::model

namespace orvel::engine {

using pdf::Fixed;
using pdf::FixedMatrix;

// One page as the page builder leaves it and the page load then works on: its objects,
// its clip containers, the geometry of the walk and the walk's counters.
struct PageModel {
    // What the document state holds for the page being loaded, kept with the page while
    // another page is loaded (PDFDocument::PageScope puts it back into the state): the
    // page's image records, the serial number its next record gets, the page flip matrix
    // and the page scale. First, so that the objects pointing to the records go before them.
    std::vector<std::shared_ptr<model::PDF_IMAGE_DATA>> image_records;
    int image_serial = 0;
    FixedMatrix flip_matrix;
    double scale = 1.0;
    // The events of the page's layout passes, added to the document's when it is written.
    model::PDFStatistics statistics;
    // Text runs left unmapped by the page's passes, added to the document's when written.
    int unmapped_runs = 0;
    model::PDFObjectDomain domain;
    model::PDFClipList clips;
    // Clip containers of the walk, before any are merged.
    int clip_count = 0;
    // The clip pass found more work than it does for one page: the page goes to the
    // complex-page picture.
    bool clip_work_over_limit = false;
    // Content space -> page-matrix space: the load rotation, the flip and the page's own.
    FixedMatrix matrix;
    // Left, top, right, bottom of the page box after the page matrix.
    pdf::FixedRect box{};
    // The rotation of the load round (identity, or a quarter turn either way).
    FixedMatrix rotation;
    // Text runs numbered so far (their order of appearance in the content).
    int text_runs = 0;
    // Text whose runs are made after the walk (a page walked beside others).
    DeferredText deferred_text;

    // Empties the objects and clips; the geometry stays until the next walk.
    void Clear();
};

// A form field's default appearance ("/Helv 10 Tf 0 g").
struct DefaultAppearance {
    std::string font;  // resource name, without the slash
    Fixed size = 0;    // points, 16.16
    int colour = -1;   // RGB, -1 none
};

// What a builder reads: the open PDF, the document's state and fonts (both written to),
// the font cache of the interpreter and the import options.
struct PageSources {
    pdf::Document* pdf = nullptr;
    std::shared_ptr<pdf::FontCache> font_cache;
    model::PDFDocumentState* state = nullptr;
    model::PDFFontCollection* fonts = nullptr;
    const PDFConversionOptions* options = nullptr;
    // Called now and then during a walk (between elements, with nothing of the builder's
    // half done) when the walking thread has other work waiting; may be null.
    const std::function<void()>* meanwhile = nullptr;
    // The page's text elements are recorded into its deferred text rather than made into
    // runs, where that changes nothing (see DeferredText).
    bool defer_text = false;
    // The page's keyed pictures are encoded by FinishLoad, on its thread (see
    // model::ImageRecordSource::encode_later).
    bool encode_images_later = false;
};

class PageBuilder {
public:
    PageBuilder(const PageSources& sources, PageModel& page);
    PageBuilder(const PageBuilder&) = delete;
    PageBuilder& operator=(const PageBuilder&) = delete;

    // Reads the page geometry (page box, page matrix with `rotation`, page flip matrix and
    // scale into the document state), then walks the content and the annotations into the
    // page model, which the caller has emptied. Width and height receive the page size in
    // twips once it is known. False when the page cannot be read.
    bool Walk(const pdf::Page& page, const FixedMatrix& rotation, int* width_twips,
              int* height_twips);

    // One element list into the page domain (the walk of a page's content, and of element
    // lists made by hand).
    void ImportContent(const pdf::ElementList& content, const WalkState& walk);
    // Removes the page objects (already in page space) outside the rectangle given in
    // the space `matrix` maps from.
    void ApplyCropRect(Fixed x0, Fixed y0, Fixed x1, Fixed y1, const FixedMatrix& matrix);
    void MergePageClips();
    // A link annotation's target: the URI of a URI action, or "bkm://bkmpage<n>" for a
    // destination on page n (0-based); nullopt when it has no usable target.
    std::optional<std::string> GetLinkTarget(const pdf::CosObject& annotation);
    // Reads a form field's default appearance string ("/Helv 10 Tf 0 g"); false when it is
    // not one of the forms a field's text format can be taken from.
    bool ParseDefaultAppearance(std::string_view text, DefaultAppearance* out);

private:
    // ---- content walk (content_walk.cpp, shading.cpp) ----
    bool ImportPath(const pdf::PathElement& path, const FixedMatrix& matrix,
                    const model::PDFGraphicState& state, const WalkState& walk);
    std::unique_ptr<model::PDFShape> BuildShape(const pdf::PathElement& path,
                                                const FixedMatrix& matrix,
                                                const model::PDFGraphicState& state,
                                                Fixed fill_factor, Fixed stroke_factor,
                                                bool highlight, int blend);
    void ImportImage(const pdf::ImageElement& image, const FixedMatrix& matrix,
                     const model::PDFGraphicState& state, const WalkState& walk);
    std::unique_ptr<model::PDFObject> BuildImage(const pdf::ImageElement& image,
                                                 const FixedMatrix& matrix,
                                                 const model::PDFGraphicState& state,
                                                 const WalkState& walk);
    void ImportForm(const pdf::FormElement& form, const FixedMatrix& matrix,
                    const model::PDFGraphicState& state, const WalkState& walk);
    // Smooth shadings (shading.cpp): an axis-parallel axial shading becomes a one-row
    // gradient image stretched over its area, any other one shape filled with the average
    // colour. `element` is the shading element or a path filled with a shading pattern (its
    // clip is then walk.clip); `matrix` maps shading space to page-matrix space. False when
    // nothing was added.
    bool ConvertShading(const pdf::Element& element, const FixedMatrix& matrix,
                        const WalkState& walk);

    // ---- text (text_import.cpp) ----
    bool ImportText(model::PDFObjectDomain* domain, const pdf::TextElement& text,
                    const FixedMatrix& matrix, const WalkState& walk, bool ignore_state);
    // A page text element of the content walk: recorded into the page's deferred text, or
    // made now when it has a Type3 font.
    void ImportOrDeferText(const std::shared_ptr<pdf::Element>& element, const FixedMatrix& matrix,
                           const WalkState& walk);
    // The font and graphic state of a show operation; false (and counted) when its
    // characters cannot become runs.
    bool ResolveTextRun(const pdf::TextRun& run, bool ignore_state, model::PDFFont*& font,
                        model::PDFGraphicState& state);
    // Makes the page's deferred runs now, before something reads the page's objects.
    void MakeDeferredText();
    // Registers a font of a resource dictionary under its resource name.
    void AddResourceFontEntry(std::string_view name, const pdf::CosObject& font) {
        fonts_.AddResourceFont(name, font, &state_);
    }

    // ---- clips (clip_import.cpp) ----
    std::shared_ptr<model::PDFClipContainer> BuildElementClip(
        const pdf::Element& element, const FixedMatrix& matrix,
        const std::shared_ptr<model::PDFClipContainer>& inherited, bool* has_text);
    std::shared_ptr<model::PDFClipContainer> BuildRectClip(
        Fixed x0, Fixed y0, Fixed x1, Fixed y1, const FixedMatrix& matrix,
        const std::shared_ptr<model::PDFClipContainer>& inherited);
    std::shared_ptr<model::PDFClipContainer> BuildPathClip(
        const pdf::PathElement& path, const FixedMatrix& matrix,
        const std::shared_ptr<model::PDFClipContainer>& inherited);
    std::shared_ptr<model::PDFClipContainer> ShareClipContainer(
        std::shared_ptr<model::PDFClipContainer> container);

    // ---- annotations and form fields (annotations.cpp, form_fields.cpp) ----
    // Walks the page's annotations after its content: visible appearances are imported,
    // editable form fields become field boxes (Word and RTF), links become link records of
    // the page domain. `content_matrix` is the page matrix of the walk, `page_matrix` the
    // page flip matrix; width and height are the page size in twips.
    void ProcessAnnotations(const pdf::Page& page, const FixedMatrix& content_matrix,
                            const FixedMatrix& page_matrix, int width, int height);
    // The page's annotations, as pdf::Page::annotations gives them; a link is a copy that
    // the document does not keep (see pdf::Document::readUnkept): each is used once, here.
    std::vector<pdf::CosObject> ReadAnnotations(const pdf::Page& page) const;
    // A named destination (name or string): the explicit destination, or null.
    pdf::CosObject ResolveNamedDest(const pdf::CosObject& name);
    // "bkm://bkmpage<n>" for an explicit destination array; nullopt when its page is not
    // a page of this document.
    std::optional<std::string> MakePageLinkText(const pdf::CosObject& destination);
    // Registers the fonts of the form's default resources and of the page by resource
    // name; false when the document has no form.
    bool RegisterFormFonts(const pdf::Page& page);
    // The fonts of a dictionary's /Resources (or, when that is not a dictionary, its /DR),
    // by resource name; false when the enumeration stopped early.
    bool RegisterResourceFonts(const pdf::CosObject& dict);
    // Turns a widget into field boxes of the page domain: the page-domain objects
    // [first, end) that its appearance produced when they are all text, else one empty box
    // (one per cell of a comb field) carrying the field's font for the writer.
    void AddFormField(const pdf::CosObject& widget, const FixedMatrix& content_matrix,
                      const FixedMatrix& page_matrix, int width, int height, int first, int end);

    // Clip entries of one element list into the container; false when one fails.
    bool AddClipEntries(model::PDFClipContainer& container,
                        const std::vector<std::shared_ptr<const pdf::Element>>& entries,
                        const FixedMatrix& matrix, int* expected, bool* has_text);
    bool AddPathClip(model::PDFClipContainer& container, const pdf::PathElement& path,
                     const FixedMatrix& matrix);
    bool AddTextClip(model::PDFClipContainer& container, const pdf::TextElement& text,
                     const FixedMatrix& matrix);
    bool AddRectClip(model::PDFClipContainer& container, Fixed x0, Fixed y0, Fixed x1, Fixed y1,
                     const FixedMatrix& matrix);
    std::unique_ptr<model::PDFObject> MakeImageObject(
        const std::shared_ptr<model::PDF_IMAGE_DATA>& record, const pdf::ImageElement& image,
        const FixedMatrix& matrix, const model::PDFGraphicState& state, const WalkState& walk,
        bool interpolate);
    // The record of an opaque picture whose pixels are all alike, made without
    // converting or encoding the picture; null for any other.
    std::shared_ptr<model::PDF_IMAGE_DATA> OneColourRecord(const pdf::ImageElement& image,
                                                           const WalkState& walk, int key);
    std::shared_ptr<model::PDF_IMAGE_DATA> DecodeImage(const pdf::ImageElement& image,
                                                       const model::PDFGraphicState& state,
                                                       const WalkState& walk, int key);
    void AppendToPage(std::unique_ptr<model::PDFObject> object);
    // Fonts by resource name and the annotations of the page just walked.
    void ImportPageExtras(const pdf::Page& page, int width, int height);
    // An annotation's normal appearance into the page domain; false when nothing was
    // imported.
    bool ImportAppearance(const pdf::CosObject& annotation, const pdf::FixedRect& rect,
                          const FixedMatrix& content_matrix, bool form_field);
    bool ParseAppearanceColor(const std::vector<std::string_view>& numbers, int family, Fixed* size,
                              int* colour);
    void AddEmptyFieldBoxes(const pdf::CosObject& widget, const model::tRect& box,
                            const pdf::FixedRect& content_rect, int cells, int alignment,
                            const DefaultAppearance* format, std::u16string_view value, int width,
                            int height);

    void Count(std::string_view event, int by = 1) { state_.statistics.Count(event, by); }
    // Counts the event named by `prefix` and the number ("text direction 2"), in a buffer
    // kept for the walk: some are counted for every character.
    void CountNumbered(std::string_view prefix, int number) {
        numbered_event_.assign(prefix);
        numbered_event_ += std::to_string(number);
        Count(numbered_event_);
    }

    pdf::Document* const doc_;
    std::shared_ptr<pdf::FontCache> font_cache_;
    model::PDFDocumentState& state_;
    model::PDFFontCollection& fonts_;
    const PDFConversionOptions& options_;
    PageModel& page_;
    const std::function<void()>* meanwhile_ = nullptr;
    bool defer_text_ = false;
    const bool encode_images_later_ = false;
    TextRunMaker maker_;
    // Gives the walking thread's other work its turn after each element.
    void Meanwhile();
    std::string numbered_event_;
};

// The given matrix concatenated with the element's own (an all-zero element matrix
// counts as the identity).
FixedMatrix CombineElementMatrix(const pdf::Element& element, const FixedMatrix& matrix);

// The entry of a form-field dictionary or of its nearest ancestor through "Parent" that
// has it; null when none has it.
pdf::CosObject GetInheritedEntry(const pdf::CosObject& dict, std::string_view key);
// A PDF text string as UTF-16: UTF-16BE after its FE FF mark, else PDFDocEncoding.
std::u16string TextStringToUtf16(std::string_view bytes);

// Decodes an unmapped run's character code again through its font and normalises it (the
// tidying passes' remap function); false when the font still gives nothing.
bool RemapRunText(const model::PDFTextRun& run, std::u16string* text, bool* unmapped, bool* caps);

// Compacts a trailing axis-parallel rectangle drawn as MoveTo and three LineTo (optionally
// a LineTo back to the start and a ClosePath) into one Rect op, when nothing follows it.
// `ops` is path data (op codes with their 16.16 operands); it is shortened in place.
void CompactRectanglePath(std::vector<std::int32_t>& ops);

}  // namespace orvel::engine
