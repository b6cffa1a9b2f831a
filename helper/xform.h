// A GDI transform (XFORM): a point (x, y) maps to
// (x·m11 + y·m21 + dx, x·m12 + y·m22 + dy).
#pragma once

namespace orvel::helper {

struct XForm {
    float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
    bool operator==(const XForm&) const = default;
};
XForm Multiply(const XForm& first, const XForm& then);  // `first` applied first

struct PointD {
    double x = 0, y = 0;
};
inline PointD TransformPoint(PointD p, const XForm& m) {
    return {p.x * m.m11 + p.y * m.m21 + m.dx, p.x * m.m12 + p.y * m.m22 + m.dy};
}

}  // namespace orvel::helper
