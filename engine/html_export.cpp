// The HTML export: every page of the page model as absolutely positioned HTML through the tag
// emitter: text lines as paragraphs of spans, rectangles and horizontal or vertical rules as
// positioned empty spans, images as picture files beside the HTML.
#include "engine/html_export.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "engine/page_emit.h"
#include "engine/page_graphics_picture.h"
#include "engine/pdf_document.h"
#include "engine/range_fonts.h"
#include "engine/text_export.h"
#include "layout/page_passes.h"
#include "layout/text_lines.h"
#include "model/fonts/font_enumerator.h"
#include "model/objects/image_record.h"
#include "model/objects/object_domain.h"
#include "model/objects/pdf_image.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/image/picture_format.h"

namespace orvel::engine {

using model::PDFImage;
using model::PDFObject;
using model::PDFObjectDomain;
using model::PDFShape;
using model::PDFTextRun;
using model::tPoint;
using model::tRect;

namespace {

constexpr char kGenerator[] = "Orvel PDF Creator Pro";
// Line widths arrive in EMU; the tag emitter takes twips.
constexpr double kEmuPerTwip = 635.0;
// Pages drawn as one picture under their text are drawn at screen resolution.
constexpr int kPageGraphicsDpi = 96;

// Picture files already written in this export, by the serial number of their record.
using WrittenPictures = std::map<int, std::string>;

// One page of the page model into the open HTML file.
class HtmlPageWriter {
public:
    HtmlPageWriter(writers::HTMLWriter& html, model::PDFDocumentState& state,
                   const std::string& picture_folder, WrittenPictures& written, int width,
                   int height, int offset)
        : html_(html),
          state_(state),
          folder_(picture_folder),
          written_(written),
          width_(width),
          height_(height),
          offset_(offset) {}

    void WriteDomain(PDFObjectDomain& domain);

private:
    void Count(std::string_view event) { state_.statistics.Count(event); }
    void WriteShape(PDFShape& head);
    void WriteFigure(const std::vector<tPoint>& points, bool closed);
    void WriteImage(PDFImage& image);
    void WriteTextLine(PDFTextRun& head);
    // The picture's file name without the folder, written when needed; empty on failure.
    std::string PictureFile(const model::PDF_IMAGE_DATA& record, const UprightPicture& picture);

