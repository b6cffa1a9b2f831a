// Content written back from elements: a page interpreted and written into a
// new document must look the same to poppler as the original.
#include "platform/pdf/content_writer.h"

#include <gtest/gtest.h>

#include "platform/pdf/document_writer.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "platform/pdf/page_edit.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::RunCommand;

// The page as 8-bit grey pixels (PGM body) at a low resolution.
std::string Render(const std::filesystem::path& pdf) {
    // The output prefix sits beside the PDF and is named after it, so source.pdf renders to
    // source-render.pgm and copy.pdf to copy-render.pgm; with -singlefile pdftoppm adds no page
    // number, only the ".pgm" read back below.
    const auto out = pdf.parent_path() / (pdf.stem().string() + "-render");
    // At 36 dpi a 300-point page becomes 150 × 150 pixels, and -gray gives one byte a pixel, so
    // each body is 22,500 bytes that DifferingPixels compares byte for byte.
    auto r = RunCommand({"pdftoppm", "-r", "36", "-gray", "-singlefile", pdf.string(), out.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::string pgm = test::ReadFileBytes(out.string() + ".pgm");
    // Skip the three header lines.
    std::size_t pos = 0;
    // A binary PGM starts with the magic, the dimensions and the maximum value, each ending in a
    // newline, so pos ends just past the third newline, where the pixel bytes begin.
    for (int i = 0; i < 3 && pos != std::string::npos; ++i)
        pos = pgm.find('\n', pos) + 1;
    return pgm.substr(pos);
}

// Pixels that differ by more than a rounding step.
int DifferingPixels(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += std::abs(int(static_cast<unsigned char>(a[i])) - int(static_cast<unsigned char>(b[i]))) > 8;
    return n;
}

// "-" sends the text of every page to standard output, which RunCommand returns; -q keeps
// pdftotext's messages quiet.
std::string Text(const std::filesystem::path& pdf) {
    return RunCommand({"pdftotext", "-q", pdf.string(), "-"}).output;
}

// Each test gets a fresh dir_ where RoundTrip writes source.pdf and copy.pdf, which ExpectSameLook
// then reads, so RoundTrip has to run first.
class ContentWriterTest : public ::testing::Test {
protected:
    // Builds a one-page source from `content` (with every resource below),
    // copies the page's elements into a new document and saves both.
    void RoundTrip(const std::string& content, ContentWriter::Options options = {}) {
        // Every resource is added whether or not the content uses it, so each LookCase can name
        // any of them.
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        // A TrueType font beside the standard Helvetica gives the text cases an embedded font to
        // carry over.
        pdf.addTrueTypeFont("F2", test::LiberationFont("Serif-Bold"));
        // A 2 × 2 image whose soft mask has four bytes, one a pixel, so the copy has to keep the
        // mask along with the samples.
        test::ImageSpec img;
        img.width = 2;
        img.height = 2;
        img.samples = std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\x80\x80\x80", 12);
        img.smask = std::string("\xFF\x80\x40\x00", 4);
        pdf.addImage("Im1", img);
        // The form draws a blue square and its own text; its matrix shifts it by 10 and 10, and
        // its resources name only F1.
        pdf.addForm("Fm1", "0 0 1 rg 0 0 50 50 re f BT /F1 12 Tf 5 60 Td (In form) Tj ET",
                    {0, 0, 100, 100}, std::array<double, 6>{1, 0, 0, 1, 10, 10}, {"F1"});
        // GS1 halves fill and stroke opacity and sets a line width of 4, so both alpha and the
        // line width taken from the graphics state must survive.
        pdf.addResource("ExtGState", "GS1", "<< /ca 0.5 /CA 0.5 /LW 4 >>");
        // An Indexed space over DeviceRGB with hival 1 has two entries of three bytes, so its
        // lookup table is six bytes, written as twelve hex digits.
        pdf.addResource("ColorSpace", "CS1", "[/Indexed /DeviceRGB 1 <FF000000FF00>]");
        // An axial shading in grey along x from 0 to 200; the type 2 function with C0 [0], C1 [1]
        // and N 1 runs linearly from black to white.
        pdf.addResource("Shading", "Sh1",
                        "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 200 0] "
                        "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >> >>");
        // A 300-point square page, which is what makes the 150-pixel renders.
        pdf.addPage(content, {.mediaBox = {0, 0, 300, 300}});
        pdf.save(dir_ / "source.pdf");

        // The source is read back from disk, so the elements come from the file as any reader sees
        // it, not from the builder.
        auto src = Document::Open(dir_ / "source.pdf");
        auto out = Document::New();
        // The copy's page takes the source's media box; with another size the renders would differ
        // in length and the pixel comparison would fail.
        Page page = CreatePage(*out, -1, src->page(0).mediaBox());
        ContentWriter writer(*out, options);
        // Every element is handed to the writer before writeToPage, the one call here that puts
        // content on the page.
        writer.addAll(InterpretPage(src->page(0)));
        writer.writeToPage(page);
        SaveDocument(*out, dir_ / "copy.pdf");
    }

    void ExpectSameLook() {
        // qpdf --check exits 0 only when it finds neither errors nor warnings in the copy's
        // structure.
        auto check = RunCommand({"qpdf", "--check", (dir_ / "copy.pdf").string()});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        const std::string a = Render(dir_ / "source.pdf");
        const std::string b = Render(dir_ / "copy.pdf");
        // An empty render of the source would let the pixel count pass with nothing compared, so
        // it is asserted first.
        ASSERT_FALSE(a.empty());
        // Anti-aliased edges may round differently at a few pixels.
        EXPECT_LE(DifferingPixels(a, b), 6) << "of " << a.size();
        // The text has to match exactly, so the order, spacing and characters of every string
        // survive, not just how the page looks.
        EXPECT_EQ(Text(dir_ / "copy.pdf"), Text(dir_ / "source.pdf"));
    }

    // Declared before dir_, so instance_ is constructed first and destroyed last.
    Instance instance_;
    test::TempDir dir_;
};

struct LookCase {
    // Becomes part of the test name through the instantiation's lambda, so it may hold only
    // letters, digits and underscores.
    const char* name;
    const char* content;
};

// Runs every LookCase through the plain fixture's RoundTrip and ExpectSameLook.
class ContentLook : public ContentWriterTest, public ::testing::WithParamInterface<LookCase> {};

TEST_P(ContentLook, CopyRendersLikeTheSource) {
    // The writer gets default Options in every look case.
    RoundTrip(GetParam().content);
    ExpectSameLook();
}

// Each row covers one area of content: dashes, caps, joins and the c, v and y curves with an
// even-odd fill; CMYK, Indexed and a clipped shading; text with spacing, scaling, rise, a rotated
// matrix and render mode 1 (stroke); clips with an image and opacity; forms, marked content and an
// inline image; and render mode 7, which only adds the glyphs to the clip, so the later full-page
// blue fill shows through the letters alone. A case's test is named like
// Elements/ContentLook.CopyRendersLikeTheSource/TextClip.
INSTANTIATE_TEST_SUITE_P(
    Elements, ContentLook,
    ::testing::Values(
        LookCase{"PathsWithLineStyle",
                 "1 0 0 RG 6 w 1 J 1 j [12 6] 3 d 20 20 m 280 40 l 150 250 l h S "
                 "0 0.5 0 rg 40 40 m 100 200 150 50 260 260 c 200 100 220 140 v 120 60 100 50 y f* "
                 "0 0 1 RG 0.2 0.4 0.6 rg 2 w 200 200 60 40 re B"},
        LookCase{"CmykIndexedAndPattern",
                 "0.1 0.9 0.2 0 k 10 10 100 100 re f /CS1 cs 1 sc 150 150 100 100 re f "
                 "q 20 150 100 100 re W n /Sh1 sh Q"},
        LookCase{"TextWithStateAndRotation",
                 "BT /F1 18 Tf 2 Tc 5 Tw 150 Tz 30 250 Td (Spaced words) Tj 3 Ts (up) Tj ET "
                 "BT /F2 14 Tf 0.866 0.5 -0.5 0.866 100 100 Tm 1 0 0 rg (Rotated serif) Tj ET "
                 "BT /F1 24 Tf 1 Tr 2 w 20 30 Td (Outline) Tj ET"},
        LookCase{"ClipImageAndOpacity",
                 "q 50 50 200 200 re W n 0 1 0 rg 0 0 300 300 re f Q "
                 "q 100 100 m 250 100 l 175 250 l h W* n 200 0 0 200 50 50 cm /Im1 Do Q "
                 "q /GS1 gs 0 0 1 rg 10 150 150 100 re f Q"},
        LookCase{"FormsMarkedContentAndInlineImage",
                 "/Span <</ActualText (x)>> BDC /Fm1 Do EMC q 2 0 0 2 100 100 cm /Fm1 Do Q "
                 "/Artifact BMC 0 0 m 300 300 l S EMC "
                 "q 40 0 0 40 200 20 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x10\xF0\xF0\x10 EI Q"},
        LookCase{"TextClip",
                 "BT /F1 60 Tf 7 Tr 20 120 Td (CLIP) Tj ET 0 0 1 rg 0 0 300 300 re f"}),
    [](const ::testing::TestParamInfo<LookCase>& info) { return info.param.name; });

TEST_F(ContentWriterTest, RewrittenFormsAreFilteredCopies) {
    // A filtered copy: the form's text is dropped from a clone of its
    // content; the source's form keeps it.
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addForm("Fm1", "0 0 1 rg 0 0 50 50 re f BT /F1 12 Tf 5 60 Td (Form text) Tj ET",
                {0, 0, 100, 100}, std::nullopt, {"F1"});
    pdf.addPage("/Fm1 Do BT /F1 12 Tf 100 100 Td (Page text) Tj ET");
    pdf.save(dir_ / "source.pdf");
    auto src = Document::Open(dir_ / "source.pdf");
    ElementList elements = InterpretPage(src->page(0));
    // Two elements: the form drawn by Do, holding its own content, and the page's text.
    ASSERT_EQ(elements.size(), 2u);
    auto* form = elements[0]->as<FormElement>();
    ASSERT_NE(form, nullptr);
    // The clone has its own content list, so the erase below leaves form, and the source file,
    // unchanged.
    auto clone = std::make_shared<FormElement>(*form);
    // std::erase_if drops every text element from the clone, which leaves the form's blue square
    // path alone.
    std::erase_if(clone->content, [](const auto& e) { return e->kind() == ElementKind::kText; });

    auto out = Document::New();
    Page page = CreatePage(*out, -1, src->page(0).mediaBox());
    // With rewrite_forms the form is written from the clone's content, so the text it no longer
    // holds is missing from the copy, as checked below.
    ContentWriter writer(*out, {.rewrite_forms = true});
    // The clone goes in before the page text, which is why the form reads back as copy[0].
    writer.add(*clone);
    writer.add(*elements[1]);
    writer.writeToPage(page);
    SaveDocument(*out, dir_ / "copy.pdf");
    const std::string text = Text(dir_ / "copy.pdf");
    EXPECT_EQ(text.find("Form text"), std::string::npos) << text;
    EXPECT_NE(text.find("Page text"), std::string::npos) << text;
    EXPECT_NE(Text(dir_ / "source.pdf").find("Form text"), std::string::npos);
    // The blue square of the form is still there.
    auto reread = Document::Open(dir_ / "copy.pdf");
    // Reading the copy back gives the form and the text, and the form holds exactly one element,
    // the path.
    ElementList copy = InterpretPage(reread->page(0));
    ASSERT_EQ(copy.size(), 2u);
    ASSERT_NE(copy[0]->as<FormElement>(), nullptr);
    ASSERT_EQ(copy[0]->as<FormElement>()->content.size(), 1u);
    EXPECT_EQ(copy[0]->as<FormElement>()->content[0]->kind(), ElementKind::kPath);
}

TEST_F(ContentWriterTest, SharedClipsAndResourcesStayShared) {
    // One clip inside q and Q covers two strokes and two text objects, and both texts use F1.
    RoundTrip("q 10 10 200 200 re W n 0 0 m 100 100 l S 5 5 m 50 80 l S "
              "BT /F1 12 Tf 20 20 Td (a) Tj ET BT /F1 12 Tf 20 40 Td (b) Tj ET Q");
    auto reread = Document::Open(dir_ / "copy.pdf");
    ElementList copy = InterpretPage(reread->page(0));
    // Each of the four elements reads back with a clip of one entry, rather than the same
    // rectangle stacked up once an element.
    ASSERT_EQ(copy.size(), 4u);
    ASSERT_NE(copy[0]->clip, nullptr);
    for (const auto& e : copy)
        EXPECT_EQ(e->clip->entries.size(), 1u);
    // Both text objects name F1, so the copy's Font dictionary holds one key, not one for each
    // text element.
    EXPECT_EQ(reread->page(0).resources().get("Font").keys().size(), 1u);
    ExpectSameLook();
}

// A clip of many sub-paths over many elements is written once for all of them, not once
// for each: the copy stays as small as its source and reads back with one clip for all.
// An element under another clip, or none, after them keeps its own.
TEST_F(ContentWriterTest, AClipSharedByElementsIsWrittenOnce) {
    std::string content = "q\n";
    // 100 rectangles of 15 × 15 on a 10 × 10 grid, 20 points apart, starting at 10 and 10: for i =
    // 37 the corner is at 150 and 70.
    for (int i = 0; i < 100; ++i)
        content += std::to_string(10 + 20 * (i % 10)) + " " + std::to_string(10 + 20 * (i / 10)) +
                   " 15 15 re\n";
    content += "W n\n";
    // 50 grey strips 30 wide and 190 high at x = 5 + 4i, grey (i % 5) × 0.2: for i = 3, x is 17
    // and grey is 0.6.
    for (int i = 0; i < 50; ++i)
        content += std::to_string(i % 5 * 0.2) + " g " + std::to_string(5 + 4 * i) +
                   " 5 30 190 re f\n";
    // After Q a blue square outside the clip, the 51st element.
    content += "Q 0 0 1 rg 250 250 20 20 re f\n";
    RoundTrip(content);
    auto reread = Document::Open(dir_ / "copy.pdf");
    const std::vector<std::uint8_t> bytes = reread->page(0).contentData();
    const std::string written(bytes.begin(), bytes.end());
    // Every re in the written content is counted, whether in the clip or a fill.
    std::size_t rectangles = 0;
    for (std::size_t at = written.find(" re"); at != std::string::npos;
         at = written.find(" re", at + 1))
        ++rectangles;
    // 100 clip rectangles once, 50 strips and the square give 151; writing the clip once for each
    // strip would give 100 × 50 + 50 + 1 = 5,051.
    EXPECT_EQ(rectangles, 100u + 50u + 1u);
    ElementList copy = InterpretPage(reread->page(0));
    // The 50 strips and the blue square.
    ASSERT_EQ(copy.size(), 51u);
    for (std::size_t i = 0; i < 50; ++i) {
        ASSERT_NE(copy[i]->clip, nullptr);
        // Equal pointers: every strip reads back with one and the same clip object, not equal
        // copies of it.
        EXPECT_EQ(copy[i]->clip, copy[0]->clip);
        EXPECT_EQ(copy[i]->clip->entries.size(), 1u);
    }
    // The square, drawn after Q, has no clip at all.
    EXPECT_EQ(copy[50]->clip, nullptr);
    ExpectSameLook();
}

TEST_F(ContentWriterTest, PageOfAnotherDocumentIsRefused) {
    // Two documents: the writer is bound to a, the page belongs to b.
    auto a = Document::New();
    auto b = Document::New();
    Page pb = CreatePage(*b, -1, FixedRect{0, 10 * kFixedOne, 10 * kFixedOne, 0});
    ContentWriter writer(*a);
    // writeToPage with a page of another document throws Error.
    EXPECT_THROW(writer.writeToPage(pb), Error);
}

}  // namespace
}  // namespace orvel::pdf
