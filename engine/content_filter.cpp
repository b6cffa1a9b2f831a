#include "engine/content_filter.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace orvel::engine {

namespace {

using pdf::Element;
using pdf::ElementKind;
using pdf::ElementList;
using pdf::FixedMatrix;

constexpr double kSkewTolerance = 0.015;   // radians between the two axis angles
constexpr double kUprightTolerance = 0.02;  // radians from the horizontal

// The element's matrix, then `matrix` (an all-zero element matrix counts as the identity).
FixedMatrix ElementMatrix(const Element& element, const FixedMatrix& matrix) {
    const FixedMatrix& m = element.matrix;
    if (m.a == 0 && m.b == 0 && m.c == 0 && m.d == 0 && m.h == 0 && m.v == 0)
        return matrix;
    return pdf::FixedMatrixConcat(matrix, m);
}

enum class RunTurn { kUpright, kRotated, kSkewed, kUnknown };

// The orientation of a run: its text matrix, then the element's space mapped by `m`.
// Computed in doubles so that a large font size cannot overflow the 16.16 product.
RunTurn JudgeRun(const pdf::TextRun& run, const FixedMatrix& m) {
    if (run.chars.empty())
        return RunTurn::kUnknown;
    const FixedMatrix& t = run.chars.front().text_matrix;
    const auto d = [](pdf::Fixed f) { return pdf::FixedToDouble(f); };
    const double a = d(t.a) * d(m.a) + d(t.b) * d(m.c);
    const double b = d(t.a) * d(m.b) + d(t.b) * d(m.d);
    const double c = d(t.c) * d(m.a) + d(t.d) * d(m.c);
    const double dd = d(t.c) * d(m.b) + d(t.d) * d(m.d);
    if ((a == 0 && b == 0) || (c == 0 && dd == 0))
        return RunTurn::kUnknown;
    // The baseline's angle and the angle of the upward axis from the vertical; they differ
    // when the text is skewed. A zero denominator stands for a quarter turn.
    const auto slope_angle = [](double num, double den) {
        return den == 0 ? std::copysign(std::numbers::pi / 2, num) : std::atan(num / den);
    };
    double angle = slope_angle(b, a);
    if (std::fabs(angle - slope_angle(-c, dd)) >= kSkewTolerance)
        return RunTurn::kSkewed;
    if (a < 0)
        angle += std::numbers::pi;
    if (angle < 0)
        angle += 2 * std::numbers::pi;
    if (angle <= kUprightTolerance || angle >= 2 * std::numbers::pi - kUprightTolerance)
        return RunTurn::kUpright;
    return RunTurn::kRotated;
}

bool DropsAnything(const ContentFilterFlags& flags) {
    return !flags.keep_paths || !flags.keep_images || !flags.keep_text;
}

// Keeps `holder` (a form, container or group) in `kept`: a clone without what the flags drop
// when its content loses anything, else the element itself. True when anything was dropped.
template <typename Holder>
bool KeepFiltered(const Holder& holder, const FixedMatrix& matrix, const ContentFilterFlags& flags,
                  const std::shared_ptr<Element>& element, ElementList& kept) {
    auto clone = std::make_shared<Holder>(holder);
    if (RemoveFilteredElements(clone->content, matrix, flags)) {
        kept.push_back(std::move(clone));
        return true;
    }
    kept.push_back(element);
    return false;
}

}  // namespace

// Keeps a text element in `kept` as the flags say: whole, as a copy without its upright runs
// (turned text only), or not at all. True when anything was dropped.
static bool KeepText(const std::shared_ptr<Element>& element, const FixedMatrix& matrix,
                     const ContentFilterFlags& flags, ElementList& kept) {
    if (flags.keep_text) {
        kept.push_back(element);
        return false;
    }
    const auto* text = element->as<pdf::TextElement>();
    if (!flags.rotated_text_only || IsTextUpright(*text, matrix))
        return true;
    auto copy = std::make_shared<pdf::TextElement>(*text);
    const bool removed = RemoveUprightRuns(*copy, matrix);
    kept.push_back(std::move(copy));
    return removed;
}

bool IsTextUpright(const pdf::TextElement& text, const FixedMatrix& matrix) {
    for (const pdf::TextRun& run : text.runs) {
        if (JudgeRun(run, matrix) == RunTurn::kRotated)
            return false;
    }
    return true;
}

bool RemoveUprightRuns(pdf::TextElement& text, const FixedMatrix& matrix) {
    const auto before = text.runs.size();
    std::erase_if(text.runs, [&](const pdf::TextRun& run) {
        return JudgeRun(run, matrix) == RunTurn::kUpright;
    });
    return text.runs.size() != before;
}

void CopyContentFiltered(const ElementList& source, ElementList& dest, const FixedMatrix& matrix,
                         const ContentFilterFlags& flags) {
    for (const auto& element : source) {
        if (element == nullptr)
            continue;
        const FixedMatrix m = ElementMatrix(*element, matrix);
        switch (element->kind()) {
            case ElementKind::kText:
                KeepText(element, m, flags, dest);
                break;
            case ElementKind::kPath:
                if (flags.keep_paths)
                    dest.push_back(element);
                break;
            case ElementKind::kImage:
                if (flags.keep_images)
                    dest.push_back(element);
                break;
            case ElementKind::kForm: {
                const auto* form = element->as<pdf::FormElement>();
                if (!DropsAnything(flags)) {
                    dest.push_back(element);
                    break;
                }
                auto clone = std::make_shared<pdf::FormElement>(*form);
                RemoveFilteredElements(clone->content, pdf::FixedMatrixConcat(m, form->form_matrix),
                                       flags);
                dest.push_back(std::move(clone));
                break;
            }
            case ElementKind::kContainer: {
                const auto* container = element->as<pdf::ContainerElement>();
                auto copy = std::make_shared<pdf::ContainerElement>();
                copy->matrix = container->matrix;
                copy->gstate = container->gstate;
                copy->clip = container->clip;
                copy->tag = container->tag;
                CopyContentFiltered(container->content, copy->content, m, flags);
                dest.push_back(std::move(copy));
                break;
            }
            default:
                dest.push_back(element);
                break;
        }
    }
}

bool RemoveFilteredElements(ElementList& content, const FixedMatrix& matrix,
                            const ContentFilterFlags& flags) {
    bool removed = false;
    ElementList kept;
    kept.reserve(content.size());
    for (auto& element : content) {
        if (element == nullptr)
            continue;
        const FixedMatrix m = ElementMatrix(*element, matrix);
        switch (element->kind()) {
            case ElementKind::kText:
                removed |= KeepText(element, m, flags, kept);
                break;
            case ElementKind::kPath:
            case ElementKind::kImage: {
                const bool keep = element->kind() == ElementKind::kPath ? flags.keep_paths
                                                                       : flags.keep_images;
                if (keep)
                    kept.push_back(element);
                else
                    removed = true;
                break;
            }
            case ElementKind::kForm: {
                const auto* form = element->as<pdf::FormElement>();
                removed |= KeepFiltered(*form, pdf::FixedMatrixConcat(m, form->form_matrix),
                                        flags, element, kept);
                break;
            }
            case ElementKind::kContainer:
                removed |= KeepFiltered(*element->as<pdf::ContainerElement>(), m, flags, element,
                                        kept);
                break;
            case ElementKind::kGroup:
                removed |= KeepFiltered(*element->as<pdf::GroupElement>(), m, flags, element, kept);
                break;
            default:
                kept.push_back(element);
                break;
        }
    }
    content = std::move(kept);
    return removed;
}

}  // namespace orvel::engine