    writers::HTMLWriter& html_;
    model::PDFDocumentState& state_;
    const std::string& folder_;
    WrittenPictures& written_;
    const int width_;
    const int height_;
    const int offset_;
    // The style of the shape being written.
    bool fill_ = false;
    int32_t fill_colour_ = 0;
    bool line_ = false;
    int32_t line_colour_ = 0;
    int32_t line_width_ = 0;
};

void HtmlPageWriter::WriteDomain(PDFObjectDomain& domain) {
    layout::RemoveWideSpaceRuns(domain);
    for (int i = 0; i < domain.GetCount(); ++i) {
        PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->IsRemoved() || o->GetPrev() != nullptr)
            continue;
        switch (o->GetType()) {
            case model::kObjectShape:
                WriteShape(static_cast<PDFShape&>(*o));
                break;
            case model::kObjectImage:
                WriteImage(static_cast<PDFImage&>(*o));
                break;
            case model::kObjectTextRun:
                WriteTextLine(static_cast<PDFTextRun&>(*o));
                break;
            case model::kObjectDomain:
                WriteDomain(static_cast<PDFObjectDomain&>(*o));
                break;
            default:
                break;  // tables and their cells are not written
        }
    }
}

void HtmlPageWriter::WriteShape(PDFShape& head) {
    fill_ = head.IsFilled() && head.fill_colour != -1;
    fill_colour_ = head.fill_colour;
    line_ = head.IsStroked() && head.stroke_colour != -1;
    line_colour_ = head.stroke_colour;
    line_width_ = static_cast<int32_t>(head.line_width * state_.page_scale / kEmuPerTwip);
    if (!fill_ && !line_)
        return;
    std::vector<tPoint> figure;
    auto flush = [&](bool closed) {
        WriteFigure(figure, closed);
        figure.clear();
    };
    for (PDFObject* o = &head; o != nullptr && o->GetType() == model::kObjectShape;
         o = o->GetNext()) {
        for (const model::tPathSegment& s : static_cast<PDFShape*>(o)->GetSegments()) {
            switch (s.op) {
                case model::kOpMoveTo:
                    flush(false);
                    figure.push_back(s.twips[0]);
                    break;
                case model::kOpLineTo:
                    figure.push_back(s.twips[0]);
                    break;
                case model::kOpCurveTo:
                    // A curve ends the figure; lines after it start from its end.
                    flush(false);
                    figure.push_back(s.twips[3]);
                    break;
                case model::kOpRect:
                    flush(false);
                    figure.assign(s.twips.begin(), s.twips.end());
                    flush(true);
                    break;
                case model::kOpClosePath:
                    if (!figure.empty()) {
                        const tPoint start = figure.front();
                        flush(true);
                        figure.push_back(start);  // the current point goes back to the start
                    }
                    break;
                default:
                    break;
            }
        }
    }
    flush(false);
}

// A closed figure of four axis-parallel edges is a rectangle; of any other figure the
// horizontal and vertical edges are rules when the shape is stroked.
void HtmlPageWriter::WriteFigure(const std::vector<tPoint>& figure, bool closed) {
    std::vector<tPoint> points = figure;
    if (points.size() == 5 && points.front().x == points.back().x &&
        points.front().y == points.back().y) {
        points.pop_back();
        closed = true;
    }
    if (closed && points.size() == 4) {
        bool parallel = true;
        for (std::size_t k = 0; k < 4; ++k) {
            const tPoint& p = points[k];
            const tPoint& q = points[(k + 1) % 4];
            parallel = parallel && (p.x == q.x || p.y == q.y);
        }
        if (parallel) {
            tRect r = tRect::Empty();
            for (const tPoint& p : points)
                r.Add(p);
            html_.WriteRectangle(r.left, r.top + offset_, r.right - r.left + 1,
                                 r.bottom - r.top + 1, fill_, fill_colour_, line_, line_colour_,
                                 line_width_);
            return;
        }
    }
    if (!line_ || points.size() < 2)
        return;
    const std::size_t edges = closed ? points.size() : points.size() - 1;
    for (std::size_t k = 0; k < edges; ++k) {
        const tPoint& p = points[k];
        const tPoint& q = points[(k + 1) % points.size()];
        if (p.y == q.y && p.x != q.x) {
            html_.WriteRectangle(std::min(p.x, q.x), p.y - line_width_ / 2 + offset_,
                                 std::abs(q.x - p.x) + 1, line_width_ + 1, true, line_colour_,
                                 false, 0, 0);
        } else if (p.x == q.x && p.y != q.y) {
            html_.WriteRectangle(p.x - line_width_ / 2, std::min(p.y, q.y) + offset_,
                                 line_width_ + 1, std::abs(q.y - p.y) + 1, true, line_colour_,
                                 false, 0, 0);
        }
    }
}

std::string HtmlPageWriter::PictureFile(const model::PDF_IMAGE_DATA& record,
                                        const UprightPicture& picture) {
    // The record's own pixels are written once however often the page shows them; pixels
    // turned or cut for one placement get a file of their own under a new number.
    int serial = record.serial;
    if (!picture.changed) {
        if (const auto it = written_.find(serial); it != written_.end())
            return it->second;
    } else {
        serial = state_.image_serial++;
    }
    model::PDF_IMAGE_DATA named;
    named.serial = serial;
    const std::string path = model::MakeImageFileName(state_, &named, picture.format, folder_);
    if (path.empty() || !model::WriteBytesToFile(path, picture.bytes.data(),
                                                 static_cast<int>(picture.bytes.size()))) {
        Count("picture file not written");
        return {};
    }
    std::string name = path.substr(folder_.size());
    if (!picture.changed)
        written_.emplace(serial, name);
    Count("picture file written");
    return name;
}

void HtmlPageWriter::WriteImage(PDFImage& image) {
    UprightPicture picture;
    if (!PrepareUprightPicture(image, &state_.statistics, &picture))
        return;
    const model::PDF_IMAGE_DATA& record = *image.GetImageRecord();
    tRect& r = picture.rect;
    // An upright picture that reaches beyond the page loses the part outside, in proportion.
    if (picture.angle == 0 && r.right > r.left && r.bottom > r.top &&
        (r.left < 0 || r.top < 0 || r.right > width_ || r.bottom > height_)) {
        const tRect page{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width_),
                         std::min(r.bottom, height_)};
        if (page.right <= page.left || page.bottom <= page.top)
            return;
        try {
            image::Image pixels = image::Decode(
                picture.bytes,
                static_cast<image::Format>(image::PictureFormatToCxImageType(picture.format)));
            const double sx = static_cast<double>(pixels.Width()) / (r.right - r.left);
            const double sy = static_cast<double>(pixels.Height()) / (r.bottom - r.top);
            pixels.Crop(static_cast<int>((page.left - r.left) * sx),
                        static_cast<int>((page.top - r.top) * sy),
                        static_cast<int>((page.right - r.left) * sx + 0.5),
                        static_cast<int>((page.bottom - r.top) * sy + 0.5));
            auto encoded = image::EncodeImageToMemory(pixels, picture.format);
            if (!encoded)
                return;
            picture.encoded = std::move(*encoded);
            picture.bytes = picture.encoded;
            picture.changed = true;
            picture.pixel_width = pixels.Width();
            picture.pixel_height = pixels.Height();
            r = page;
            Count("image cropped to the page");
        } catch (const std::exception&) {
            Count("image not cropped to the page");
            return;
        }
    }
    const std::string name = PictureFile(record, picture);
    if (name.empty())
        return;
    html_.WriteImage(r.left, r.top + offset_, r.right - r.left, r.bottom - r.top,
                     picture.pixel_width, picture.pixel_height, name);
}

