/*
 * Builds immutable Shading and Pattern objects from Cos dictionaries or streams, and evaluates a
 * shading's colour functions. Missing or malformed optional entries get defaults instead of
 * causing failure. Numbers, MatrixFromCos and RectFromCos turn numeric arrays into doubles,
 * fixed-point matrices and rectangles. A shading pattern builds its Shading through
 * Shading::FromCos with the same colour space dictionary. Only an unusable type or colour space,
 * or a tiling pattern that is no stream, makes construction fail.
 */
#include "platform/pdf/shading.h"

#include <algorithm>
#include <cmath>

#include "platform/pdf/error.h"

namespace orvel::pdf {
namespace {

std::vector<double> Numbers(const CosObject& array) {
    // All or nothing: a non-array, or any element that is not a number or is infinite or NaN,
    // gives an empty vector, which callers treat as absent.
    std::vector<double> out;
    if (!array.isArray())
        return out;
    for (const CosObject& v : array.elements()) {
        auto n = v.asNumber();
        if (!n || !std::isfinite(*n))
            return {};
        out.push_back(*n);
    }
    return out;
}

}  // namespace

std::optional<FixedMatrix> MatrixFromCos(const CosObject& array) {
    std::vector<double> n = Numbers(array);
    if (n.size() != 6)
        return std::nullopt;
    return FixedMatrix{FixedFromDouble(n[0]), FixedFromDouble(n[1]), FixedFromDouble(n[2]),
                       FixedFromDouble(n[3]), FixedFromDouble(n[4]), FixedFromDouble(n[5])};
}

std::optional<FixedRect> RectFromCos(const CosObject& array) {
    std::vector<double> n = Numbers(array);
    if (n.size() != 4)
        return std::nullopt;
    FixedRect r;
    // Normalised, so the corners may come in either order: [10 20 0 5] gives left 0, right 10,
    // bottom 5, top 20.
    r.left = FixedFromDouble(std::min(n[0], n[2]));
    r.right = FixedFromDouble(std::max(n[0], n[2]));
    r.bottom = FixedFromDouble(std::min(n[1], n[3]));
    r.top = FixedFromDouble(std::max(n[1], n[3]));
    return r;
}

std::shared_ptr<const Shading> Shading::FromCos(const CosObject& object,
                                                const CosObject& colour_space_dict) {
    if (!object.isDictionary() && !object.isStream())
        return nullptr;
    auto type = object.get("ShadingType").asInteger();
    if (!type || *type < 1 || *type > 7)
        return nullptr;
    auto cs = ColourSpace::FromCos(object.get("ColorSpace"), colour_space_dict);
    // A shading's colour space cannot itself be a pattern space, so one is refused along with an
    // unreadable space.
    if (!cs || cs->family() == ColourFamily::kPattern)
        return nullptr;

    auto sh = std::shared_ptr<Shading>(new Shading());
    sh->type_ = static_cast<int>(*type);
    sh->cos_ = object;
    sh->colour_space_ = cs;
    sh->bbox_ = RectFromCos(object.get("BBox"));
    sh->background_ = Numbers(object.get("Background"));
    if (sh->type_ == 1) {
        sh->domain_ = Numbers(object.get("Domain"));
        // A domain of the wrong length is replaced by the default instead of being rejected.
        if (sh->domain_.size() != 4)
            sh->domain_ = {0, 1, 0, 1};
        sh->matrix_ = MatrixFromCos(object.get("Matrix")).value_or(kFixedIdentity);
    } else if (sh->type_ == 2 || sh->type_ == 3) {
        sh->coords_ = Numbers(object.get("Coords"));
        // Coords of the wrong length are cleared, not defaulted, leaving coords() empty as for the
        // other types.
        if (sh->coords_.size() != (sh->type_ == 2 ? 4u : 6u))
            sh->coords_.clear();
        sh->domain_ = Numbers(object.get("Domain"));
        if (sh->domain_.size() != 2)
            sh->domain_ = {0, 1};
        CosObject ext = object.get("Extend");
        // Extend is read only as a pair; otherwise both flags stay false.
        if (ext.isArray() && ext.size() == 2) {
            sh->extend_ = {ext.at(0).boolValue(), ext.at(1).boolValue()};
        }
    }
    CosObject fn = object.get("Function");
    try {
        if (fn.isArray()) {
            // An array with more functions than any colour space has components is ignored and
            // leaves no function. An Error from any entry clears them all, so either every entry
            // was parsed or the list is empty.
            if (fn.size() <= ColourSpace::kMaxComponents) {
                for (const CosObject& f : fn.elements()) {
                    sh->functions_.push_back(PdfFunction::FromCos(f));
                }
            }
        } else if (!fn.isNull()) {
            sh->functions_.push_back(PdfFunction::FromCos(fn));
        }
    } catch (const Error&) {
        sh->functions_.clear();
    }
    return sh;
}

std::vector<double> Shading::Evaluate(std::span<const double> in) const {
    // Chooses by count: one function fills all n components, or n functions fill one each. Any
    // other count, such as two functions for a three-component space, leaves zeros, and an Error
    // partway through resets partial results to zero.
    const int n = colour_space_->components();
    std::vector<double> out(static_cast<std::size_t>(n), 0.0);
    try {
        if (functions_.size() == 1) {
            functions_[0]->Evaluate(in, out);
        } else if (static_cast<int>(functions_.size()) == n) {
            for (int i = 0; i < n; ++i) {
                double v = 0;
                functions_[static_cast<std::size_t>(i)]->Evaluate(in, std::span<double>(&v, 1));
                out[static_cast<std::size_t>(i)] = v;
            }
        }
    } catch (const Error&) {
        std::fill(out.begin(), out.end(), 0.0);
    }
    return out;
}

std::shared_ptr<const Pattern> Pattern::FromCos(const CosObject& object,
                                                const CosObject& colour_space_dict) {
    if (!object.isDictionary() && !object.isStream())
        return nullptr;
    auto type = object.get("PatternType").asInteger();
    if (!type || (*type != 1 && *type != 2))
        return nullptr;
    auto p = std::shared_ptr<Pattern>(new Pattern());
    p->type_ = static_cast<int>(*type);
    p->cos_ = object;
    p->matrix_ = MatrixFromCos(object.get("Matrix")).value_or(kFixedIdentity);
    if (p->type_ == 2) {
        // A shading pattern whose shading cannot be read is still returned, with shading() null.
        p->shading_ = Shading::FromCos(object.get("Shading"), colour_space_dict);
        CosObject gs = object.get("ExtGState");
        if (gs.isDictionary())
            p->ext_gstate_ = gs;
    } else {
        // A tiling pattern needs its content stream, so a plain dictionary is refused.
        if (!object.isStream())
            return nullptr;
        p->paint_type_ = object.get("PaintType").intValueClamped(1);
        p->tiling_type_ = object.get("TilingType").intValueClamped(1);
        p->bbox_ = RectFromCos(object.get("BBox")).value_or(FixedRect{});
        p->x_step_ = object.get("XStep").numberValue(0);
        p->y_step_ = object.get("YStep").numberValue(0);
    }
    return p;
}

}  // namespace orvel::pdf
