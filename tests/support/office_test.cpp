/*
 * Checks conversions through a real LibreOffice, skipping every test when soffice is absent. One
 * test runs an HTML and a text conversion at the same time and reads their PDFs back with
 * pdftotext. The other makes sure a missing input fails and removes a stale output.
 */
#include "tests/support/office.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/support/test_support.h"

namespace orvel::test {
namespace {

std::string PdfText(const std::filesystem::path& pdf) {
    // "-" makes pdftotext write to standard output, which RunCommand captures. `-layout` keeps
    // table cells on one line.
    return RunCommand({"pdftotext", "-layout", pdf.string(), "-"}).output;
}

class OfficeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body as well.
        if (!HaveOffice())
            GTEST_SKIP() << "LibreOffice is not installed";
    }
};

TEST_F(OfficeTest, ConvertsHtmlAndTextToPdfSideBySide) {
    TempDir dir;
    WriteFileBytes(dir / "table.html",
                   "<html><body><h1>Quarterly figures</h1>"
                   "<table border=1><tr><td>North</td><td>1200</td></tr>"
                   "<tr><td>South</td><td>950</td></tr></table></body></html>");
    WriteFileBytes(dir / "notes.txt", "Plain text line one\nPlain text line two\n");

    // Two conversions at once: each has its own profile, so neither waits for or
    // breaks the other.
    auto html = std::async(std::launch::async,
                           [&] { return OfficeConvert(dir / "table.html", "pdf", dir / "out"); });
    auto text = std::async(std::launch::async,
                           [&] { return OfficeConvert(dir / "notes.txt", "pdf", dir / "out"); });
    // get() blocks until each conversion ends, so both results are complete before checking.
    OfficeResult a = html.get();
    OfficeResult b = text.get();

    ASSERT_TRUE(a.ok) << a.log;
    // The output path comes from the input stem and the format, not from LibreOffice's own naming.
    EXPECT_EQ(a.output, dir / "out" / "table.pdf");
    std::string t = PdfText(a.output);
    EXPECT_NE(t.find("Quarterly figures"), std::string::npos) << t;
    EXPECT_NE(t.find("South"), std::string::npos) << t;

    ASSERT_TRUE(b.ok) << b.log;
    t = PdfText(b.output);
    EXPECT_NE(t.find("Plain text line two"), std::string::npos) << t;
}

TEST_F(OfficeTest, MissingInputFailsWithoutOutput) {
    TempDir dir;
    // The stale file sits at the output path the missing gone.txt would produce.
    WriteFileBytes(dir / "gone.pdf", "stale");  // left from an earlier run
    OfficeResult r = OfficeConvert(dir / "gone.txt", "pdf", dir.path());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.log.find("input not found"), std::string::npos) << r.log;
    // Removed even though the input was never found, because OfficeConvert deletes the output
    // before it checks the input.
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.pdf"));
}

}  // namespace
}  // namespace orvel::test