void HtmlPageWriter::WriteTextLine(PDFTextRun& head) {
    // Text filled and stroked in two colours is marked to be placed as a graphic in the paged
    // outputs; here it is written like any other filled line. The page picture never holds
    // it: the picture keeps only text turned away from the horizontal.
    if (head.direction != 0 || !head.IsFilled()) {
        Count("text line not written as HTML");
        return;
    }
    const tRect bounds = head.GetLineBounds(false);
    int32_t baseline = head.y;
    head.GetLineMaxFontSize(&baseline, nullptr);
    int gaps = 0;
    int negative_gaps = 0;
    const int width = head.ComputeTextWidth(&gaps, &negative_gaps, &state_.statistics, nullptr);
    if (width >= 0) {
        int excess = (bounds.right - bounds.left) - (width + gaps);
        if (excess < 0)
            head.AdjustLineGaps(&excess);
    }
    if (!html_.BeginParagraph(bounds.left, bounds.top + offset_, 0, CharFormatOf(head, baseline)))
        return;
    for (PDFTextRun* run = &head; run != nullptr; run = run->NextRun()) {
        if (run->text.empty())
            continue;
        // The gap after a run follows its last character only.
        writers::WRITER_CHAR_FORMAT format = CharFormatOf(*run, baseline);
        const std::u16string_view text = run->text;
        // The last character is two units when it lies outside the Basic Multilingual Plane.
        const std::size_t last = text.size() > 1 && text.back() >= 0xDC00 &&
                                         text.back() <= 0xDFFF && text[text.size() - 2] >= 0xD800 &&
                                         text[text.size() - 2] <= 0xDBFF
                                     ? 2
                                     : 1;
        if (format.spacing != 0 && text.size() > last) {
            writers::WRITER_CHAR_FORMAT inner = format;
            inner.spacing = 0;
            html_.WriteSpan(inner, text.substr(0, text.size() - last));
            html_.WriteSpan(format, text.substr(text.size() - last));
        } else {
            html_.WriteSpan(format, text);
        }
    }
    html_.EndParagraph();
}

