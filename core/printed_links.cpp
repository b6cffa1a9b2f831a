#include "core/printed_links.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "core/link_table.h"
#include "platform/pdf/content_writer.h"
#include "platform/pdf/document.h"
#include "platform/pdf/document_writer.h"
#include "platform/pdf/element.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"

namespace orvel {
namespace {

// One piece of link text (or bookmark text) found on a page, in page space.
struct LinkText {
    const HyperlinkRecord* record = nullptr;
    bool isTarget = false;
    pdf::Fixed left = 0, bottom = 0, right = 0, top = 0;
};

// The 0x00BBGGRR colour of an RGB colour; nullopt for colours of other spaces (the marker
// colours are printed as RGB).
std::optional<uint32_t> RgbColour(const pdf::Colour& colour) {
    if (!colour.space || colour.pattern || colour.values.size() < 3)
        return std::nullopt;
    const pdf::ColourFamily family = colour.space->family();
    const bool rgb = family == pdf::ColourFamily::kDeviceRGB ||
                     family == pdf::ColourFamily::kCalRGB ||
                     (family == pdf::ColourFamily::kICCBased && colour.space->components() == 3);
    if (!rgb)
        return std::nullopt;
    uint32_t bgr = 0;
    for (int i = 0; i < 3; ++i) {
        const double v = std::clamp(pdf::FixedToDouble(colour.values[size_t(i)]), 0.0, 1.0);
        bgr |= uint32_t(std::lround(v * 255)) << (8 * i);
    }
    return bgr;
}

pdf::Colour DeviceRgb(uint32_t bgr) {
    pdf::Colour c;
    c.space = pdf::ColourSpace::DeviceRGB();
    for (int i = 0; i < 3; ++i)
        c.values.push_back(pdf::FixedFromDouble(double((bgr >> (8 * i)) & 0xFF) / 255));
    return c;
}

// Draws a colour in its real colour when it is a marker colour; the link it marks, or none.
LinkMatch Unmark(const LinkTable& links, pdf::Colour& colour) {
    const std::optional<uint32_t> bgr = RgbColour(colour);
    if (!bgr)
        return {};
    LinkMatch match = links.Find(*bgr);
    if (match)
        colour = DeviceRgb(match.drawColour);
    return match;
}

class PageLinks {
public:
    explicit PageLinks(const LinkTable& links) : links_(links) {}

    // Recolours the marked text of the elements (drawn with `toPage` from their space to
    // the page) and notes where it lies. True when anything changed.
    bool Walk(pdf::ElementList& elements, const pdf::FixedMatrix& toPage) {
        bool changed = false;
        for (const auto& e : elements) {
            if (!e)
                continue;
            if (auto* container = e->as<pdf::ContainerElement>()) {
                changed |= Walk(container->content, toPage);
                continue;
            }
            const pdf::FixedMatrix m = pdf::FixedMatrixConcat(toPage, e->matrix);
            if (auto* form = e->as<pdf::FormElement>()) {
                changed |= Walk(form->content, pdf::FixedMatrixConcat(m, form->form_matrix));
            } else if (auto* group = e->as<pdf::GroupElement>()) {
                changed |= Walk(group->content, m);
            } else if (auto* text = e->as<pdf::TextElement>()) {
                changed |= Text(*text, m);
            } else {
                // Decorations in a marker colour (an underline the layout drew in the text's
                // colour) take the link's real colour too; only text carries a link.
                changed |= bool(Unmark(links_, e->gstate.fill));
                changed |= bool(Unmark(links_, e->gstate.stroke));
            }
        }
        return changed;
    }

    const std::vector<LinkText>& found() const { return found_; }

private:
    bool Text(pdf::TextElement& text, const pdf::FixedMatrix& toPage) {
        bool changed = false;
        Unmark(links_, text.gstate.fill);
        Unmark(links_, text.gstate.stroke);
        for (pdf::TextRun& run : text.runs) {
            const LinkMatch match = Unmark(links_, run.gstate.fill);
            Unmark(links_, run.gstate.stroke);
            if (!match || run.chars.empty())
                continue;
            changed = true;
            const pdf::FixedPoint first = pdf::FixedMatrixTransform(toPage, run.chars[0].quad[0]);
            LinkText piece{match.record, match.isTarget, first.h, first.v, first.h, first.v};
            for (const pdf::TextChar& ch : run.chars) {
                for (const pdf::FixedPoint& corner : ch.quad) {
                    const pdf::FixedPoint p = pdf::FixedMatrixTransform(toPage, corner);
                    piece.left = std::min(piece.left, p.h);
                    piece.right = std::max(piece.right, p.h);
                    piece.bottom = std::min(piece.bottom, p.v);
                    piece.top = std::max(piece.top, p.v);
                }
            }
            Add(piece);
        }
        return changed;
    }

    // Text of a link that follows text of the same link on the same line joins it: the
    // layout may show one link's words with several operators.
    void Add(const LinkText& piece) {
        if (!found_.empty()) {
            LinkText& last = found_.back();
            if (last.record == piece.record && last.isTarget == piece.isTarget &&
                piece.bottom < last.top && last.bottom < piece.top) {
                last.left = std::min(last.left, piece.left);
                last.right = std::max(last.right, piece.right);
                last.bottom = std::min(last.bottom, piece.bottom);
                last.top = std::max(last.top, piece.top);
                return;
            }
        }
        found_.push_back(piece);
    }

    const LinkTable& links_;
    std::vector<LinkText> found_;
};

}  // namespace

PrintedLinksResult ApplyLinksToPrintedPdf(const std::string& pdfPath,
                                          const std::vector<HyperlinkRecord>& records) {
    PrintedLinksResult result;
    if (records.empty())
        return result;
    std::optional<pdf::Instance> instance;
    if (!pdf::Instance::Current())
        instance.emplace();
    try {
        std::unique_ptr<pdf::Document> doc = pdf::Document::Open(pdfPath);
        LinkTable links;  // holds objects of the document: goes first
        links.Load(records);
        for (int i = 0; i < doc->pageCount(); ++i) {
            const pdf::Page page = doc->page(i);
            pdf::ElementList content = pdf::InterpretPage(page);
            PageLinks found(links);
            if (!found.Walk(content, pdf::kFixedIdentity))
                continue;
            pdf::ContentWriter writer(*doc, {.rewrite_forms = true});
            writer.addAll(content);
            writer.writeToPage(page);
            ++result.recolouredPages;
            for (const LinkText& t : found.found()) {
                const pdf::FixedRect rect{t.left, t.top, t.right, t.bottom};
                links.OnLinkText(*doc, page, rect, *t.record, t.isTarget);
                result.annotations += t.isTarget ? 0 : 1;
            }
        }
        if (result.recolouredPages > 0)
            pdf::SaveDocument(*doc, pdfPath);
    } catch (const std::exception& e) {
        throw std::runtime_error("The hyperlinks could not be given back to " + pdfPath + ": " +
                                 e.what());
    }
    return result;
}

}  // namespace orvel
