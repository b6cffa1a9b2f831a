// Mesh shadings (types 4 to 7) as cairo mesh patterns: free-form and
// lattice triangles, Coons and tensor-product patches, read from their
// bit-packed data.
#include <algorithm>
#include <cmath>

#include "platform/pdf/error.h"
#include "platform/pdf/render/render_painters.h"
#include "platform/pdf/stream.h"

namespace orvel::pdf::render {

namespace {

// Reads the bit-packed vertex data of mesh shadings.
class BitReader {
public:
    explicit BitReader(const std::vector<std::uint8_t>& data) : data_(data) {}
    // Reads `bits` bits most significant first, up to 32. When data runs out partway, it returns
    // false with the position already moved.
    bool Read(int bits, std::uint32_t* out) {
        std::uint64_t v = 0;
        for (int i = 0; i < bits; ++i) {
            if (byte_ >= data_.size())
                return false;
            v = (v << 1) | ((data_[byte_] >> (7 - bit_)) & 1u);
            if (++bit_ == 8) {
                bit_ = 0;
                ++byte_;
            }
        }
        *out = static_cast<std::uint32_t>(v);
        return true;
    }
    // Each vertex or patch record starts on a byte boundary, so the bits left in a partly read
    // byte are skipped.
    void Align() {
        if (bit_ != 0) {
            bit_ = 0;
            ++byte_;
        }
    }
    bool AtEnd() const { return byte_ >= data_.size(); }

private:
    const std::vector<std::uint8_t>& data_;
    std::size_t byte_ = 0;
    int bit_ = 0;
};

struct MeshVertex {
    double x = 0, y = 0;
    Rgb colour;
};

}  // namespace

PatternRef PatternPainter::Mesh(const Shading& shading, const cairo_matrix_t& to_device) {
    const CosObject& cos = shading.cos();
    // Only a stream carries mesh data; any other shading object gives an empty pattern.
    if (!cos.isStream())
        return {};
    const CosObject dict = cos.streamDict();
    std::vector<std::uint8_t> data;
    try {
        data = DecodeStream(cos);
    } catch (const Error&) {
        // Undecodable data counts as a failed element rather than failing the page.
        ++s_.report->failed_elements;
        return {};
    }
    const int type = shading.type();
    const int bpcoord = dict.get("BitsPerCoordinate").intValueClamped(0);
    const int bpcomp = dict.get("BitsPerComponent").intValueClamped(0);
    // Lattice meshes (type 5) carry no flag, so their default is 0 bits; the other types default
    // to 8.
    const int bpflag = dict.get("BitsPerFlag").intValueClamped(type == 5 ? 0 : 8);
    const int per_row = dict.get("VerticesPerRow").intValueClamped(0);
    auto valid_bits = [](int b, bool coord) {
        return b == 1 || b == 2 || b == 4 || b == 8 || b == 12 || b == 16 || (coord && (b == 24 || b == 32));
    };
    if (!valid_bits(bpcoord, true) || !valid_bits(bpcomp, false) || bpflag < 0 || bpflag > 8 ||
        (type == 5 && per_row < 2))
        return {};
    const bool function = !shading.functions().empty();
    const ColourSpace& space = *shading.colourSpace();
    // With a function, each vertex holds one parametric value instead of one value per colour
    // component.
    const int ncomp = function ? 1 : space.components();
    std::vector<double> decode;
    for (const CosObject& v : dict.get("Decode").elements())
        decode.push_back(v.numberValue(0));
    // Decode needs the x and y ranges plus one range per component. RGB without a function needs 4
    // + 2 * 3 = 10 numbers.
    if (decode.size() < static_cast<std::size_t>(4 + 2 * ncomp))
        return {};

    BitReader bits(data);
    auto number = [&](int nbits, double lo, double hi, double* out) {
        std::uint32_t v = 0;
        if (!bits.Read(nbits, &v))
            return false;
        // Maps 0..2^n-1 linearly onto lo..hi. With 8 bits, v = 255 gives hi and v = 0 gives lo.
        const double max = std::ldexp(1.0, nbits) - 1;
        *out = lo + v * (hi - lo) / max;
        return true;
    };
    auto point = [&](double* x, double* y) {
        return number(bpcoord, decode[0], decode[1], x) && number(bpcoord, decode[2], decode[3], y);
    };
    auto colour = [&](Rgb* rgb) {
        double c[ColourSpace::kMaxComponents] = {};
        for (int i = 0; i < ncomp; ++i) {
            if (!number(bpcomp, decode[4 + 2 * i], decode[5 + 2 * i], &c[i]))
                return false;
        }
        *rgb = function ? s_.colours->ToRgb(space, shading.Evaluate({c, 1}))
                        : s_.colours->ToRgb(space, {c, static_cast<std::size_t>(ncomp)});
        return true;
    };

    PatternRef p(cairo_pattern_create_mesh());
    std::size_t patches = 0;
    auto budget = [&]() {
        // One unit is a triangle or patch; lattice meshes charge one unit per pair of triangles.
        if (++patches > s_.options->max_mesh_patches) {
            ++s_.report->skipped_oversized;
            return false;
        }
        return true;
    };
    // cairo divides a patch until its pieces are pixel-sized, whatever part
    // of it is visible: patches far larger than the bitmap would take
    // forever, so they are left out.
    const double reach = 4.0 * std::max(s_.device_width, s_.device_height) + 1024;
    auto fits = [&](const double* xs, const double* ys, int n) {
        double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
        for (int i = 0; i < n; ++i) {
            double x = xs[i], y = ys[i];
            cairo_matrix_transform_point(&to_device, &x, &y);
            lx = std::min(lx, x), hx = std::max(hx, x);
            ly = std::min(ly, y), hy = std::max(hy, y);
        }
        if (hx - lx <= reach && hy - ly <= reach && std::fabs(lx) <= 2 * reach &&
            std::fabs(ly) <= 2 * reach)
            return true;
        ++s_.report->skipped_oversized;
        return false;
    };
    auto triangle = [&](const MeshVertex& a, const MeshVertex& b, const MeshVertex& c) {
        const double xs[3] = {a.x, b.x, c.x}, ys[3] = {a.y, b.y, c.y};
        if (!fits(xs, ys, 3))
            return;
        cairo_pattern_t* m = p.get();
        cairo_mesh_pattern_begin_patch(m);
        cairo_mesh_pattern_move_to(m, a.x, a.y);
        cairo_mesh_pattern_line_to(m, b.x, b.y);
        cairo_mesh_pattern_line_to(m, c.x, c.y);
        // Three sides make the patch; cairo closes it back to the start, and that fourth corner
        // takes a's colour.
        const MeshVertex* v[4] = {&a, &b, &c, &a};
        for (int i = 0; i < 4; ++i)
            cairo_mesh_pattern_set_corner_color_rgb(m, i, v[i]->colour.r, v[i]->colour.g,
                                                    v[i]->colour.b);
        cairo_mesh_pattern_end_patch(m);
    };
    auto vertex = [&](MeshVertex* v, std::uint32_t* flag) {
        // The flag is read only when flags have bits; the coordinates and colour follow, then the
        // reader aligns to the next byte.
        if (bpflag > 0 && !bits.Read(bpflag, flag))
            return false;
        const bool ok = point(&v->x, &v->y) && colour(&v->colour);
        bits.Align();
        return ok;
    };

    if (type == 4) {
        MeshVertex a, b, c;
        int have = 0;
        while (!bits.AtEnd()) {
            MeshVertex v;
            std::uint32_t flag = 0;
            if (!vertex(&v, &flag))
                break;
            // The first three vertices of a strip always fill a, b and c, whatever their flags.
            if (have < 3) {
                (have == 0 ? a : have == 1 ? b : c) = v;
                if (++have < 3)
                    continue;
            } else if (flag == 0) {
                // After flag 0 the next two vertices fill b and c, through the branch above.
                a = v;  // a new triangle starts
                have = 1;
                continue;
            } else if (flag == 1) {
                // Flag 1 shares the edge b–c: the new triangle is (b, c, v).
                a = b, b = c, c = v;
            } else {
                // Any other flag shares the edge a–c: the new triangle is (a, c, v).
                b = c, c = v;
            }
            if (!budget())
                break;
            triangle(a, b, c);
        }
    } else if (type == 5) {
        std::vector<MeshVertex> previous, row;
        bool done = false;
        while (!done && !bits.AtEnd()) {
            row.clear();
            for (int i = 0; i < per_row; ++i) {
                MeshVertex v;
                std::uint32_t flag = 0;
                if (!vertex(&v, &flag)) {
                    done = true;
                    break;
                }
                row.push_back(v);
            }
            // An incomplete row ends the mesh; its vertices are dropped.
            if (row.size() != static_cast<std::size_t>(per_row))
                break;
            if (!previous.empty()) {
                // Two rows of per_row vertices form per_row - 1 quads, and each quad is split into
                // two triangles.
                for (int i = 0; i + 1 < per_row && !done; ++i) {
                    if (!budget()) {
                        done = true;
                        break;
                    }
                    triangle(previous[i], previous[i + 1], row[i]);
                    triangle(previous[i + 1], row[i + 1], row[i]);
                }
            }
            // The row becomes `previous`; the old previous is cleared at the top of the next pass.
            previous.swap(row);
        }
    } else {
        // Coons (6) and tensor-product (7) patches: 12 boundary points in
        // order round the patch, colours at points 0, 3, 6, 9; tensor
        // patches add the four inner points, each by its corner.
        const bool tensor = type == 7;
        double px[12] = {}, py[12] = {};
        Rgb corner[4];
        bool have_previous = false;
        while (!bits.AtEnd()) {
            std::uint32_t flag = 0;
            if (!bits.Read(bpflag, &flag))
                break;
            // A flag above 3, or an edge flag on the first patch with nothing to share, ends the
            // mesh.
            if (flag > 3 || (flag != 0 && !have_previous))
                break;
            int first = 0;
            if (flag != 0) {
                // The shared edge of the previous patch becomes the first.
                const int from = 3 * static_cast<int>(flag);
                double ex[4], ey[4];
                for (int i = 0; i < 4; ++i) {
                    ex[i] = px[(from + i) % 12];
                    ey[i] = py[(from + i) % 12];
                }
                const Rgb c0 = corner[flag], c1 = corner[(flag + 1) % 4];
                for (int i = 0; i < 4; ++i)
                    px[i] = ex[i], py[i] = ey[i];
                corner[0] = c0, corner[1] = c1;
                // Points 0..3 are already set, so only points 4..11 are read from the data.
                first = 4;
            }
            bool ok = true;
            for (int i = first; i < 12 && ok; ++i)
                ok = point(&px[i], &py[i]);
            double ix[4] = {}, iy[4] = {};
            for (int i = 0; i < 4 && ok && tensor; ++i)
                ok = point(&ix[i], &iy[i]);
            // A shared patch already has corners 0 and 1 and reads only the colours of corners 2
            // and 3.
            for (int i = flag == 0 ? 0 : 2; i < 4 && ok; ++i)
                ok = colour(&corner[i]);
            bits.Align();
            // The budget is charged before the size check, so patches skipped as too large still
            // count.
            if (!ok || !budget())
                break;
            // A patch skipped by fits still sets the points and corners the next patch may share
            // an edge with.
            have_previous = true;
            if (!fits(px, py, 12) || (tensor && !fits(ix, iy, 4)))
                continue;
            cairo_pattern_t* m = p.get();
            cairo_mesh_pattern_begin_patch(m);
            cairo_mesh_pattern_move_to(m, px[0], py[0]);
            for (int side = 0; side < 4; ++side) {
                // Each side curves through points 3s+1 and 3s+2 to 3s+3; the last side ends at
                // point 0 and closes the patch.
                const int a = side * 3 + 1, b = side * 3 + 2, c = (side * 3 + 3) % 12;
                cairo_mesh_pattern_curve_to(m, px[a], py[a], px[b], py[b], px[c], py[c]);
            }
            if (tensor) {
                for (int i = 0; i < 4; ++i)
                    cairo_mesh_pattern_set_control_point(m, i, ix[i], iy[i]);
            }
            for (int i = 0; i < 4; ++i)
                cairo_mesh_pattern_set_corner_color_rgb(m, i, corner[i].r, corner[i].g,
                                                        corner[i].b);
            cairo_mesh_pattern_end_patch(m);
        }
    }
    unsigned int count = 0;
    // When no triangle or patch was added (bad data, or all too large), an empty reference is
    // returned instead of an empty mesh.
    if (cairo_mesh_pattern_get_patch_count(p.get(), &count) != CAIRO_STATUS_SUCCESS || count == 0)
        return {};
    return p;
}

}  // namespace orvel::pdf::render