// Whether the page still holds graphics of its own that a page picture would replace.
bool HasPageGraphics(const PDFObjectDomain& domain) {
    for (int i = 0; i < domain.GetCount(); ++i) {
        const PDFObject* o = domain.GetAt(i);
        if (o == nullptr || o->IsRemoved())
            continue;
        if (o->GetType() == model::kObjectShape ||
            (o->GetType() == model::kObjectImage && !static_cast<const PDFImage*>(o)->page_raster))
            return true;
        if (o->GetType() == model::kObjectDomain &&
            HasPageGraphics(static_cast<const PDFObjectDomain&>(*o)))
            return true;
    }
    return false;
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &local);
    return buffer;
}

}  // namespace

std::filesystem::path HtmlPageFileName(const std::filesystem::path& out_path, int k) {
    if (k <= 0)
        return out_path;
    const std::string name = out_path.filename().string();
    const std::size_t dot = name.rfind('.');
    const std::string number = std::to_string(k);
    const std::string numbered =
        dot == std::string::npos ? name + number : name.substr(0, dot) + number + name.substr(dot);
    return out_path.parent_path() / numbered;
}

void HtmlExport::WriteHead() {
    html_.BeginHead();
    const std::string* title = document_.GetInfo("Title");
    if (title != nullptr)
        html_.WriteMeta("generator", kGenerator);
    html_.WriteMeta("creation-date", LocalTimeText());
    if (title != nullptr)
        html_.WriteTitle(*title);
    html_.EndHead();
}

bool PDFDocument::SaveAsHtml(const std::filesystem::path& out_path, int page, bool file_per_page,
                             bool page_graphics_as_image) {
    return HtmlExport(*this, driver_.GetHtmlWriter())
        .Save(out_path, page, file_per_page, page_graphics_as_image);
}

// One loaded page's body into the open file, `offset` twips down it. Picture files take
// their numbers from `state`, which `Count` goes to as well; `draw` runs the drawing of the
// page graphics through the PDF layer on the thread that holds it.
void HtmlExport::WritePageBody(PageModel& page, model::PDFDocumentState& state, int index,
                               int width, int height, int offset, const PageBody& body) {
    // Where the page post-pass could not draw the graphics, they are drawn here.
    if (body.page_graphics_as_image && HasPageGraphics(page.domain) &&
        page.rotation == pdf::kFixedIdentity) {
        model::PDF_IMAGE_DATA named;
        named.serial = state.image_serial++;
        const std::string path =
            model::MakeImageFileName(state, &named, model::kPicturePng, body.folder);
        std::optional<PagePicture> picture;
        body.draw([&] {
            picture = WritePageGraphicsPicture(*document_.GetPdf(), index, kPageGraphicsDpi, path);
        });
        if (picture) {
            layout::KeepTextOnly(page.domain);
            html_.WriteImage(0, offset, width, height, picture->pixel_width, picture->pixel_height,
                             path.substr(body.folder.size()));
            state.statistics.Count("page graphics written as one picture");
        } else {
            state.statistics.Count("page graphics not drawn");
        }
    }
    HtmlPageWriter(html_, state, body.folder, body.written, width, height, offset)
        .WriteDomain(page.domain);
}

