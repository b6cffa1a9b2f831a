// Annotations of a page after its content: which ones are shown, their normal appearances
// placed into their rectangles, the widgets that become form-field boxes, and link
// annotations reduced to one target text ("bkm://bkmpage<n>" for a page of this document).
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <string>

#include "engine/page_builder.h"
#include "platform/pdf/document.h"
#include "platform/pdf/interpreter.h"
#include "platform/pdf/shading.h"

namespace orvel::engine {

using pdf::CosObject;

namespace {

// Annotation flags ("F") that keep an annotation off the page.
constexpr long long kAnnotInvisible = 1;
constexpr long long kAnnotHidden = 2;
constexpr long long kAnnotNoView = 0x20;
// Field flags ("Ff").
constexpr long long kFieldReadOnly = 1;
constexpr long long kFieldRadio = 0x8000;
constexpr long long kFieldPushButton = 0x10000;

// Used only to name the counter. An annotation whose subtype is not listed still goes through
// every later step.
constexpr std::array<std::string_view, 25> kKnownSubtypes = {
    "Text",     "Link",      "FreeText",  "Line",           "Square", "Circle",  "Polygon",
    "PolyLine", "Highlight", "Underline", "Squiggly",       "StrikeOut", "Stamp", "Caret",
    "Ink",      "Popup",     "FileAttachment", "Sound",     "Movie",  "Widget",  "Screen",
    "PrinterMark", "TrapNet", "Watermark", "3D"};

// The prefix of targets made by MakePageLinkText; ProcessAnnotations tells internal links from
// external ones by it.
constexpr std::string_view kPageLinkPrefix = "bkm://";

// Fixed points times 20, scaled by the page scale and truncated toward zero: 72.5 at scale 1 gives
// 1450.
int ToTwips(Fixed value, double scale) {
    return static_cast<int>(pdf::FixedToDouble(value) * 20.0 * scale);
}

}  // namespace

// Clears the font resource names and registers the form fonts before ProcessAnnotations, which
// registers further fonts for each annotation and imports the appearances.
void PageBuilder::ImportPageExtras(const pdf::Page& page, int width, int height) {
    fonts_.ClearResourceNames();
    RegisterFormFonts(page);
    ProcessAnnotations(page, page_.matrix, state_.page_matrix, width, height);
}

std::optional<std::string> PageBuilder::MakePageLinkText(const CosObject& destination) {
    if (!destination.isArray() || destination.size() == 0 ||
        !destination.at(0).isDictionary()) {
        Count("link destination without page");
        return std::nullopt;
    }
    const int index = doc_ != nullptr ? doc_->pageIndexOf(destination.at(0)) : -1;
    if (index < 0) {
        Count("link destination page unknown");
        return std::nullopt;
    }
    return std::string(kPageLinkPrefix) + "bkmpage" + std::to_string(index);
}

// Looks the key up in the document's Dests dictionary first, and in the name tree only when that
// finds nothing. A name and a string with the same bytes give the same key. Any failure returns a
// null object, including an exception from either lookup, and callers reject it as not an array.
CosObject PageBuilder::ResolveNamedDest(const CosObject& name) {
    if (doc_ == nullptr || (!name.isName() && !name.isString()))
        return {};
    const std::string key = name.isName() ? name.nameValue() : name.stringBytes();
    try {
        if (CosObject found = doc_->lookupDestsDictionary(key); !found.isNull()) {
            Count("named destination from the dictionary");
            return found;
        }
        Count("named destination not in the dictionary");
        if (CosObject found = doc_->lookupDestsNameTree(key); !found.isNull()) {
            Count("named destination from the name tree");
            return found;
        }
    } catch (const std::exception&) {
        Count("named destination lookup failed");
        return {};
    }
    Count("named destination not found");
    return {};
}

// An action (A) takes precedence: when A is a dictionary, Dest is never read. Only URI and GoTo
// actions give a target; any other action type is counted and gives none.
std::optional<std::string> PageBuilder::GetLinkTarget(const CosObject& annotation) {
    const CosObject action = annotation.get("A");
    if (action.isDictionary()) {
        const CosObject kind = action.get("S");
        if (!kind.isName()) {
            Count("link action without type");
            return std::nullopt;
        }
        if (kind.isName("URI")) {
            const CosObject uri = action.get("URI");
            if (!uri.isString() || uri.stringBytes().empty()) {
                Count("link URI empty");
                return std::nullopt;
            }
            Count("link URI");
            // The target ends at its first NUL, as a C string would.
            std::string bytes = uri.stringBytes();
            // find gives npos when there is no NUL, so min keeps the whole string; "a\0b" becomes
            // "a".
            bytes.resize(std::min(bytes.size(), bytes.find('\0')));
            // A URI that starts with NUL therefore gives no target, with no counter of its own.
            if (bytes.empty())
                return std::nullopt;
            return bytes;
        }
        if (kind.isName("GoTo")) {
            CosObject destination = action.get("D");
            // A name is resolved like a string (both name a destination).
            if (destination.isString() || destination.isName())
                destination = ResolveNamedDest(destination);
            // A failed lookup yields a null object and is rejected here, along with any other
            // destination that is not an array.
            if (!destination.isArray()) {
                Count("link GoTo without destination");
                return std::nullopt;
            }
            Count("link GoTo");
            return MakePageLinkText(destination);
        }
        Count("link action not followed");
        return std::nullopt;
    }
    CosObject destination = annotation.get("Dest");
    if (destination.isName() || destination.isString())
        destination = ResolveNamedDest(destination);
    if (!destination.isArray()) {
        Count("link without destination");
        return std::nullopt;
    }
    Count("link destination");
    return MakePageLinkText(destination);
}

// Draws the normal appearance (N) into the annotation's rectangle and returns whether it was
// imported. Each failure checked here is counted and returns false. Exceptions from ImportForm
// escape to the caller.
bool PageBuilder::ImportAppearance(const CosObject& annotation, const pdf::FixedRect& rect,
                                   const FixedMatrix& content_matrix, bool form_field) {
    const CosObject appearances = annotation.get("AP");
    CosObject normal = appearances.get("N");
    if (!appearances.isDictionary() || normal.isNull()) {
        Count("annotation without appearance");
        return false;
    }
    // A dictionary that is not a stream holds one appearance per state, chosen by the AS name. A
    // state with no entry gives null, which is rejected below.
    if (normal.isDictionary() && !normal.isStream()) {
        const CosObject state = annotation.get("AS");
        if (!state.isName()) {
            Count("appearance state missing");
            return false;
        }
        CosObject chosen = normal.get(state.nameValue());
        // A field is drawn in its "Off" state: the field box shows the value.
        if (form_field && !state.isName("Off") && normal.get("Off").isStream()) {
            chosen = normal.get("Off");
            Count("field drawn in its off state");
        }
        normal = chosen;
    }
    if (!normal.isStream()) {
        Count("appearance not a stream");
        return false;
    }
    const CosObject dict = normal.streamDict();
    const auto bbox = pdf::RectFromCos(dict.get("BBox"));
    // Both BBox and Resources must be present, or the appearance is not drawn.
    if (!bbox || dict.get("Resources").isNull()) {
        Count("appearance without box or resources");
        return false;
    }
    FixedMatrix form_matrix = pdf::kFixedIdentity;
    // An unreadable Matrix is counted and the identity kept, so the appearance is still drawn.
    if (!dict.get("Matrix").isNull()) {
        if (auto m = pdf::MatrixFromCos(dict.get("Matrix")))
            form_matrix = *m;
        else
            Count("appearance matrix unreadable");
    }
    pdf::FormElement form;
    try {
        pdf::InterpreterOptions options;
        options.fonts = font_cache_;
        form.content = pdf::InterpretForm(normal, {}, options);
    } catch (const std::exception&) {
        Count("appearance content unreadable");
        return false;
    }
    form.xobject = normal;
    form.form_matrix = form_matrix;
    form.bbox = *bbox;

    // The matrix A that maps the transformed box onto the annotation's rectangle.
    const pdf::FixedRect placed = pdf::FixedMatrixTransformRect(form_matrix, *bbox);
    // In doubles: a box may span more than the 16.16 range.
    const auto span = [](Fixed from, Fixed to) {
        return pdf::FixedToDouble(to) - pdf::FixedToDouble(from);
    };
    const double box_width = span(placed.left, placed.right);
    const double box_height = span(placed.bottom, placed.top);
    // An empty or inverted box would divide by zero or mirror the appearance, so it is rejected.
    if (box_width <= 0 || box_height <= 0) {
        Count("appearance box empty");
        return false;
    }
    // For example, a box placed at [10 0 110 50] into Rect [200 300 300 325] gives sx = 100 / 100
    // = 1, sy = 25 / 50 = 0.5, tx = 200 - 1 * 10 = 190 and ty = 300 - 0.5 * 0 = 300.
    const double sx = span(rect.left, rect.right) / box_width;
    const double sy = span(rect.bottom, rect.top) / box_height;
    const double tx = pdf::FixedToDouble(rect.left) - sx * pdf::FixedToDouble(placed.left);
    const double ty = pdf::FixedToDouble(rect.bottom) - sy * pdf::FixedToDouble(placed.bottom);
    const FixedMatrix a{pdf::FixedFromDouble(sx), 0, 0, pdf::FixedFromDouble(sy),
                        pdf::FixedFromDouble(tx), pdf::FixedFromDouble(ty)};
    // This is only a counter; the same matrices are applied either way.
    if (!(pdf::FixedMatrixConcat(form_matrix, a) == pdf::FixedMatrixConcat(a, form_matrix)))
        Count("appearance matrix does not commute");

    // The walk starts at the content matrix, visible, with a fresh graphic state, so no state from
    // the page's own content carries into the appearance.
    WalkState walk;
    walk.matrix = content_matrix;
    walk.visible = true;
    model::PDFGraphicState state;
    ImportForm(form, pdf::FixedMatrixConcat(content_matrix, a), state, walk);
    Count("appearance imported");
    return true;
}

// Only a direct Link copy replaces the entry; any other subtype keeps the object as the page holds
// it. Entries that are not dictionaries are dropped, so callers see dictionaries only. Without a
// document each entry is used as found.
std::vector<CosObject> PageBuilder::ReadAnnotations(const pdf::Page& page) const {
    std::vector<CosObject> out;
    for (const CosObject& item : page.dict().get("Annots").elements()) {
        CosObject annotation = item;
        if (doc_ != nullptr) {
            // A document of many links would otherwise hold every one until it closes.
            CosObject copy = doc_->readUnkept(item);
            if (!copy.isIndirect() && pdf::AnnotationSubtype(copy) == "Link")
                annotation = std::move(copy);
        }
        if (annotation.isDictionary())
            out.push_back(std::move(annotation));
    }
    return out;
}

void PageBuilder::ProcessAnnotations(const pdf::Page& page, const FixedMatrix& content_matrix,
                                     const FixedMatrix& page_matrix, int width, int height) {
    std::vector<CosObject> annotations;
    try {
        annotations = ReadAnnotations(page);
    } catch (const std::exception&) {
        Count("annotations unreadable");
        // An unreadable Annots array skips every annotation of the page, links included.
        return;
    }
    const double scale = state_.page_scale;
    for (const CosObject& annotation : annotations) {
        std::string subtype;
        try {
            subtype = pdf::AnnotationSubtype(annotation);
        } catch (const std::exception&) {
            // A subtype that cannot be read becomes empty and is counted as another type.
            subtype.clear();
        }
        RegisterResourceFonts(annotation);
        const bool known = std::find(kKnownSubtypes.begin(), kKnownSubtypes.end(), subtype) !=
                           kKnownSubtypes.end();
        Count(known ? "annotation " + subtype : std::string("annotation of another type"));
        std::optional<std::string> target;
        if (subtype == "Link")
            target = GetLinkTarget(annotation);
        if (!annotation.isDictionary()) {
            Count("annotation not a dictionary");
            continue;
        }

        // Form analysis.
        const CosObject type = GetInheritedEntry(annotation, "FT");
        // Ff is read with inheritance and is 0 when absent. Each set bit is counted by its 1-based
        // number, so kFieldRadio (0x8000) counts as bit 16.
        const long long flags = GetInheritedEntry(annotation, "Ff").intValue(0);
        for (int bit = 0; bit < 32; ++bit) {
            if ((flags >> bit) & 1)
                Count("field flag bit " + std::to_string(bit + 1));
        }
        bool form_field = false;
        // Text fields and button fields other than push buttons become field boxes. Any other FT
        // is only counted, and a read-only field never becomes a box.
        if (type.isName("Tx")) {
            form_field = true;
            Count("text field");
        } else if (type.isName("Btn")) {
            form_field = (flags & kFieldPushButton) == 0;
            if ((flags & (kFieldPushButton | kFieldRadio)) == 0)
                Count("check box");
            Count("button field");
        } else if (!type.isNull()) {
            Count("field of another type");
        }
        if ((flags & kFieldReadOnly) != 0)
            form_field = false;
        const CosObject q = GetInheritedEntry(annotation, "Q");
        // Only the alignments 0 to 2 are counted; other values are ignored.
        if (q.isInteger() && q.intValue() >= 0 && q.intValue() <= 2)
            Count("field alignment " + std::to_string(q.intValue()));

        // Visibility.
        const CosObject f = annotation.get("F");
        // Any of the three flags skips the annotation entirely, so a hidden link adds no link and
        // a hidden field adds no box.
        if (f.isInteger() &&
            (f.intValue() & (kAnnotInvisible | kAnnotHidden | kAnnotNoView)) != 0) {
            Count("annotation not shown");
            continue;
        }
        // A popup without Open counts as open and is drawn.
        if (subtype == "Popup" && !annotation.get("Open").boolValue(true)) {
            Count("closed popup skipped");
            continue;
        }
        const auto rect = pdf::RectFromCos(annotation.get("Rect"));
        // A missing or unreadable Rect skips the annotation, even one that has a link target.
        if (!rect) {
            Count("annotation without rectangle");
            continue;
        }

        if (target) {
            Count(target->starts_with(kPageLinkPrefix) ? "internal link" : "external link");
            // The Rect goes through the content matrix and then the page matrix before conversion
            // to twips.
            const pdf::FixedRect page_rect = pdf::FixedMatrixTransformRect(
                page_matrix, pdf::FixedMatrixTransformRect(content_matrix, *rect));
            // After the page flip the larger y lies lower on the page.
            page_.domain.AddLink(ToTwips(page_rect.left, scale), ToTwips(page_rect.bottom, scale),
                                 ToTwips(page_rect.right, scale), ToTwips(page_rect.top, scale),
                                 std::move(*target));
        }

        // A form field takes the objects its appearance adds by their places among the
        // page's objects, where the page's deferred text goes first. Most annotations are
        // links without an appearance and add nothing: the text stays deferred for them.
        if (form_field || !annotation.get("AP").isNull())
            MakeDeferredText();
        // MakeDeferredText has already run, so the deferred text does not fall inside the field's
        // range. The objects added between before and after are the appearance that AddFormField
        // receives.
        const int before = page_.domain.GetCount();
        bool imported = false;
        try {
            // An exception from importing is counted and the appearance treated as not imported,
            // and processing continues with the field step.
            imported = ImportAppearance(annotation, *rect, content_matrix, form_field);
        } catch (const std::exception&) {
            Count("appearance failed");
        }
        if (form_field) {
            const int after = page_.domain.GetCount();
            // A field whose appearance failed or added nothing still gets a box, with -1, -1 in
            // place of an object range.
            if (imported && after > before)
                AddFormField(annotation, content_matrix, page_matrix, width, height, before, after);
            else
                AddFormField(annotation, content_matrix, page_matrix, width, height, -1, -1);
        }
    }
}

}  // namespace orvel::engine
