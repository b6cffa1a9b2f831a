#include "helper/record_dispatch.h"

#include <cstring>

#include "helper/draw_bitmaps.h"
#include "helper/draw_records.h"
#include "helper/helper_log.h"
#include "helper/text_output.h"

namespace orvel::helper {
namespace {

// Record types (decimal, as the EMF format numbers them).
enum : uint32_t {
    kHeader = 1, kSetBrushOrgEx = 13, kEof = 14, kSetBkMode = 18, kSetPolyFillMode = 19,
    kSetRop2 = 20, kSetStretchBltMode = 21, kSetTextAlign = 22, kSetTextColor = 24,
    kSetBkColor = 25, kSaveDc = 33, kRestoreDc = 34, kSetWorldTransform = 35,
    kModifyWorldTransform = 36, kSelectObject = 37, kCreatePen = 38,
    kCreateBrushIndirect = 39, kDeleteObject = 40, kSetArcDirection = 57,
    kSetMiterLimit = 58, kExtCreateFontIndirectW = 82, kExtTextOutA = 83,
    kExtTextOutW = 84, kExtCreatePen = 95, kSetIcmMode = 98, kCreateColorSpace = 99,
};

constexpr size_t kLogFontBytes = 92;

void LogUnsupported(const EmfRecord& r, int index) {
    if (r.type() > 122)
        WriteHelperLog("EMF unsupported(%04d): %u (s=%zu)\n", index, r.type(), r.size());
    else
        WriteHelperLog("EMF unsupported(%04d): %s (s=%zu)\n", index,
                       std::string(EmfRecordName(r.type())).c_str(), r.size());
}

void OnHeader(EMFPlaybackContext& ctx, const EmfRecord& r) {
    const int32_t frameRight = *r.I32(32), frameBottom = *r.I32(36);
    const int32_t cx = *r.I32(72), cy = *r.I32(76);
    if (cx > 0 && cy > 0) {
        ctx.SetPageScale(frameRight * 0.01 / 25.4 * 72 / cx, frameBottom * 0.01 / 25.4 * 72 / cy);
    }
    ctx.SetHeaderCopy(r.bytes());
}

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
    switch (type) {
    case kHeader: return 80;  // through szlDevice
    case kEof: case kSaveDc: return 8;
    case kSetBkMode: case kSetPolyFillMode: case kSetRop2: case kSetStretchBltMode:
    case kSetTextAlign: case kSetTextColor: case kSetBkColor: case kRestoreDc:
    case kSelectObject: case kDeleteObject: case kSetArcDirection: case kSetMiterLimit:
    case kSetIcmMode: return 12;
    case kSetBrushOrgEx: return 16;
    case kCreateBrushIndirect: return 24;
    case kCreatePen: return 28;
    case kSetWorldTransform: return 32;
    case kModifyWorldTransform: return 36;
    case kExtCreateFontIndirectW: return 12 + kLogFontBytes;
    case kExtCreatePen: return 52;  // through the EXTLOGPEN's style-entry count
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
    if (auto outcome = DispatchDrawingRecord(ctx, r, index))
        return *outcome;
    if (type == kExtTextOutA || type == kCreateColorSpace)
        return RecordOutcome::Ignored;
    // Text records (text_output.h); each checks its own length.
    if (IsTextRecord(type))
        return PlayTextRecord(ctx, r, index);
    const size_t minimum = MinimumSize(type);
    if (minimum == 0) {
        // Drawing, text and bitmap records get their handlers separately; until then they
        // are logged like every record without a handler and the page stays valid.
        LogUnsupported(r, index);
        return RecordOutcome::Unsupported;
    }
    if (!r.Has(0, minimum)) {
        WriteHelperLog("EMF record(%04d): %s of %zu bytes is shorter than its %zu bytes of "
                       "parameters; skipped.\n",
                       index, std::string(EmfRecordName(type)).c_str(), r.size(), minimum);
        return RecordOutcome::TooShort;
    }
    EMFDCState& s = ctx.state();
    switch (type) {
    case kHeader: OnHeader(ctx, r); break;
    case kEof: break;
    case kSetBrushOrgEx: s.brushOrg = {*r.I32(8), *r.I32(12)}; break;
    case kSetBkMode: s.backgroundMode = *r.I32(8); break;
    case kSetPolyFillMode: s.polyFillMode = *r.I32(8); break;
    case kSetRop2: s.rop2 = *r.I32(8); break;
    case kSetStretchBltMode: s.stretchBltMode = *r.I32(8); break;
    case kSetTextAlign: s.textAlign = *r.U32(8); break;
    case kSetTextColor: s.textColor = *r.U32(8); break;
    case kSetBkColor: s.backgroundColor = *r.U32(8); break;
    case kSetIcmMode: s.icmMode = *r.I32(8); break;
    case kSetArcDirection: s.arcDirection = *r.I32(8); break;
    case kSetMiterLimit: s.miterLimit = *r.F32(8); break;
    case kSaveDc: ctx.SaveDC(); break;
    case kRestoreDc: ctx.RestoreDC(*r.I32(8)); break;
    case kSetWorldTransform: s.worldTransform = ReadXForm(r, 8); break;
    case kModifyWorldTransform: OnModifyWorldTransform(s, ReadXForm(r, 8), *r.U32(32)); break;
    case kSelectObject: ctx.SelectObject(*r.U32(8)); break;
    case kDeleteObject: ctx.DeleteObject(*r.U32(8)); break;
    case kCreatePen: {
        GdiObjectRecord o = NewObject(*r.U32(8), GdiKind::Pen);
        o.pen.style = *r.U32(12);
        o.pen.width = *r.I32(16);
        o.pen.color = *r.U32(24);
        ctx.AddObject(std::move(o));
        break;
    }
    case kExtCreatePen: {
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
    case kCreateBrushIndirect: {
        GdiObjectRecord o = NewObject(*r.U32(8), GdiKind::Brush);
        o.brush.style = *r.I32(12);
        o.brush.color = *r.U32(16);
        o.brush.hatch = *r.U32(20);
        ctx.AddObject(std::move(o));
        break;
    }
    case kExtCreateFontIndirectW: {
        GdiObjectRecord o = NewObject(*r.U32(8), GdiKind::Font);
        o.font.present = true;
        std::memcpy(o.font.logFont.data(), r.bytes().data() + 12, kLogFontBytes);
        o.font.height = *r.I32(12);
        o.font.width = *r.I32(16);
        ctx.AddObject(std::move(o));
        break;
    }
    }
    return RecordOutcome::Played;
}

}  // namespace orvel::helper