bool HtmlExport::Save(const std::filesystem::path& out_path, int page, bool file_per_page,
                      bool page_graphics_as_image) {
    PDFDocument& doc = document_;
    int first = 0;
    int last = 0;
    if (!BeginExport(doc, model::kOutputHtml, page, &first, &last))
        return false;
    const int n = last - first + 1;
    const std::string text = out_path.string();
    const std::size_t slash = text.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    model::PDFDocumentState& state = doc.State();
    state.image_name_prefix = doc.GetBaseName();
    WrittenPictures written;
    const PageBody body{folder, written, page_graphics_as_image,
                        [](const std::function<void()>& work) { work(); }};
    // A failure drops the file being written; the files of earlier pages stay.
    auto fail = [&](std::string reason) {
        html_.Abandon();
        doc.SetHtmlPageGraphicsAsImage(false);
        doc.SetLastError(std::move(reason));
        return false;
    };
    // Opens the k-th file and writes its head; the fonts of the range are loaded with the
    // first.
    auto open_file = [&](int k) {
        const std::filesystem::path file = file_per_page ? HtmlPageFileName(out_path, k) : out_path;
        if (!html_.Open(file)) {
            doc.Count("output not created");
            return fail("the output folder cannot be written: " + html_.LastError());
        }
        WriteHead();
        if (!doc.ReportProgress(0, n, 0))
            return fail("stopped");
        if (doc.GetOptions().import_text)
            model::InstalledFonts().ScanInstalledFonts();
        if (k == 0) {
            // The fonts of every page of the range are loaded before the first page: the
            // model of earlier work goes first, fonts included. Later files of a
            // file-per-page export keep them; they are the same range's fonts.
            doc.ReleaseModel();
            RegisterRangeFonts(doc, first, last);
        } else {
            doc.ReleasePageModel();
        }
        html_.BeginBody();
        return true;
    };
    auto close_file = [&] {
        html_.EndBody();
        if (!html_.Close()) {
            doc.SetLastError(html_.LastError());
            return false;
        }
        return true;
    };

    // One file is laid out on the workers; a file per page opens each file as its page
    // comes, on this thread.
    const unsigned threads =
        file_per_page ? 1u : static_cast<unsigned>(std::min(doc.Driver().GetPageThreads(), n));
    if (threads > 1) {
        if (!open_file(0))
            return false;
        doc.SetHtmlPageGraphicsAsImage(page_graphics_as_image);
        std::mutex& lock = doc.ModelLock();
        int offset = 0;
        bool whole = false;
        try {
            whole = doc.Driver().LoadPagesBesideEachOther(
                first, last, threads,
                {.want_margins = false, .number_images_before_writing = true},
                [&](const ConversionDriver::LaidOutPage& laid_out) {
                    if (!laid_out.loaded) {
                        laid_out.source.statistics->Count("page written empty");
                        return;
                    }
                    // The page is written with the document's picture numbers and its own
                    // scale, counting into its own statistics.
                    model::PDFDocumentState page_state;
                    page_state.output_mode = model::kOutputHtml;
                    page_state.page_scale = laid_out.source.scale;
                    page_state.image_name_prefix = state.image_name_prefix;
                    {
                        std::lock_guard guard(lock);
                        page_state.image_serial = state.image_serial;
                    }
                    PageBody page_body = body;
                    page_body.draw = *laid_out.run_on_caller;
                    WritePageBody(*laid_out.model, page_state, laid_out.index, laid_out.width,
                                  laid_out.height, offset, page_body);
                    {
                        std::lock_guard guard(lock);
                        state.image_serial = page_state.image_serial;
                    }
                    laid_out.source.statistics->Add(page_state.statistics);
                    offset += laid_out.height;
                });
        } catch (...) {
            fail("the document could not be converted");
            throw;
        }
        doc.SetHtmlPageGraphicsAsImage(false);
        if (!whole)
            return fail("stopped");
        return close_file();
    }

    PageModel& page_model = doc.GetPage();
    int offset = 0;
    for (int i = first, k = 0; i <= last; ++i, ++k) {
        if ((i == first || file_per_page) && !open_file(k))
            return false;

        doc.SetHtmlPageGraphicsAsImage(page_graphics_as_image);
        int width = 0;
        int height = 0;
        if (doc.LoadPage(i, &width, &height, nullptr, nullptr)) {
            WritePageBody(page_model, state, i, width, height, offset, body);
            offset = file_per_page ? 0 : offset + height;
        } else {
            doc.Count("page written empty");
        }
        doc.SetHtmlPageGraphicsAsImage(false);

        if (!doc.ReportProgress(i - first + 1, n, 0))
            return fail("stopped");
        if ((i == last || file_per_page) && !close_file())
            return false;
    }
    return true;
}

}  // namespace orvel::engine
