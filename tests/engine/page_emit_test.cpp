// Page emission: the calls a writer receives for small hand-made page models.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/page_emit.h"
#include "model/objects/image_record.h"
#include "model/objects/object_domain.h"
#include "model/objects/pdf_image.h"
#include "model/objects/pdf_table.h"
#include "model/objects/shape.h"
#include "model/objects/text_run.h"
#include "model/statistics_keys.h"
#include "model/unicode_text.h"
#include "platform/image/codec.h"
#include "platform/image/image.h"
#include "platform/image/picture_format.h"
#include "tests/engine/recording_writer.h"
#include "tests/layout/flow_test_support.h"

namespace orvel::engine {
namespace {

using model::PDFObjectDomain;
using model::PDFTextRun;
using model::tRect;
using ::testing::ElementsAre;
using testing::RecordingWriter;

// The run has a 240-twip font and a quad from 200 above to 40 below its y, 400 twips wide. The
// domain takes ownership, and the returned raw pointer stays valid while the domain lives.
PDFTextRun* AddRun(PDFObjectDomain& d, std::u16string text, int x, int y, int gap = 0) {
    auto run = std::make_unique<PDFTextRun>();
    run->text = std::move(text);
    run->x = x;
    run->y = y;
    run->gap_after = gap;
    run->font_size_twips = 240;
    run->quad = model::tQuad::FromRect(tRect{x, y - 200, x + 400, y + 40});
    run->bounds = model::GetQuadRect(run->quad);
    PDFTextRun* raw = run.get();
    EXPECT_TRUE(d.Add(std::move(run)));
    return raw;
}

// Every record has the same box, left 1000, top 800, right 5000, bottom 1100, with the head run's
// y as baseline. The emitted paragraph below reads "BeginParagraph 1000 800 5010 1100" from these
// values.
void GiveRecord(PDFTextRun* head, bool starts, bool ends) {
    auto rec = std::make_unique<model::FLOWING_LINE_DESC>();
    rec->left = 1000;
    rec->right = 5000;
    rec->top = 800;
    rec->bottom = 1100;
    rec->baseline = head->y;
    rec->starts_paragraph = starts;
    rec->ends_paragraph = ends;
    head->SetLineRecord(std::move(rec));
}

// The flow domain is added to the page and marked as the main flow; its paragraphs appear between
// BeginFrame and EndFrame in the expectations.
PDFObjectDomain* AddMainFlow(PDFObjectDomain& page) {
    auto flow = std::make_unique<PDFObjectDomain>();
    flow->SetMainFlow(true);
    PDFObjectDomain* raw = flow.get();
    EXPECT_TRUE(page.Add(std::move(flow)));
    return raw;
}

// If `out` is given, calls go to it so the caller can inspect formats, links and pictures
// afterwards. Otherwise a local writer is used. The fixed area 1417, 1417, 11000, 15000 is what
// the BeginFrame call repeats.
std::vector<std::string> Emit(PDFObjectDomain& page, model::PDFOutputMode mode,
                              int32_t sheet_offset = 0, RecordingWriter* out = nullptr) {
    RecordingWriter local;
    RecordingWriter& w = out != nullptr ? *out : local;
    EmitContext context;
    context.mode = mode;
    context.sheet_offset = sheet_offset;
    const tRect area{1417, 1417, 11000, 15000};
    WritePageObjects(&w, &page, false, false, &area, context);
    return w.Plain();
}

// Here "ab" has a gap of 60 after it. Each character goes out with its own format, and only b, the
// last character of the run, carries spacing=60, while a and c get 0.
TEST(PageEmitTest, RunsOfALineGoOutCharacterByCharacterWithTheGapAfterTheLast) {
    PDFObjectDomain page;
    PDFObjectDomain* flow = AddMainFlow(page);
    PDFTextRun* a = AddRun(*flow, u"ab", 1000, 1000, 60);
    PDFTextRun* b = AddRun(*flow, u"c", 1500, 1000);
    // LinkNext chains the runs into one line, and the record given to the head describes the whole
    // line.
    a->LinkNext(b);
    GiveRecord(a, true, true);
    EXPECT_THAT(Emit(page, model::kOutputDoc),
                ElementsAre("BeginFrame 1417 1417 11000 15000", "BeginParagraph 1000 800 5010 1100",
                            "SetCharFormat spacing=0", "WriteText a", "SetCharFormat spacing=60",
                            "WriteText b", "SetCharFormat spacing=0", "WriteText c", "EndParagraph",
                            "EndFrame"));
}

// The formats of a line's runs are filled one after the other: a run without a link that
// follows a linked one has none.
TEST(PageEmitTest, ARunAfterALinkedRunHasNoLink) {
    // There is one link entry per run format: the target for x and an empty one for y. A link left
    // over from the previous run would show up as a second target.
    PDFObjectDomain page;
    PDFObjectDomain* flow = AddMainFlow(page);
    // The run stores a pointer to this string, so it must outlive the Emit call.
    const std::string target = "https://example.org/a";
    PDFTextRun* a = AddRun(*flow, u"x", 1000, 1000);
    PDFTextRun* b = AddRun(*flow, u"y", 1500, 1000);
    a->link_target = &target;
    a->LinkNext(b);
    GiveRecord(a, true, true);
    RecordingWriter w;
    Emit(page, model::kOutputDoc, 0, &w);
    EXPECT_THAT(w.links, ElementsAre(target, ""));
}

// The second run at y 1300 is a line of its own. Its record neither starts a paragraph nor ends
// the first one, so one paragraph holds x, a written space, then y.
TEST(PageEmitTest, ALineThatContinuesAParagraphStartsWithASpace) {
    PDFObjectDomain page;
    PDFObjectDomain* flow = AddMainFlow(page);
    PDFTextRun* first = AddRun(*flow, u"x", 1000, 1000);
    PDFTextRun* second = AddRun(*flow, u"y", 1000, 1300);
    GiveRecord(first, true, false);
    GiveRecord(second, false, true);
    EXPECT_THAT(Emit(page, model::kOutputRtf),
                ElementsAre("BeginFrame 1417 1417 11000 15000", "BeginParagraph 1000 800 5010 1100",
                            "SetCharFormat spacing=0", "WriteText x", "WriteText  ",
                            "SetCharFormat spacing=0", "WriteText y", "EndParagraph", "EndFrame"));
}

// LibreOffice leaves out a negative spacing on the last character of a run. In Word and RTF
// files the spaces take a word's negative gap and their own as a narrower scale, with a
// spacing of zero or more, and stay as wide as the gaps made them; a gap without spaces after
// it, a gap wider than the spaces and the other outputs stay as they were.
TEST(PageEmitTest, SpacesTakeNegativeGapsAsANarrowerScale) {
    struct Case {
        model::PDFOutputMode mode;
        int space_gap;
        std::vector<std::pair<int, int>> formats;  // scale and spacing of a, b, the space, c
    };
    // The spaces are 120 twips wide (half an em of 240).
    const Case cases[] = {
        {model::kOutputDoc, -20, {{100, 0}, {100, 0}, {58, 0}, {100, -10}}},
        {model::kOutputRtf, -20, {{100, 0}, {100, 0}, {58, 0}, {100, -10}}},
        {model::kOutputRtf, -100, {{100, 0}, {100, 0}, {100, -130}, {100, -10}}},
        {model::kOutputHtml, -20, {{100, 0}, {100, -30}, {100, -20}, {100, -10}}},
    };
    // The Doc case gives a worked example. The word's gap of -30 and the space's gap of -20 make
    // -50, so the 120-twip space becomes 70 wide, a scale of 70/120 ≈ 58 with spacing 0, and b's
    // spacing drops to 0. At -100 the total of -130 is wider than the space, so no scale is used
    // and the space carries all of -130. HTML keeps each gap on its own run, and c keeps -10 in
    // every case.
    for (const Case& c : cases) {
        PDFObjectDomain page;
        PDFObjectDomain* flow = AddMainFlow(page);
        PDFTextRun* word = AddRun(*flow, u"ab", 1000, 1000, -30);
        PDFTextRun* space = AddRun(*flow, u" ", 1400, 1000, c.space_gap);
        PDFTextRun* next = AddRun(*flow, u"c", 1500, 1000, -10);
        // The test font gives the runs measurable widths, so the space's width can be compared
        // with the gaps.
        for (PDFTextRun* r : {word, space, next})
            r->font = &layout::testing::TestFont();
        word->LinkNext(space);
        space->LinkNext(next);
        GiveRecord(word, true, true);
        RecordingWriter w;
        Emit(page, c.mode, 0, &w);
        std::vector<std::pair<int, int>> formats;
        for (const writers::WRITER_CHAR_FORMAT& f : w.formats)
            formats.emplace_back(f.scale, f.spacing);
        EXPECT_EQ(formats, c.formats) << c.mode << " " << c.space_gap;
    }
}

// A paragraph whose text goes on in the next one says so at its end, except in a text box.
TEST(PageEmitTest, AContinuedParagraphSaysSoOutsideTextBoxes) {
    // All four combinations are tried. Only a continued paragraph outside a text box may write
    // "EndParagraph continued".
    for (const bool continued : {false, true}) {
        for (const bool as_text_box : {false, true}) {
            PDFObjectDomain flow;
            flow.SetMainFlow(true);
            PDFTextRun* head = AddRun(flow, u"x", 1000, 1000);
            GiveRecord(head, true, true);
            // last_line is set to `continued` on the head's record, and that is the flag the
            // emitted paragraph end follows here.
            head->GetLineRecord()->last_line = continued;
            RecordingWriter w;
            EmitContext context;
            const tRect area{0, 0, 100, 100};
            WritePageObjects(&w, &flow, as_text_box, true, &area, context);
            const std::vector<std::string> calls = w.Plain();
            const bool said =
                std::find(calls.begin(), calls.end(), "EndParagraph continued") != calls.end();
            EXPECT_EQ(said, continued && !as_text_box)
                << "continued " << continued << ", in a text box " << as_text_box << ": "
                << ::testing::PrintToString(calls);
        }
    }
}

// The writer refuses the paragraph, so its BeginParagraph is recorded but no format, text or
// EndParagraph follows. The frame is still closed, and the refusal is counted once in the
// statistics given through the context.
TEST(PageEmitTest, ARefusedParagraphLosesOnlyItsLine) {
    PDFObjectDomain page;
    PDFObjectDomain* flow = AddMainFlow(page);
    GiveRecord(AddRun(*flow, u"x", 1000, 1000), true, true);
    RecordingWriter w;
    w.refuse_paragraphs = true;
    model::PDFStatistics stats;
    EmitContext context;
    context.statistics = &stats;
    const tRect area{0, 0, 100, 100};
    WritePageObjects(&w, &page, false, false, &area, context);
    EXPECT_THAT(w.Plain(), ElementsAre("BeginFrame 0 0 100 100",
                                       "BeginParagraph 1000 800 5010 1100", "EndFrame"));
    EXPECT_EQ(stats.Get(model::events::kParagraphRefused), 1);
}

// Each call lacks one of writer, domain or area. None of them records anything, and none fails.
TEST(PageEmitTest, NothingHappensWithoutWriterDomainOrArea) {
    PDFObjectDomain page;
    RecordingWriter w;
    const tRect area{};
    WritePageObjects(nullptr, &page, false, false, &area, {});
    WritePageObjects(&w, nullptr, false, false, &area, {});
    WritePageObjects(&w, &page, false, false, nullptr, {});
    EXPECT_TRUE(w.calls.empty());
}

// The line is two right-to-left letters, a blank, then two Latin letters, one run each, linked in
// the order they stand.
TEST(PageEmitTest, RightToLeftPiecesAreReversedBetweenBlanks) {
    PDFObjectDomain d;
    PDFTextRun* a = AddRun(d, u"\u05D0", 0, 0);
    PDFTextRun* b = AddRun(d, u"\u05D1", 100, 0);
    PDFTextRun* sp = AddRun(d, u" ", 200, 0);
    PDFTextRun* c = AddRun(d, u"x", 300, 0);
    PDFTextRun* e = AddRun(d, u"y", 400, 0);
    a->LinkNext(b);
    b->LinkNext(sp);
    sp->LinkNext(c);
    c->LinkNext(e);
    // Only the right-to-left piece before the blank is reversed, b then a. The blank and the Latin
    // piece keep their order.
    EXPECT_THAT(RunsInWritingOrder(a), ElementsAre(b, a, sp, c, e));
}

// A piece that holds Latin letters or digits beside right-to-left ones is not reversed
// whole: only its right-to-left stretch is, so the Latin word and the number keep their
// order and every run is written once.
TEST(PageEmitTest, MixedPiecesReverseOnlyTheirRightToLeftStretch) {
    struct Case {
        std::u16string line;  // one run per character, in the order they stand on the line
        std::u16string read;  // the runs' text in writing order
    };
    const Case cases[] = {
        {u"ab\u05D0\u05D1", u"ab\u05D1\u05D0"},
        {u"\u05D0\u05D1ab", u"\u05D1\u05D0ab"},
        {u"12\u05D0\u05D1 \u05D2\u05D3", u"12\u05D1\u05D0 \u05D3\u05D2"},
        {u"\u0628\u062D ab\u0628\u062D", u"\u062D\u0628 ab\u062D\u0628"},
    };
    // Each character becomes a run 100 twips apart, linked left to right. For "12" plus two
    // right-to-left letters, a blank and two more, each right-to-left pair is reversed on its own
    // while "12" and the blank stay in place.
    for (const Case& c : cases) {
        PDFObjectDomain d;
        PDFTextRun* head = nullptr;
        PDFTextRun* last = nullptr;
        for (std::size_t i = 0; i < c.line.size(); ++i) {
            PDFTextRun* r = AddRun(d, c.line.substr(i, 1), static_cast<int>(i) * 100, 0);
            if (last != nullptr)
                last->LinkNext(r);
            else
                head = r;
            last = r;
        }
        std::u16string read;
        for (const PDFTextRun* r : RunsInWritingOrder(head))
            read += r->text;
        // Both sides are compared as UTF-8 so a failure prints readable text.
        EXPECT_EQ(model::Utf16ToUtf8(read), model::Utf16ToUtf8(c.read))
            << model::Utf16ToUtf8(c.line);
    }
}

// A stroked, black, two-point line from (x0, y0) to (x1, y1).
std::unique_ptr<model::PDFShape> Segment(int x0, int y0, int x1, int y1) {
    auto s = std::make_unique<model::PDFShape>();
    s->paint_op = model::kPaintStroke;
    s->stroke_colour = 0;
    s->AddSegment(model::tPathSegment::TwipsMoveTo(x0, y0), true);
    s->AddSegment(model::tPathSegment::TwipsLineTo(x1, y1), true);
    return s;
}

// The two horizontal strokes are linked into a chain before the page takes ownership. Moving the
// unique_ptr does not move the shape, so the link stays valid.
TEST(PageEmitTest, ChainedShapesBecomeOnePathWithTheSheetOffset) {
    PDFObjectDomain page;
    auto first = Segment(0, 100, 500, 100);
    auto second = Segment(0, 300, 500, 300);
    first->LinkNext(second.get());
    page.Add(std::move(first));
    page.Add(std::move(second));
    // The third page of a single worksheet after pages of 15840 and 12000 twips.
    EXPECT_THAT(Emit(page, model::kOutputXls, 27840),
                ElementsAre("BeginPath", "MoveTo 0 27940", "LineTo 500 27940", "MoveTo 0 28140",
                            "LineTo 500 28140", "EndPath 1"));
}

// With paint_op set to none the page yields no calls at all, not even a frame.
TEST(PageEmitTest, AShapeNeitherFilledNorStrokedWritesNothing) {
    PDFObjectDomain page;
    auto s = Segment(0, 0, 10, 10);
    s->paint_op = model::kPaintNone;
    page.Add(std::move(s));
    EXPECT_TRUE(Emit(page, model::kOutputDoc).empty());
}

// A picture record of the given format with a 4 x 2 picture.
std::shared_ptr<model::PDF_IMAGE_DATA> Picture(int format) {
    // The 4 x 2, 24-bit image has one red pixel and is encoded in the requested format. The record
    // holds those bytes and a reference count of 1.
    image::Image img(4, 2, 24);
    img.SetPixelColor(0, 0, image::MakeRgb(255, 0, 0));
    auto rec = std::make_shared<model::PDF_IMAGE_DATA>();
    rec->width = 4;
    rec->height = 2;
    rec->format = format;
    auto bytes = image::EncodeImageToMemory(img, format);
    EXPECT_TRUE(bytes.has_value());
    rec->bytes = *bytes;
    rec->references = 1;
    return rec;
}

// Every image gets the same quad, 1000, 2000 to 3000, 3000, whatever its matrix. The record is
// passed as a raw pointer, so the caller's shared_ptr keeps it alive through the emit.
model::PDFImage* AddImage(PDFObjectDomain& page, model::PDF_IMAGE_DATA* rec, pdf::FixedMatrix m) {
    auto img = std::make_unique<model::PDFImage>();
    img->matrix = m;
    img->quad = model::tQuad::FromRect(tRect{1000, 2000, 3000, 3000});
    img->stroke_colour = -1;
    img->SetImageRecord(rec);
    model::PDFImage* raw = img.get();
    page.Add(std::move(img));
    return raw;
}

TEST(PageEmitTest, DibPicturesGoOutAsPngAndJpegUnchanged) {
    auto dib = Picture(model::kPictureDib);
    auto jpeg = Picture(model::kPictureJpeg);
    PDFObjectDomain page;
    // The matrix is 16.16 fixed point, 65536 per unit, here a plain scale of 100 by 50 with no
    // turn.
    const pdf::FixedMatrix plain{65536 * 100, 0, 0, 65536 * 50, 0, 0};
    AddImage(page, dib.get(), plain);
    AddImage(page, jpeg.get(), plain);
    RecordingWriter w;
    Emit(page, model::kOutputDoc, 0, &w);
    ASSERT_EQ(w.pictures.size(), 2u);
    // The DIB is encoded again, and its output bytes are checked to really be PNG.
    EXPECT_EQ(w.pictures[0].format, writers::kPicturePng);
    EXPECT_EQ(image::DetectFormat(w.picture_bytes[0]), image::Format::kPng);
    EXPECT_EQ(w.pictures[1].format, writers::kPictureJpeg);
    // The JPEG record's bytes reach the writer unchanged.
    EXPECT_EQ(w.picture_bytes[1], jpeg->bytes);
    // The third recorded call belongs to the first picture and carries the image's quad.
    EXPECT_EQ(w.calls[2], "AddPicture 1000 2000 3000 3000 2 0");
}

// In the Excel output; the Word and RTF writers get the picture drawn turned in its box.
TEST(PageEmitTest, APictureAtThirtyDegreesKeepsItsAngleAndIsCounted) {
    auto png = Picture(model::kPicturePng);
    PDFObjectDomain page;
    // A 30° rotation scaled by 100, in 16.16 fixed point like the matrix above.
    const double c = std::cos(30 * M_PI / 180) * 65536 * 100;
    const double s = std::sin(30 * M_PI / 180) * 65536 * 100;
    AddImage(page, png.get(),
             pdf::FixedMatrix{pdf::Fixed(c), pdf::Fixed(s), pdf::Fixed(-s), pdf::Fixed(c), 0, 0});
    RecordingWriter w;
    model::PDFStatistics stats;
    EmitContext context;
    context.mode = model::kOutputXls;
    context.statistics = &stats;
    const tRect area{};
    WritePageObjects(&w, &page, false, false, &area, context);
    ASSERT_EQ(w.pictures.size(), 1u);
    // Rotation is in 16.16 fixed-point degrees, so dividing by 65536 gives about 30, allowing 1
    // degree for rounding of the matrix.
    EXPECT_NEAR(w.pictures[0].rotation / 65536.0, 30.0, 1.0);
    // The angle is counted once, and the PNG bytes below go out unchanged rather than redrawn.
    EXPECT_EQ(stats.Get(model::events::kImageAtAnotherAngle), 1);
    EXPECT_EQ(w.picture_bytes[0], png->bytes);
}

TEST(PageEmitTest, AQuarterTurnedPictureIsTurnedUpright) {
    auto png = Picture(model::kPicturePng);
    PDFObjectDomain page;
    // The matrix swaps the axes, a quarter turn of the 4 x 2 image.
    AddImage(page, png.get(), pdf::FixedMatrix{0, 65536 * 100, -65536 * 50, 0, 0, 0});
    RecordingWriter w;
    Emit(page, model::kOutputDoc, 0, &w);
    ASSERT_EQ(w.pictures.size(), 1u);
    // The picture goes out with rotation 0 and pixel sizes swapped to 2 x 4, so the pixels
    // themselves were turned.
    EXPECT_EQ(w.pictures[0].rotation, 0);
    EXPECT_EQ(w.pictures[0].pixelWidth, 2);
    EXPECT_EQ(w.pictures[0].pixelHeight, 4);
}

// A one-line text block on the page, anchored to the given run as the layout anchors the
// columns of a page beside its main flow.
PDFObjectDomain* AddAnchoredBlock(PDFObjectDomain& page, PDFTextRun* anchor, std::u16string text,
                                  int x) {
    // The block is one run at y 1000 with its own line record, marked anchored and owned by the
    // page. It is also listed among the anchor run's anchored objects.
    auto block = std::make_unique<PDFObjectDomain>();
    PDFTextRun* run = AddRun(*block, std::move(text), x, 1000);
    run->font = &layout::testing::TestFont();  // measurable, so the block is one column
    GiveRecord(run, true, true);
    block->anchored = true;
    PDFObjectDomain* raw = block.get();
    EXPECT_TRUE(page.Add(std::move(block)));
    anchor->EditAnchoredObjects().push_back(raw);
    return raw;
}

// Every text box opened and closed outside any frame or other box, each with its own text.
TEST(PageEmitTest, BlocksAnchoredInTheFlowGoOutAsTextBoxesOfTheirOwnInDoc) {
    // Three texts are chained: a in the main flow anchors block b, and b's run anchors block c.
    PDFObjectDomain page;
    PDFObjectDomain* flow = AddMainFlow(page);
    PDFTextRun* first = AddRun(*flow, u"a", 1000, 1000);
    GiveRecord(first, true, true);
    PDFObjectDomain* second = AddAnchoredBlock(page, first, u"b", 5000);
    // GetAt(0) is the run AddAnchoredBlock just put in the block, so the cast is to its known
    // type.
    AddAnchoredBlock(page, static_cast<PDFTextRun*>(second->GetAt(0)), u"c", 9000);

    std::vector<std::string> texts;
    int depth = 0;
    // Depth counts open frames and boxes. Each Begin must come at depth 0, and each opens a new
    // text slot that its WriteText calls fill.
    for (const std::string& c : Emit(page, model::kOutputDoc)) {
        if (c.starts_with("BeginFrame") || c.starts_with("BeginTextBox")) {
            EXPECT_EQ(depth, 0) << c << " inside an open frame or box";
            ++depth;
            texts.emplace_back();
        } else if (c.starts_with("EndFrame") || c.starts_with("EndTextBox")) {
            --depth;
        } else if (c.starts_with("WriteText ")) {
            ASSERT_FALSE(texts.empty());
            texts.back() += c.substr(10);
        }
    }
    EXPECT_EQ(depth, 0);
    EXPECT_THAT(texts, ElementsAre("a", "b", "c"));
}

// A table of one row and two cells, 1000 twips wide each, with borders all round.
model::PDFTable* AddTable(PDFObjectDomain& page) {
    // There is one row of two cells, each followed by its four borders, 20 thick. The first cell's
    // borders lie at x 1000 and 2000, the second's at 2000 and 3000.
    auto table = std::make_unique<model::PDFTable>();
    for (int c = 0; c < 2; ++c) {
        table->AddCell(0, c);
        const int x = 1000 + c * 1000;
        model::tCellBorder top{0, 0, 0, x, 1000, 1000, 20};
        model::tCellBorder bottom{1, 0, 0, x, 1500, 1000, 20};
        model::tCellBorder left{2, 0, 0, x, 1000, 20, 520};
        model::tCellBorder right{3, 0, 0, x + 1000, 1000, 20, 520};
        table->SetCurrentCellTopBorder(&top);
        table->SetCurrentCellBottomBorder(&bottom);
        table->SetCurrentCellLeftBorder(&left);
        table->SetCurrentCellRightBorder(&right);
    }
    model::PDFTable* raw = table.get();
    page.Add(std::move(table));
    return raw;
}

std::vector<std::string> Outline(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        // Only the call's first word is kept, so the comparison ignores coordinates. A call with
        // no space is kept whole, since find gives npos.
        const std::string word = c.substr(0, c.find(' '));
        out.push_back(word);
    }
    return out;
}

TEST(PageEmitTest, TablesSitInATextBoxExceptInExcel) {
    PDFObjectDomain doc_page;
    AddTable(doc_page);
    // In Doc the table is wrapped in a text box, and each cell holds its own empty frame.
    EXPECT_THAT(Outline(Emit(doc_page, model::kOutputDoc)),
                ElementsAre("BeginTextBox", "BeginTable", "BeginRow", "BeginCell", "BeginFrame",
                            "EndFrame", "EndCell", "BeginCell", "BeginFrame", "EndFrame", "EndCell",
                            "EndRow", "EndTable", "EndTextBox"));
    PDFObjectDomain xls_page;
    AddTable(xls_page);
    EXPECT_THAT(
        Outline(Emit(xls_page, model::kOutputXls)),
        ElementsAre("BeginTable", "BeginRow", "BeginCell", "BeginFrame", "EndFrame", "EndCell",
                    "BeginCell", "BeginFrame", "EndFrame", "EndCell", "EndRow", "EndTable"));
    // Cell edges (the middle of their borders) go out relative to the table's left edge.
    const auto calls = Emit(xls_page, model::kOutputXls);
    // The first cell's borders, 20 thick at 1000 and 2000, have middles 1010 and 2010. Less the
    // table's left edge at 1000 these give 10 and 1010; the second cell gives 1010 and 2010 the
    // same way.
    EXPECT_THAT(calls, ::testing::Contains("EndCell 10 1010"));
    EXPECT_THAT(calls, ::testing::Contains("EndCell 1010 2010"));
}

}  // namespace
}  // namespace orvel::engine
