// EMFPlaybackContext: a Windows device context played onto a PDF document. It owns the
// document, the current page and its content writer, the mapping from device pixels to
// PDF points, the stack of device-context states and the table of GDI objects the
// metafile creates. The page loop drives it: BeginDocument, per page BeginPage, the record
// handlers (record_dispatch.h), EndPage; then SaveDocument and CloseDocument.
//
//   EMFPlaybackContext ctx;
//   ctx.BeginDocument();
//   ctx.BeginPage(width, height);      // 16.16 points
//   DispatchRecord(ctx, record, 0);    // per record of the page
//   ctx.EndPage();
//   ctx.SaveDocument(path, profile, "Report.doc");
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/print_pdf_settings.h"
#include "helper/drawing_state.h"
#include "helper/path_elements.h"
#include "platform/pdf/content_writer.h"
#include "platform/pdf/document.h"

namespace orvel {
class LinkTable;
}

namespace orvel::helper {

class FontTable;

// The pattern of a pattern brush. The object table owns it; states only observe it, so a
// state that still holds a deleted brush sees the pattern gone instead of freed memory.
struct BrushPattern {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

struct PenWords {
    uint32_t style = 0;
    int32_t width = 0;
    int32_t brushStyle = 0;
    COLORREF color = 0;
    int32_t hatch = 0;
    int32_t styleCount = 0;
    uint32_t firstStyleEntry = 0;
    bool operator==(const PenWords&) const = default;
};

struct BrushWords {
    int32_t style = 0;
    COLORREF color = 0xFFFFFF;
    uint32_t hatch = 0;
    int32_t opacity = 0x10000;  // 16.16
    COLORREF patternColor = 0;
    bool hasPatternColor = false;
    bool operator==(const BrushWords&) const = default;
};

// A font as selected: the LOGFONTW of its creating record and its height and width. The
// match against the system's fonts belongs to the text records.
struct FontWords {
    bool present = false;
    int32_t height = 0, width = 0;
    std::array<uint8_t, 92> logFont{};
    bool operator==(const FontWords&) const = default;
};

enum class GdiKind : int32_t { Pen = 1, Brush = 2, Font = 6, ExtPen = 11 };

struct GdiObjectRecord {
    uint32_t handle = 0;
    GdiKind kind = GdiKind::Pen;
    PenWords pen;
    BrushWords brush;
    std::shared_ptr<const BrushPattern> pattern;  // pattern brushes only
    FontWords font;
};

struct EMFDCState {
    float miterLimit = 10.0f;
    COLORREF backgroundColor = 0xFFFFFF;
    COLORREF textColor = 0;
    int32_t polyFillMode = 1;
    int32_t backgroundMode = 2;
    int32_t icmMode = 1;
    uint32_t textAlign = 0;
    int32_t stretchBltMode = 1;
    int32_t arcDirection = 1;
    int32_t mapMode = 1;
    int32_t rop2 = 13;
    std::array<int32_t, 2> windowOrg{0, 0}, windowExt{1, 1}, viewportOrg{0, 0},
        viewportExt{1, 1}, brushOrg{0, 0}, currentPosition{0, 0};
    BrushWords brush;
    std::weak_ptr<const BrushPattern> brushPattern;
    PenWords pen;
    int32_t penKind = 1;
    XForm worldTransform;
    FontWords font;
    // The current path (page space) and the clip: the intersection of every path of both
    // lists, built into `clip` whenever they change; copies of a state share it.
    PathElementArray path;
    std::vector<PathElementArray> clipPaths, metaClipPaths;
    std::shared_ptr<const pdf::Clip> clip;

    void Reset() { *this = EMFDCState{}; }
};

class EMFPlaybackContext {
public:
    EMFPlaybackContext();
    virtual ~EMFPlaybackContext();
    EMFPlaybackContext(const EMFPlaybackContext&) = delete;
    EMFPlaybackContext& operator=(const EMFPlaybackContext&) = delete;

    bool BeginDocument();
    // Width and height in 16.16 points. False (and the document closed) when the page
    // cannot be made.
    bool BeginPage(int32_t width, int32_t height);
    void EndPage();
    // The Creator entry gets creatorName (UTF-8) when not empty. False (with a log line)
    // when the document cannot be saved.
    bool SaveDocument(const std::string& path, const PrintPdfSettings& profile,
                      const std::string& creatorName);
    void CloseDocument();  // safe to call repeatedly

    bool HasDocument() const { return document_ != nullptr; }
    bool InPage() const { return content_ != nullptr; }
    int pageCount() const;

    // State stack.
    EMFDCState& state();  // the current state (a default one is made when none)
    size_t stateDepth() const { return states_.size(); }
    void SaveDC();
    void RestoreDC(int32_t relative);

    // Page mapping: device pixels to PDF points.
    void SetPageScale(double sx, double sy);
    std::pair<double, double> DeviceToPage(double x, double y) const;
    const std::array<float, 6>& pageMatrix() const { return pageMatrix_; }
    void SetHeaderCopy(std::span<const uint8_t> bytes);
    const std::array<uint8_t, 100>& headerCopy() const { return headerCopy_; }

    // Paths, the mask pair and pending image bands of the current page (draw_*.h).
    DrawingState& drawing() { return drawing_; }

    // Object table.
    void AddObject(GdiObjectRecord record);
    const GdiObjectRecord* FindObject(uint32_t handle) const;
    void SelectObject(uint32_t handle);
    void DeleteObject(uint32_t handle);
    size_t objectCount() const { return objects_.size(); }

    // The document being built (null before BeginDocument and after CloseDocument).
    pdf::Document* document() { return document_.get(); }
    // The current page's content (drawing records add to it); null outside a page.
    pdf::ContentWriter* content() { return content_.get(); }
    const pdf::Page* page() const { return page_ ? &*page_ : nullptr; }

    // The document's fonts (null without a document) and the job's links (text_output.h).
    FontTable* fonts() { return fonts_.get(); }
    LinkTable& links() { return *links_; }

private:
    void SelectStockObject(uint32_t index);
    void ClearPage();

    std::unique_ptr<pdf::Document> document_;
    std::optional<pdf::Page> page_;
    std::unique_ptr<pdf::ContentWriter> content_;
    std::unique_ptr<FontTable> fonts_;  // after document_: its fonts go first
    std::unique_ptr<LinkTable> links_;
    std::array<float, 6> pageMatrix_{1, 0, 0, 1, 0, 0};
    double scaleX_ = 65536.0, scaleY_ = 65536.0;
    std::vector<EMFDCState> states_;
    std::vector<GdiObjectRecord> objects_;
    std::array<uint8_t, 100> headerCopy_{};
    DrawingState drawing_;
};

}  // namespace orvel::helper
