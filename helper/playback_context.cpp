/*
 * Keeps the state of one PDF conversion: the document and its font table, the current page and its
 * content stream, a stack of device-context states, the GDI objects the records create, and the
 * matrix from device units to page points. BeginDocument comes first. Each page runs BeginPage,
 * the record handlers, then EndPage, which writes the content and forgets the objects.
 * SaveDocument writes the file. CloseDocument, which the destructor also runs, releases
 * everything.
 */
#include "helper/playback_context.h"

#include <algorithm>
#include <cstring>

#include "core/link_table.h"
#include "core/print_pdf_output.h"
#include "core/print_pdf_writer.h"
#include "helper/font_table.h"
#include "helper/helper_log.h"
#include "platform/pdf/document_writer.h"
#include "platform/pdf/error.h"
#include "platform/pdf/page_edit.h"

namespace orvel::helper {
namespace {

// The stock font a device context starts with (SYSTEM_FONT).
constexpr uint32_t kSystemFont = 13;

void StoreI32(uint8_t* at, int32_t v) { std::memcpy(at, &v, 4); }

// The LOGFONTW of a stock font as GDI defines it; not present for other indexes.
FontWords StockFontWords(uint32_t index) {
    struct Stock {
        const char16_t* face;
        int32_t height, width, weight;
        uint8_t charSet, outPrecision, pitchAndFamily;
    };
    Stock f;
    switch (index) {
    case 10: f = {u"Terminal", 12, 8, 400, 255, 1, 0x31}; break;       // OEM_FIXED_FONT
    case 11: f = {u"Courier", 12, 9, 400, 0, 0, 0x01}; break;          // ANSI_FIXED_FONT
    case 12: f = {u"MS Sans Serif", 12, 9, 400, 0, 0, 0x02}; break;    // ANSI_VAR_FONT
    case 13: case 14: case 17: f = {u"System", 16, 7, 700, 0, 1, 0x22}; break;
    case 16: f = {u"Fixedsys", 15, 8, 400, 0, 1, 0x31}; break;         // SYSTEM_FIXED_FONT
    default: return {};
    }
    FontWords words;
    words.present = true;
    words.height = f.height;
    words.width = f.width;
    // Fields go at the LOGFONTW byte offsets: height at 0, width at 4, weight at 16, the precision
    // and family bytes at 23 to 27, and the UTF-16 face name from 28, at most 31 characters.
    uint8_t* b = words.logFont.data();
    StoreI32(b, f.height);
    StoreI32(b + 4, f.width);
    StoreI32(b + 16, f.weight);
    b[23] = f.charSet;
    b[24] = f.outPrecision;
    b[25] = 2;  // clip precision
    b[26] = 2;  // quality
    b[27] = f.pitchAndFamily;
    for (size_t i = 0; f.face[i] != 0 && i < 31; ++i) {
        const uint16_t c = f.face[i];
        std::memcpy(b + 28 + 2 * i, &c, 2);
    }
    return words;
}

// Every page starts from a state holding the system stock font.
EMFDCState InitialState() {
    EMFDCState s;
    s.font = StockFontWords(kSystemFont);
    return s;
}

}  // namespace

// Row-vector product: a point is mapped by a and then by b. Example: a translating by dx 10 and b
// scaling by 2 give dx = 10 x 2 = 20.
XForm Multiply(const XForm& a, const XForm& b) {
    return {a.m11 * b.m11 + a.m12 * b.m21,         a.m11 * b.m12 + a.m12 * b.m22,
            a.m21 * b.m11 + a.m22 * b.m21,         a.m21 * b.m12 + a.m22 * b.m22,
            a.dx * b.m11 + a.dy * b.m21 + b.dx,    a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

EMFPlaybackContext::EMFPlaybackContext() : links_(std::make_unique<LinkTable>()) {}

EMFPlaybackContext::~EMFPlaybackContext() { CloseDocument(); }

bool EMFPlaybackContext::BeginDocument() {
    try {
        document_ = pdf::Document::New("printed document");
        fonts_ = std::make_unique<FontTable>(*document_);
    } catch (const std::exception& e) {
        WriteHelperLog("Exception (%s) raised\n  while creating the document.\n", e.what());
        document_.reset();
    }
    return document_ != nullptr;
}

int EMFPlaybackContext::pageCount() const { return document_ ? document_->pageCount() : 0; }

bool EMFPlaybackContext::BeginPage(int32_t width, int32_t height) {
    // The state is reset before the document check, so a refused page still leaves a fresh state.
    states_.assign(1, InitialState());
    drawing_ = DrawingState{};
    // The height arrives in 16.16 units, so dividing by 65536 gives points; y is flipped. Example:
    // height 792 x 65536 gives dy 792, and device y 10 maps to page y 782.
    pageMatrix_ = {1, 0, 0, -1, 0, static_cast<float>(height / 65536.0)};
    // These hold the matrix scale times 65536, the step from page points to 16.16 units.
    scaleX_ = scaleY_ = 65536.0;
    if (!document_)
        return false;
    try {
        page_ = pdf::CreatePage(*document_, document_->pageCount() - 1,
                                pdf::FixedRect{0, height, width, 0}, 0);
        content_ = std::make_unique<pdf::ContentWriter>(*document_);
    } catch (const std::exception& e) {
        WriteHelperLog("Exception (%s) raised\n  while creating page %d; halting.\n", e.what(),
                       pageCount() + 1);
        // Once the document is gone, every later BeginPage returns false.
        CloseDocument();
        return false;
    }
    return true;
}

void EMFPlaybackContext::EndPage() {
    // Object handles and the header copy last one page: a handle from an earlier page finds
    // nothing here.
    headerCopy_.fill(0);
    objects_.clear();
    if (content_ && page_) {
        try {
            // An empty page gets no content stream; a failed write is logged and the page is still
            // cleared.
            if (!content_->empty())
                content_->writeToPage(*page_);
        } catch (const std::exception& e) {
            WriteHelperLog("Exception (%s) raised\n  while processing document; halting.\n",
                           e.what());
        }
    }
    ClearPage();
}

void EMFPlaybackContext::ClearPage() {
    drawing_ = DrawingState{};
    content_.reset();
    page_.reset();
    states_.clear();
}

bool EMFPlaybackContext::SaveDocument(const std::string& path, const PrintPdfSettings& profile,
                                      const std::string& creatorName) {
    states_.clear();
    if (!document_)
        return false;
    try {
        // Fonts are finished after the profile is applied and before the write; an empty name
        // leaves Creator unset.
        const pdf::SaveOptions options =
            ApplyPrintPdfProfile(*document_, MakePrintPdfOutputOptions(profile));
        if (fonts_)
            fonts_->Finish();
        if (!creatorName.empty())
            pdf::SetInfoText(*document_, "Creator", creatorName);
        pdf::SaveDocument(*document_, path, options);
    } catch (const std::exception& e) {
        WriteHelperLog("Exception (%s) raised\n  while saving %s.\n", e.what(), path.c_str());
        return false;
    }
    return true;
}

void EMFPlaybackContext::CloseDocument() {
    headerCopy_.fill(0);
    objects_.clear();
    ClearPage();
    links_->ForgetPages();
    fonts_.reset();
    document_.reset();
}

EMFDCState& EMFPlaybackContext::state() {
    // Creates a default state when the stack is empty, as after ClearPage or SaveDocument, so
    // handlers always have a state to change.
    if (states_.empty())
        states_.emplace_back();
    return states_.back();
}

void EMFPlaybackContext::SaveDC() { states_.push_back(state()); }

void EMFPlaybackContext::RestoreDC(int32_t relative) {
    // Only negative values pop, and -1 drops the top state. Example: three states and -5 give n =
    // 3; the stack empties and one default state takes its place.
    if (relative >= 0)
        return;
    // -int64 so that INT32_MIN does not overflow; never more than the stack holds.
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(-int64_t{relative}), states_.size());
    states_.resize(states_.size() - n);
    if (states_.empty())
        states_.emplace_back();
}

void EMFPlaybackContext::SetPageScale(double sx, double sy) {
    // Only the scale terms change: the y flip is kept by negating sy, and the translation stays as
    // BeginPage set it.
    pageMatrix_[0] = static_cast<float>(sx);
    pageMatrix_[1] = 0;
    pageMatrix_[2] = 0;
    pageMatrix_[3] = static_cast<float>(-sy);
    scaleX_ = sx * 65536.0;
    scaleY_ = sy * 65536.0;
}

std::pair<double, double> EMFPlaybackContext::DeviceToPage(double x, double y) const {
    const auto& m = pageMatrix_;
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

void EMFPlaybackContext::SetHeaderCopy(std::span<const uint8_t> bytes) {
    // Bytes beyond the buffer are dropped, and a shorter input leaves the rest zero.
    headerCopy_.fill(0);
    std::memcpy(headerCopy_.data(), bytes.data(), std::min(bytes.size(), headerCopy_.size()));
}

void EMFPlaybackContext::AddObject(GdiObjectRecord record) {
    // A handle used again replaces the object it named, as a device context's handle table
    // does: a later selection must see the new object, not the stale one.
    auto it = std::find_if(objects_.begin(), objects_.end(),
                           [&](const GdiObjectRecord& o) { return o.handle == record.handle; });
    if (it != objects_.end())
        *it = std::move(record);
    else
        objects_.push_back(std::move(record));
}

const GdiObjectRecord* EMFPlaybackContext::FindObject(uint32_t handle) const {
    auto it = std::find_if(objects_.begin(), objects_.end(),
                           [&](const GdiObjectRecord& o) { return o.handle == handle; });
    return it == objects_.end() ? nullptr : &*it;
}

void EMFPlaybackContext::SelectObject(uint32_t handle) {
    // The high bit marks a stock object, and its low 31 bits are the stock index; an unknown
    // handle changes nothing.
    if (handle & 0x80000000u) {
        SelectStockObject(handle & 0x7FFFFFFFu);
        return;
    }
    const GdiObjectRecord* o = FindObject(handle);
    if (!o)
        return;
    EMFDCState& s = state();
    switch (o->kind) {
    case GdiKind::Pen:
    case GdiKind::ExtPen:
        s.pen = o->pen;
        s.penKind = static_cast<int32_t>(o->kind);
        break;
    case GdiKind::Brush:
        s.brush = o->brush;
        s.brushPattern = o->pattern;
        break;
    case GdiKind::Font: s.font = o->font; break;
    }
}

void EMFPlaybackContext::SelectStockObject(uint32_t index) {
    EMFDCState& s = state();
    static constexpr COLORREF kBrushColors[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0};
    // Indexes 0 to 4 take their colours from kBrushColors in order; index 5 gets style 1 and
    // colour 0.
    if (index <= 5) {
        s.brush = BrushWords{};
        s.brushPattern.reset();
        s.brush.style = index == 5 ? 1 : 0;
        s.brush.color = index == 5 ? 0 : kBrushColors[index];
    } else if (index <= 8) {
        s.pen = PenWords{};
        s.penKind = 1;
        if (index == 8) {
            s.pen.style = 5;
            s.pen.brushStyle = 1;
        } else {
            s.pen.width = 1;
            s.pen.color = index == 6 ? 0xFFFFFF : 0;
        }
    } else if (FontWords stock = StockFontWords(index); stock.present) {
        // The first selection leaves a font record under the stock handle, which later
        // selections find; the text records match it with the system's fonts.
        const uint32_t handle = index | 0x80000000u;
        // A later SelectObject passes this same high-bit handle back here. A stock index with no
        // font, such as 9 or 15, changes nothing.
        if (const GdiObjectRecord* existing = FindObject(handle)) {
            s.font = existing->font;
        } else {
            GdiObjectRecord record;
            record.handle = handle;
            record.kind = GdiKind::Font;
            record.font = stock;
            AddObject(std::move(record));
            s.font = stock;
        }
    }
}

void EMFPlaybackContext::DeleteObject(uint32_t handle) {
    // An unknown handle is a no-op; AddObject keeps handles unique, so one erase suffices.
    auto it = std::find_if(objects_.begin(), objects_.end(),
                           [&](const GdiObjectRecord& o) { return o.handle == handle; });
    if (it != objects_.end())
        objects_.erase(it);  // the pattern goes with it; states only observed it
}

}  // namespace orvel::helper
