// The normal appearances of a page's annotations, drawn over its content.
#include <cairo.h>

#include <exception>

#include "platform/pdf/interpreter.h"
#include "platform/pdf/render/annotation_appearance.h"
#include "platform/pdf/render/render_painters.h"
#include "platform/pdf/shading.h"

namespace orvel::pdf::render {

namespace {

// Annotation flags (/F) that keep an annotation off the screen.
constexpr long long kFlagInvisible = 1;
constexpr long long kFlagHidden = 2;
constexpr long long kFlagNoView = 0x20;

bool Shown(const CosObject& annotation) {
    if (auto flags = annotation.get("F").asInteger()) {
        if (*flags & (kFlagInvisible | kFlagHidden | kFlagNoView))
            return false;
    }
    // A pop-up shows only while it is open.
    if (annotation.get("Subtype").isName("Popup") && !annotation.get("Open").boolValue(true))
        return false;
    return true;
}

// The normal appearance stream, chosen by /AS among appearance states.
CosObject NormalAppearance(const CosObject& annotation) {
    CosObject normal = annotation.get("AP").get("N");
    if (normal.isStream())
        return normal;
    if (!normal.isDictionary())
        return {};
    const CosObject state = annotation.get("AS");
    if (!state.isName())
        return {};
    CosObject chosen = normal.get(state.nameValue());
    return chosen.isStream() ? chosen : CosObject();
}

double Span(Fixed from, Fixed to) {
    return FixedToDouble(to) - FixedToDouble(from);
}

// Kinds whose made appearance stays inside the rectangle. Lines, polygons,
// ink and text markup are drawn whole, as viewers draw them: they size the
// appearance by their points, not by a rectangle that may be stale.
bool ClippedToRect(const CosObject& annotation) {
    const CosObject subtype = annotation.get("Subtype");
    for (const char* kind : {"Square", "Circle", "FreeText", "Widget"}) {
        if (subtype.isName(kind))
            return true;
    }
    return false;
}

// An appearance made for an annotation that has none, drawn in the page's
// space.
void DrawMade(const CosObject& annotation, const CosObject& form_resources,
              ContentPainter& painter, const cairo_matrix_t& base) {
    RenderState& s = painter.state();
    const std::optional<MadeAppearance> made = MakeAppearance(annotation, form_resources);
    if (!made)
        return;
    ElementList content;
    try {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(made->content.data());
        content = InterpretContent({bytes, made->content.size()}, made->resources, s.interpreter);
    } catch (const std::exception&) {
        ++s.report->failed_elements;
        return;
    }
    const auto rect = RectFromCos(annotation.get("Rect"));
    cairo_t* cr = s.cr;
    cairo_save(cr);
    if (rect && ClippedToRect(annotation)) {
        cairo_set_matrix(cr, &base);
        cairo_new_path(cr);
        cairo_rectangle(cr, FixedToDouble(rect->left), FixedToDouble(rect->bottom),
                        Span(rect->left, rect->right), Span(rect->bottom, rect->top));
        cairo_clip(cr);
        cairo_identity_matrix(cr);
    }
    painter.Draw(content, base);
    cairo_restore(cr);
}

}  // namespace

void DrawAnnotations(const Page& page, const CosObject& form_resources, ContentPainter& painter,
                     const cairo_matrix_t& base) {
    RenderState& s = painter.state();
    for (const CosObject& annotation : page.annotations()) {
        if (!Shown(annotation) || !s.optional->Visible(annotation.get("OC")))
            continue;
        if (annotation.get("AP").get("N").isNull()) {
            DrawMade(annotation, form_resources, painter, base);
            continue;
        }
        const CosObject appearance = NormalAppearance(annotation);
        if (appearance.isNull())
            continue;
        const CosObject dict = appearance.streamDict();
        const auto rect = RectFromCos(annotation.get("Rect"));
        const auto bbox = RectFromCos(dict.get("BBox"));
        if (!rect)
            continue;
        if (!bbox) {
            // An appearance without a box cannot be placed: drawn as if there were none.
            DrawMade(annotation, form_resources, painter, base);
            continue;
        }
        if (!s.optional->Visible(dict.get("OC"))) {
            ++s.report->hidden_optional;
            continue;
        }
        const FixedMatrix form_matrix =
            MatrixFromCos(dict.get("Matrix")).value_or(kFixedIdentity);
        // The box transformed by the form's matrix is fitted onto the
        // rectangle (A); the form draws through its matrix, then A.
        const FixedRect placed = FixedMatrixTransformRect(form_matrix, *bbox);
        const double box_width = Span(placed.left, placed.right);
        const double box_height = Span(placed.bottom, placed.top);
        if (box_width <= 0 || box_height <= 0)
            continue;
        const double sx = Span(rect->left, rect->right) / box_width;
        const double sy = Span(rect->bottom, rect->top) / box_height;
        cairo_matrix_t fit;
        cairo_matrix_init(&fit, sx, 0, 0, sy,
                          FixedToDouble(rect->left) - sx * FixedToDouble(placed.left),
                          FixedToDouble(rect->bottom) - sy * FixedToDouble(placed.bottom));
        const cairo_matrix_t inner = Then(ToCairo(form_matrix), Then(fit, base));
        if (!Usable(inner))
            continue;
        ElementList content;
        try {
            content = painter.ReadForm(appearance);
        } catch (const std::exception&) {
            ++s.report->failed_elements;
            continue;
        }
        cairo_t* cr = s.cr;
        cairo_save(cr);
        cairo_set_matrix(cr, &inner);
        cairo_new_path(cr);
        cairo_rectangle(cr, FixedToDouble(bbox->left), FixedToDouble(bbox->bottom),
                        Span(bbox->left, bbox->right), Span(bbox->bottom, bbox->top));
        cairo_clip(cr);
        cairo_identity_matrix(cr);
        painter.Draw(content, inner);
        cairo_restore(cr);
    }
}

}  // namespace orvel::pdf::render
