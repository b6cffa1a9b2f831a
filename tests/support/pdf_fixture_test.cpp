/*
 * Tests PdfBuilder by saving small PDFs into a temporary folder and reading them back only through
 * command-line tools: qpdf for structure, encryption and a readable QDF rewrite, pdftotext for
 * extracted text, pdfinfo for pages, boxes, info and destinations, and pdffonts and pdfimages for
 * resources. The helpers at the top build each tool's argument list, run it through RunCommand and
 * hand back its output, so every test needs those tools installed. Each test makes its own
 * PdfBuilder, configures it, saves it, then asserts on the tools' output. The encryption test runs
 * once for each of the four encryption methods.
 */
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orvel::test {
namespace {

// A password, when given, goes before --check and the file name, and an empty one adds no option.
// Callers get both the exit code and the output, so they can assert on either.
CommandResult QpdfCheck(const std::filesystem::path& pdf, const std::string& password = {}) {
    std::vector<std::string> argv = {"qpdf"};
    if (!password.empty())
        argv.push_back("--password=" + password);
    argv.push_back("--check");
    argv.push_back(pdf.string());
    return RunCommand(argv);
}

// Extra options go before the file name, and "-" as the output file makes pdftotext write to
// standard output, which RunCommand captures. Only the output is returned, so a failed run shows
// up as missing text.
std::string PdfToText(const std::filesystem::path& pdf,
                      const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"pdftotext"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(pdf.string());
    argv.push_back("-");
    return RunCommand(argv).output;
}

// Extra options such as -box or -dests go before the file name. As with PdfToText, the exit code
// is dropped.
std::string PdfInfo(const std::filesystem::path& pdf, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"pdfinfo"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(pdf.string());
    return RunCommand(argv).output;
}

// One "Key: value" line of pdfinfo's output, value trimmed; empty when absent.
std::string InfoField(const std::string& info, const std::string& key) {
    // Keys must match pdfinfo's padding exactly, e.g. "Page    2 size" for page lines printed with
    // -f/-l.
    size_t pos = 0;
    while (pos < info.size()) {
        size_t end = info.find('\n', pos);
        if (end == std::string::npos)
            end = info.size();
        std::string line = info.substr(pos, end - pos);
        // Steps past the newline. On the last line end equals info.size(), so pos moves beyond the
        // size and the loop stops.
        pos = end + 1;
        // This is a prefix test on key plus colon, so "Page" never matches "Pages:". For "Pages:
        // 1" and key "Pages", the search starts just after the colon, skips only spaces and
        // returns "1". The first matching line wins.
        if (line.rfind(key + ":", 0) == 0) {
            size_t v = line.find_first_not_of(' ', key.size() + 1);
            return v == std::string::npos ? std::string() : line.substr(v);
        }
    }
    return {};
}

TEST(PdfBuilderTest, OnePageWithStandardFont) {
    TempDir dir;
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addPage("BT /F1 12 Tf 72 720 Td (Hello fixture) Tj ET");
    pdf.save(dir / "one.pdf");

    auto check = QpdfCheck(dir / "one.pdf");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("No syntax or stream encoding errors"), std::string::npos)
        << check.output;
    EXPECT_NE(PdfToText(dir / "one.pdf").find("Hello fixture"), std::string::npos);
    std::string info = PdfInfo(dir / "one.pdf");
    EXPECT_EQ(InfoField(info, "Pages"), "1") << info;
    // PdfRect defaults to 612 x 792, so a page with no options is US Letter.
    EXPECT_EQ(InfoField(info, "Page size"), "612 x 792 pts (letter)") << info;
    EXPECT_EQ(InfoField(info, "Encrypted"), "no") << info;
}

bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

// The file rewritten by qpdf in its readable QDF form (uncompressed, no object streams).
std::string QdfText(const std::filesystem::path& pdf, const std::string& password = {}) {
    // The output sits next to the input with ".qdf" appended, e.g. links.pdf.qdf. With object
    // streams disabled, every object appears as plain text for Contains to search.
    std::filesystem::path out = pdf;
    out += ".qdf";
    std::vector<std::string> argv = {"qpdf", "--qdf", "--object-streams=disable"};
    if (!password.empty())
        argv.push_back("--password=" + password);
    argv.push_back(pdf.string());
    argv.push_back(out.string());
    auto r = RunCommand(argv);
    // Uses EXPECT rather than ASSERT, so the file is still read after a failed run and the
    // following checks fail on its content.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ReadFileBytes(out);
}

void ExpectClean(const std::filesystem::path& pdf, const std::string& password = {}) {
    auto check = QpdfCheck(pdf, password);
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_TRUE(Contains(check.output, "No syntax or stream encoding errors")) << check.output;
}

TEST(PdfBuilderTest, EmbeddedFontsGiveTheirText) {
    TempDir dir;
    const std::u32string cidText = U"Identity \u00e9t\u00e9";
    PdfBuilder pdf;
    pdf.addTrueTypeFont("TT", LiberationFont("Serif-Regular"))
        .addType1Font("T1", UrwType1Font("NimbusSans-Bold"))
        .addCidTrueTypeFont("C0", LiberationFont("Sans-Regular"), cidText)
        .addStandardFont("HW", "Helvetica", FontOptions{.withWidths = true});
    pdf.addPage(
        "BT /TT 14 Tf 72 700 Td (TrueType words) Tj ET\n"
        "BT /T1 14 Tf 72 660 Td (Type1 words) Tj ET\n"
        "BT /C0 14 Tf 72 620 Td " +
        GlyphIdsHex(LiberationFont("Sans-Regular"), cidText) +
        " Tj ET\n"
        "BT /HW 14 Tf 72 580 Td (Standard with widths) Tj ET");
    pdf.save(dir / "fonts.pdf");

    ExpectClean(dir / "fonts.pdf");
    std::string text = PdfToText(dir / "fonts.pdf");
    EXPECT_TRUE(Contains(text, "TrueType words")) << text;
    EXPECT_TRUE(Contains(text, "Type1 words")) << text;
    // These are the UTF-8 bytes of the two "é" in cidText. The CID font's text can only come back
    // through the ToUnicode CMap that addCidTrueTypeFont writes from cidText.
    EXPECT_TRUE(Contains(text, "Identity \xC3\xA9t\xC3\xA9")) << text;
    EXPECT_TRUE(Contains(text, "Standard with widths")) << text;

    // pdffonts lists each font with its type and whether it is embedded.
    std::string fonts = RunCommand({"pdffonts", (dir / "fonts.pdf").string()}).output;
    EXPECT_TRUE(Contains(fonts, "LiberationSerif")) << fonts;
    EXPECT_TRUE(Contains(fonts, "NimbusSans-Bold")) << fonts;
    EXPECT_TRUE(Contains(fonts, "CID TrueType")) << fonts;
    // Counts " yes " in the pdffonts table, resuming one byte past each hit. The check is at-least
    // because the standard Helvetica is not embedded and the same word can occur in more than one
    // column.
    int embedded = 0;
    for (size_t pos = 0; (pos = fonts.find(" yes ", pos)) != std::string::npos; ++pos)
        ++embedded;
    EXPECT_GE(embedded, 3) << fonts;
}

TEST(PdfBuilderTest, DifferencesAndToUnicodeDecideTheText) {
    TempDir dir;
    PdfBuilder pdf;
    // Code 1 is the "ffi" ligature glyph, code 2 a renamed "A"; ToUnicode maps 3 to "Z".
    FontOptions diffs;
    // A Differences run assigns consecutive codes from the first one: code 1 gets ffi and code 2
    // gets A.
    diffs.differences = {{1, {"ffi", "A"}}};
    pdf.addType1Font("T1", UrwType1Font("NimbusRoman-Regular"), diffs);
    FontOptions mapped;
    // The key is the byte '3' (0x33), the code that "(3) Tj" shows.
    mapped.toUnicode = ToUnicodeCMap({{'3', U"Z"}});
    pdf.addStandardFont("F2", "Times-Roman", mapped);
    FontOptions broken;
    broken.toUnicode = BrokenToUnicodeCMap();
    pdf.addStandardFont("F3", "Courier", broken);
    pdf.addPage(
        "BT /T1 12 Tf 72 700 Td (o\\001ce \\002) Tj ET\n"
        "BT /F2 12 Tf 72 680 Td (3) Tj ET\n"
        "BT /F3 12 Tf 72 660 Td (DEF) Tj ET");
    pdf.save(dir / "diffs.pdf");

    ExpectClean(dir / "diffs.pdf");
    std::string text = PdfToText(dir / "diffs.pdf");
    // In the C++ literal, "\\001" becomes the PDF octal escape \001, that is code 1. Extraction
    // yields either the expanded "ffi" or the ligature character U+FB03, whose UTF-8 bytes are EF
    // AC 83.
    EXPECT_TRUE(Contains(text, "office A") || Contains(text,
                                                       "o\xEF\xAC\x83"
                                                       "ce A"))
        << text;
    EXPECT_TRUE(Contains(text, "Z")) << text;
    EXPECT_TRUE(Contains(text, "DEF")) << text;  // unmapped codes fall back to the encoding
}

TEST(PdfBuilderTest, PagesRotationAndBoxes) {
    TempDir dir;
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addPage("BT /F1 12 Tf 72 720 Td (first) Tj ET");
    pdf.addPage("BT /F1 12 Tf 72 500 Td (second) Tj ET",
                {.mediaBox = {0, 0, 595, 842}, .cropBox = PdfRect{50, 50, 545, 792}, .rotate = 90});
    pdf.addPage("BT /F1 12 Tf 10 10 Td (third) Tj ET",
                {.mediaBox = {0, 0, 200, 100}, .rotate = 270});
    pdf.save(dir / "pages.pdf");

    ExpectClean(dir / "pages.pdf");
    std::string info = PdfInfo(dir / "pages.pdf", {"-f", "1", "-l", "3", "-box"});
    EXPECT_EQ(InfoField(info, "Pages"), "3");
    // The expected size is that of the crop box: 545 - 50 by 792 - 50. The 90-degree rotation does
    // not swap the numbers pdfinfo prints here.
    EXPECT_EQ(InfoField(info, "Page    2 size"), "495 x 742 pts") << info;
    EXPECT_EQ(InfoField(info, "Page    2 rot"), "90") << info;
    EXPECT_EQ(InfoField(info, "Page    3 rot"), "270") << info;
    EXPECT_TRUE(Contains(InfoField(info, "Page    2 MediaBox"), "595.00")) << info;
    std::string second = PdfToText(dir / "pages.pdf", {"-f", "2", "-l", "2"});
    EXPECT_TRUE(Contains(second, "second")) << second;
    EXPECT_FALSE(Contains(second, "first")) << second;
}

// The label becomes the test name suffix through the name generator in INSTANTIATE_TEST_SUITE_P.
struct EncryptionCase {
    const char* label;
    Encryption method;
    // Each method is identified by the security handler revision that qpdf prints, e.g. "R = 4"
    // for AES_128.
    const char* expectInCheck;  // what qpdf --check reports about the method
};

class PdfBuilderEncryption : public ::testing::TestWithParam<EncryptionCase> {};

TEST_P(PdfBuilderEncryption, OpensWithEitherPasswordOnly) {
    const auto& c = GetParam();
    TempDir dir;
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addPage("BT /F1 12 Tf 72 720 Td (secret text) Tj ET");
    pdf.setInfo("Title", "Locked");
    Permissions perms;
    perms.extract = false;
    pdf.save(dir / "enc.pdf", Encrypted(c.method, "user", "owner", perms));

    ExpectClean(dir / "enc.pdf", "user");
    ExpectClean(dir / "enc.pdf", "owner");
    // Both passwords must open the file cleanly, while an unknown password must make qpdf exit
    // non-zero.
    auto check = QpdfCheck(dir / "enc.pdf", "user");
    EXPECT_TRUE(Contains(check.output, c.expectInCheck)) << check.output;
    auto wrong = QpdfCheck(dir / "enc.pdf", "wrong");
    EXPECT_NE(wrong.exitCode, 0) << wrong.output;

    auto enc =
        RunCommand({"qpdf", "--password=owner", "--show-encryption", (dir / "enc.pdf").string()});
    // Only extraction was turned off, so the owner's view of the permissions must show just that
    // restriction.
    EXPECT_TRUE(Contains(enc.output, "extract for any purpose: not allowed")) << enc.output;

    std::string info = PdfInfo(dir / "enc.pdf", {"-upw", "user"});
    EXPECT_TRUE(Contains(InfoField(info, "Encrypted"), "yes")) << info;
    EXPECT_EQ(InfoField(info, "Title"), "Locked") << info;
    // Text is read with the owner password because the permissions given to the user forbid
    // extraction.
    std::string text = PdfToText(dir / "enc.pdf", {"-opw", "owner"});
    EXPECT_TRUE(Contains(text, "secret text")) << text;
}

INSTANTIATE_TEST_SUITE_P(Methods, PdfBuilderEncryption,
                         ::testing::Values(EncryptionCase{"RC4_40", Encryption::RC4_40, "R = 2"},
                                           EncryptionCase{"RC4_128", Encryption::RC4_128, "R = 3"},
                                           EncryptionCase{"AES_128", Encryption::AES_128, "R = 4"},
                                           EncryptionCase{"AES_256", Encryption::AES_256, "R = 6"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PdfBuilderTest, ImagesFormsAndResources) {
    TempDir dir;
    std::string rgb;
    // Builds 16 x 16 RGB pixels, 3 bytes each, 768 bytes in all. Red rises with x (0 to 240 in
    // steps of 16), green with y, and blue stays at 128.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            rgb += {char(x * 16), char(y * 16), char(128)};
    std::string gray(16 * 16, '\x80');
    // Each mask row of 16 one-bit pixels fills 2 bytes, so 16 rows take 32 bytes. 0xAA alternates
    // set and clear bits.
    std::string mask(2 * 16, '\xAA');  // 16 rows of 16 one-bit pixels

    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addImage("ImRaw", {.width = 16, .height = 16, .samples = rgb, .filter = ImageFilter::Raw});
    pdf.addImage("ImFlate", {.width = 16, .height = 16, .samples = rgb, .smask = gray});
    pdf.addImage("ImJpeg", {.width = 16, .height = 16, .samples = rgb, .filter = ImageFilter::DCT});
    pdf.addImage("ImMask", {.width = 16, .height = 16, .samples = mask, .imageMask = true});
    // This is a palette of hival 1, so two RGB entries in 6 bytes. The samples are the indices 0
    // and 1, one byte each at 8 bits per component.
    pdf.addImage("ImIdx", {.width = 2,
                           .height = 1,
                           .bitsPerComponent = 8,
                           .colorSpace = "[/Indexed /DeviceRGB 1 <FF000000FF00>]",
                           .samples = std::string("\x00\x01", 2)});
    pdf.addResource("ExtGState", "GS1", "<< /ca 0.5 >>");
    pdf.addForm("Fm1", "BT /F1 10 Tf 0 0 Td (inside form) Tj ET", {0, 0, 200, 20},
                std::array<double, 6>{1, 0, 0, 1, 0, 0}, {"F1"});
    // Each image is scaled to 64 x 64 pt by its cm. The stencil mask is drawn after "0 0 1 rg"
    // because a mask paints the current fill colour.
    pdf.addPage(
        "q 64 0 0 64 72 600 cm /ImRaw Do Q q 64 0 0 64 150 600 cm /ImFlate Do Q\n"
        "q 64 0 0 64 228 600 cm /ImJpeg Do Q q 0 0 1 rg 64 0 0 64 306 600 cm /ImMask Do Q\n"
        "q 64 0 0 32 384 600 cm /ImIdx Do Q /GS1 gs q 1 0 0 1 72 500 cm /Fm1 Do Q");
    // A page that lists only what it uses.
    pdf.addPage("q 1 0 0 1 72 700 cm /Fm1 Do Q", {.resources = {"Fm1"}});
    pdf.save(dir / "images.pdf");

    ExpectClean(dir / "images.pdf");
    std::string list = RunCommand({"pdfimages", "-list", (dir / "images.pdf").string()}).output;
    EXPECT_TRUE(Contains(list, "jpeg")) << list;
    EXPECT_TRUE(Contains(list, "smask")) << list;
    EXPECT_TRUE(Contains(list, "stencil")) << list;
    EXPECT_TRUE(Contains(list, "index")) << list;
    std::string text = PdfToText(dir / "images.pdf");
    // pdftotext ends each page with a form feed, so two of them mean two pages.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 2);
    size_t first = text.find("inside form");
    ASSERT_NE(first, std::string::npos) << text;
    // The form must give its text on both pages. The second page lists only Fm1, so the form's own
    // F1 resource is what makes its text readable there.
    EXPECT_NE(text.find("inside form", first + 1), std::string::npos) << text;
}

TEST(PdfBuilderTest, LinksDestinationsAndInfo) {
    TempDir dir;
    PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    int p0 = pdf.addPage("BT /F1 12 Tf 72 720 Td (links) Tj ET");
    int p1 = pdf.addPage("BT /F1 12 Tf 72 720 Td (target) Tj ET");
    pdf.addLinkUri(p0, {72, 700, 200, 730}, "https://example.org/a(b)")
        .addLinkGoTo(p0, {72, 650, 200, 680}, p1, 700)
        .addLinkNamed(p0, {72, 600, 200, 630}, "chapter2")
        .addNamedDest("chapter2", p1, 720)
        .addNamedDest("appendix", p1, 300, false)
        .addAnnotation(p1, "<< /Subtype /Text /Rect [10 10 30 30] /Contents (a note) >>")
        .setInfo("Title", "Fixture \xC3\xA9t\xC3\xA9 \xE2\x82\xAC")  // not PDFDoc: UTF-16BE
        .setInfo("Author", "Plain", true)
        .setInfo("Subject", "Simple");
    pdf.save(dir / "links.pdf");

    ExpectClean(dir / "links.pdf");
    std::string info = PdfInfo(dir / "links.pdf");
    EXPECT_EQ(InfoField(info, "Title"), "Fixture \xC3\xA9t\xC3\xA9 \xE2\x82\xAC") << info;
    EXPECT_EQ(InfoField(info, "Author"), "Plain") << info;
    std::string dests = PdfInfo(dir / "links.pdf", {"-dests"});
    EXPECT_TRUE(Contains(dests, "chapter2")) << dests;
    EXPECT_TRUE(Contains(dests, "appendix")) << dests;

    std::string qdf = QdfText(dir / "links.pdf");
    // The parentheses in the URI must be escaped inside the literal string.
    EXPECT_TRUE(Contains(qdf, "/URI (https://example.org/a\\(b\\))")) << "URI missing";
    // With utf16 forced, even ASCII is written as the byte order mark FE FF followed by UTF-16BE
    // code units, 0050 006c 0061 0069 006e for "Plain".
    EXPECT_TRUE(Contains(qdf, "/Author <feff0050006c00610069006e>")) << "UTF-16 author missing";
    // addLinkNamed writes the destination name as a string, matching the name tree entry added for
    // chapter2. "appendix" went into the catalog's /Dests instead, and pdfinfo -dests lists both.
    EXPECT_TRUE(Contains(qdf, "/Dest (chapter2)"));
    EXPECT_TRUE(Contains(qdf, "/Subtype /Text"));
}

TEST(PdfBuilderTest, EscapeHatchesAndObjectStreams) {
    TempDir dir;
    PdfBuilder pdf;
    int obj = pdf.addObject("<< /Marker (odd case) >>");
    int stream = pdf.addStreamObject("<< /Type /EmbeddedThing >>", "raw bytes");
    pdf.addPage("0 0 m 10 10 l S");
    // The numbers returned by addObject and addStreamObject become indirect references by
    // appending " 0 R".
    pdf.setCatalogEntry("OrvelTest", std::to_string(obj) + " 0 R")
        .setPageEntry(0, "OrvelStream", std::to_string(stream) + " 0 R")
        .setCatalogEntry("PageMode", "/UseOutlines");
    SaveOptions opts;
    opts.objectStreams = true;
    opts.compressContent = false;
    pdf.save(dir / "odd.pdf", opts);
    ExpectClean(dir / "odd.pdf");

    // The QDF rewrite is searched rather than the saved file itself, because the saved file keeps
    // these objects inside object streams.
    std::string qdf = QdfText(dir / "odd.pdf");
    EXPECT_TRUE(Contains(qdf, "/OrvelTest")) << qdf;
    EXPECT_TRUE(Contains(qdf, "/Marker (odd case)")) << qdf;
    EXPECT_TRUE(Contains(qdf, "/Type /EmbeddedThing")) << qdf;
    EXPECT_TRUE(Contains(qdf, "raw bytes")) << qdf;
    EXPECT_TRUE(Contains(qdf, "/PageMode /UseOutlines")) << qdf;
    // Object streams need a cross-reference stream.
    EXPECT_TRUE(Contains(ReadFileBytes(dir / "odd.pdf"), "/Type /XRef"));
}

TEST(PdfBuilderTest, SaveIsDeterministicAndRejectsEmptyDocuments) {
    PdfBuilder empty;
    // Saving a builder with no pages is rejected with std::logic_error.
    EXPECT_THROW(empty.saveToString(), std::logic_error);

    PdfBuilder pdf;
    pdf.addPage("");
    // Two saves of the same builder must give identical bytes.
    EXPECT_EQ(pdf.saveToString(), pdf.saveToString());
    // Page 3 does not exist in a one-page document, so addAnnotation throws at once.
    EXPECT_THROW(pdf.addAnnotation(3, "<< /Subtype /Text >>"), std::out_of_range);
    // Both calls sit inside one EXPECT_THROW, so the unknown resource name "Nope" may be rejected
    // either when the page is added or when the document is saved.
    EXPECT_THROW(pdf.addPage("", {.resources = {"Nope"}});
                 pdf.saveToString(), std::invalid_argument);
}

}  // namespace
}  // namespace orvel::test
