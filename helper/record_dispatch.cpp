/*
 * Routes one EMF record to its handler. Pending image bands are flushed first, then the drawing
 * handlers get the record, then a short silent-ignore list and the text handlers. Whatever remains
 * must have a size in MinimumSize: a zero there marks the record unsupported, and a record shorter
 * than that size is skipped. Records that pass the check either change the current DC state, go
 * through the context's stack and object calls, or add a new object to its table.
 */
#include "helper/record_dispatch.h"

#include <cstring>

#include "helper/draw_bitmaps.h"
#include "helper/draw_records.h"
#include "helper/emf_record_types.h"
#include "helper/helper_log.h"
#include "helper/text_output.h"

namespace orvel::helper {
namespace {

// The LOGFONTW is copied byte for byte into FontWords::logFont, whose array has this same size.
constexpr size_t kLogFontBytes = 92;

void LogUnsupported(const EmfRecord& r, int index) {
    if (r.type() > 122)
        WriteHelperLog("EMF unsupported(%04d): %u (s=%zu)\n", index, r.type(), r.size());
    else
        WriteHelperLog("EMF unsupported(%04d): %s (s=%zu)\n", index,
                       std::string(EmfRecordName(r.type())).c_str(), r.size());
}

// The frame is in 0.01 mm and the device size in pixels, so the scale is points per pixel. For a
// frame right of 21000 (210 mm) and cx 2480: 210 / 25.4 * 72 = 595.28 points, and 595.28 / 2480
// gives about 0.24.
void OnHeader(EMFPlaybackContext& ctx, const EmfRecord& r) {
    const int32_t frameRight = *r.I32(32), frameBottom = *r.I32(36);
    const int32_t cx = *r.I32(72), cy = *r.I32(76);
    // A zero or negative device size would divide by zero or flip the page, so the scale already
    // set is kept.
    if (cx > 0 && cy > 0) {
        ctx.SetPageScale(frameRight * 0.01 / 25.4 * 72 / cx, frameBottom * 0.01 / 25.4 * 72 / cy);
    }
    ctx.SetHeaderCopy(r.bytes());
}

// Mode 1 resets to identity, mode 2 puts x first in the product, mode 3 puts it last and mode 4
// replaces the transform. Any other mode returns false and leaves the transform as it was.
bool OnModifyWorldTransform(EMFDCState& s, const XForm& x, uint32_t mode) {
    switch (mode) {
    case 1: s.worldTransform = XForm{}; return true;
    case 2: s.worldTransform = Multiply(x, s.worldTransform); return true;
    case 3: s.worldTransform = Multiply(s.worldTransform, x); return true;
    case 4: s.worldTransform = x; return true;
    default: return false;
    }
}

// The bytes a played record must hold (head included); 0 for types without a handler here.
size_t MinimumSize(uint32_t type) {
    // Each size counts the 8-byte head. For example 12 is the head plus one 32-bit parameter, and
    // 36 is the head, a 24-byte XFORM and the 4-byte mode.
    switch (type) {
    case emr::kHeader: return 80;  // through szlDevice
    case emr::kEof: case emr::kSaveDc: return 8;
    case emr::kSetBkMode: case emr::kSetPolyFillMode: case emr::kSetRop2:
    case emr::kSetStretchBltMode:
    case emr::kSetTextAlign: case emr::kSetTextColor: case emr::kSetBkColor: case emr::kRestoreDc:
    case emr::kSelectObject: case emr::kDeleteObject: case emr::kSetArcDirection:
    case emr::kSetMiterLimit:
    case emr::kSetIcmMode: return 12;
    case emr::kSetBrushOrgEx: return 16;
    case emr::kCreateBrushIndirect: return 24;
    // ihPen, style and the LOGPEN width's x and y come before the colour at 24, so the record
    // needs 28 bytes.
    case emr::kCreatePen: return 28;
    case emr::kSetWorldTransform: return 32;
    case emr::kModifyWorldTransform: return 36;
    case emr::kExtCreateFontIndirectW: return 12 + kLogFontBytes;
    case emr::kExtCreatePen: return 52;  // through the EXTLOGPEN's style-entry count
    default: return 0;
    }
}

GdiObjectRecord NewObject(uint32_t handle, GdiKind kind) {
    GdiObjectRecord o;
    o.handle = handle;
    o.kind = kind;
    return o;
}

XForm ReadXForm(const EmfRecord& r, size_t at) {
    return {*r.F32(at), *r.F32(at + 4), *r.F32(at + 8), *r.F32(at + 12), *r.F32(at + 16),
            *r.F32(at + 20)};
}

}  // namespace

RecordOutcome DispatchRecord(EMFPlaybackContext& ctx, const EmfRecord& r, int index) {
    const uint32_t type = r.type();
    // Drawing records: pending image bands are drawn before any record that is no raster
    // record; then the paths, painting, clipping, curves and bitmaps get their handlers.
    FlushImageBands(ctx, type);
    // A drawing handler that returns an outcome has taken the record, so nothing below runs for
    // it.
    if (auto outcome = DispatchDrawingRecord(ctx, r, index))
        return *outcome;
    if (type == emr::kExtTextOutA || type == emr::kCreateColorSpace)
        return RecordOutcome::Ignored;
    // Text records (text_output.h); each checks its own length.
    if (IsTextRecord(type))
        return PlayTextRecord(ctx, r, index);
    // The length check comes after the text dispatch because each text handler checks its own
    // variable-length layout.
    const size_t minimum = MinimumSize(type);
    if (minimum == 0) {
        // Drawing, text and bitmap records get their handlers separately; until then they
        // are logged like every record without a handler and the page stays valid.
        LogUnsupported(r, index);
        return RecordOutcome::Unsupported;
    }
    // Once this check passes, every fixed-offset read in the switch below lies inside the record,
    // so the optional reads can be dereferenced.
    if (!r.Has(0, minimum)) {
        WriteHelperLog("EMF record(%04d): %s of %zu bytes is shorter than its %zu bytes of "
                       "parameters; skipped.\n",
                       index, std::string(EmfRecordName(type)).c_str(), r.size(), minimum);
        return RecordOutcome::TooShort;
    }
    // s points into the state stack, so it must not be used after SaveDC or RestoreDC, which can
    // change that stack.
    EMFDCState& s = ctx.state();
    switch (type) {
    case emr::kHeader: OnHeader(ctx, r); break;
    case emr::kEof: break;
    // These setters store the raw values unchecked; the records that use them interpret them.
    case emr::kSetBrushOrgEx: s.brushOrg = {*r.I32(8), *r.I32(12)}; break;
    case emr::kSetBkMode: s.backgroundMode = *r.I32(8); break;
    case emr::kSetPolyFillMode: s.polyFillMode = *r.I32(8); break;
    case emr::kSetRop2: s.rop2 = *r.I32(8); break;
    case emr::kSetStretchBltMode: s.stretchBltMode = *r.I32(8); break;
    case emr::kSetTextAlign: s.textAlign = *r.U32(8); break;
    case emr::kSetTextColor: s.textColor = *r.U32(8); break;
    case emr::kSetBkColor: s.backgroundColor = *r.U32(8); break;
    case emr::kSetIcmMode: s.icmMode = *r.I32(8); break;
    case emr::kSetArcDirection: s.arcDirection = *r.I32(8); break;
    case emr::kSetMiterLimit: s.miterLimit = *r.F32(8); break;
    case emr::kSaveDc: ctx.SaveDC(); break;
    case emr::kRestoreDc: ctx.RestoreDC(*r.I32(8)); break;
    case emr::kSetWorldTransform: s.worldTransform = ReadXForm(r, 8); break;
    case emr::kModifyWorldTransform: OnModifyWorldTransform(s, ReadXForm(r, 8), *r.U32(32)); break;
    // Selection and deletion go through the context, which resolves handles against its object
    // table.
    case emr::kSelectObject: ctx.SelectObject(*r.U32(8)); break;
    case emr::kDeleteObject: ctx.DeleteObject(*r.U32(8)); break;
    case emr::kCreatePen: {
        GdiObjectRecord o = NewObject(*r.U32(8), GdiKind::Pen);
        o.pen.style = *r.U32(12);
        // Only the x part of the LOGPEN width is read; the y part at 20 is skipped.
        o.pen.width = *r.I32(16);
        o.pen.color = *r.U32(24);
        ctx.AddObject(std::move(o));
        break;
    }
    case emr::kExtCreatePen: {
        // ihPen, offBmi, cbBmi, offBits, cbBits, then EXTLOGPEN: style, width, brush style,
        // colour, hatch, entry count, entries. The count is not trusted: only the first
        // entry is read, and only when the record holds it.
        GdiObjectRecord o = NewObject(*r.U32(8), GdiKind::ExtPen);
        o.pen.style = *r.U32(28);
        o.pen.width = *r.I32(32);
        o.pen.brushStyle = *r.I32(36);
        o.pen.color = *r.U32(40);
        o.pen.hatch = *r.I32(44);
        o.pen.styleCount = *r.I32(48);
        if (o.pen.styleCount > 0)
            o.pen.firstStyleEntry = r.U32(52).value_or(0);
        ctx.AddObject(std::move(o));
        break;
    }
    case emr::kCreateBrushIndirect: {
        GdiObjectRecord o = NewObject(*r.U32(8), GdiKind::Brush);
        o.brush.style = *r.I32(12);
        o.brush.color = *r.U32(16);
        o.brush.hatch = *r.U32(20);
        ctx.AddObject(std::move(o));
        break;
    }
    case emr::kExtCreateFontIndirectW: {
        GdiObjectRecord o = NewObject(*r.U32(8), GdiKind::Font);
        o.font.present = true;
        // Reading 92 bytes from offset 12 ends exactly at the 104-byte minimum. Height and width
        // are the LOGFONTW's first two fields, which are also kept inside logFont.
        std::memcpy(o.font.logFont.data(), r.bytes().data() + 12, kLogFontBytes);
        o.font.height = *r.I32(12);
        o.font.width = *r.I32(16);
        ctx.AddObject(std::move(o));
        break;
    }
    }
    // Every type in the switch counts as played, including EMR_EOF, which changes nothing.
    return RecordOutcome::Played;
}

}  // namespace orvel::helper
