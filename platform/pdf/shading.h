// Shadings (types 1 to 7) and patterns (tiling and shading), read from
// their Cos objects, with the shading function evaluated.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/pdf/colour_space.h"
#include "platform/pdf/cos.h"
#include "platform/pdf/fixed.h"
#include "platform/pdf/function.h"

namespace orvel::pdf {

class Shading {
public:
    // nullptr when the object is not a shading dictionary or stream with a
    // ShadingType of 1 to 7 and a usable ColorSpace. `colour_space_dict` is
    // the resource /ColorSpace dictionary for named spaces (may be null).
    static std::shared_ptr<const Shading> FromCos(const CosObject& object,
                                                  const CosObject& colour_space_dict = {});

    int type() const { return type_; }
    const CosObject& cos() const { return cos_; }
    const std::shared_ptr<const ColourSpace>& colourSpace() const { return colour_space_; }
    // Coords (axial 4, radial 6; empty for the other types).
    const std::vector<double>& coords() const { return coords_; }
    // Domain: [t0 t1] for axial and radial (default [0 1]); four values for
    // type 1 (default [0 1 0 1]).
    const std::vector<double>& domain() const { return domain_; }
    const std::array<bool, 2>& extend() const { return extend_; }
    // Type 1: /Matrix (identity when absent).
    const FixedMatrix& matrix() const { return matrix_; }
    std::optional<FixedRect> bbox() const { return bbox_; }
    const std::vector<double>& background() const { return background_; }
    // The function or the array of one-output functions (may be empty for
    // mesh shadings, which carry colours in their data).
    const std::vector<std::shared_ptr<const PdfFunction>>& functions() const { return functions_; }

    // The colour components at `in` (t for axial/radial, x y for type 1):
    // one function with n outputs or n functions with one. Zeros when there
    // is no function or it fails.
    std::vector<double> Evaluate(std::span<const double> in) const;

private:
    Shading() = default;
    int type_ = 0;
    CosObject cos_;
    std::shared_ptr<const ColourSpace> colour_space_;
    std::vector<double> coords_;
    std::vector<double> domain_;
    std::array<bool, 2> extend_{false, false};
    FixedMatrix matrix_;
    std::optional<FixedRect> bbox_;
    std::vector<double> background_;
    std::vector<std::shared_ptr<const PdfFunction>> functions_;
};

class Pattern {
public:
    // nullptr when the object is not a pattern (PatternType 1 or 2).
    static std::shared_ptr<const Pattern> FromCos(const CosObject& object,
                                                  const CosObject& colour_space_dict = {});

    int type() const { return type_; }  // 1 tiling, 2 shading
    const CosObject& cos() const { return cos_; }
    // /Matrix: pattern space to the default space of the page or form that
    // uses it (identity when missing or unreadable).
    const FixedMatrix& matrix() const { return matrix_; }
    // Shading patterns: the shading (null when unreadable).
    const std::shared_ptr<const Shading>& shading() const { return shading_; }
    // Shading patterns: their /ExtGState (null when none).
    const CosObject& extGState() const { return ext_gstate_; }
    // Tiling patterns: PaintType (1 coloured, 2 uncoloured), TilingType,
    // BBox, XStep, YStep; the pattern stream itself is cos().
    int paintType() const { return paint_type_; }
    int tilingType() const { return tiling_type_; }
    FixedRect bbox() const { return bbox_; }
    double xStep() const { return x_step_; }
    double yStep() const { return y_step_; }

private:
    Pattern() = default;
    int type_ = 0;
    CosObject cos_;
    FixedMatrix matrix_;
    std::shared_ptr<const Shading> shading_;
    CosObject ext_gstate_;
    int paint_type_ = 1;
    int tiling_type_ = 1;
    FixedRect bbox_;
    double x_step_ = 0;
    double y_step_ = 0;
};

// A six-number array as a matrix; nullopt when it is not one.
std::optional<FixedMatrix> MatrixFromCos(const CosObject& array);
// A four-number array as a normalised rectangle; nullopt when it is not one.
std::optional<FixedRect> RectFromCos(const CosObject& array);

}  // namespace orvel::pdf
