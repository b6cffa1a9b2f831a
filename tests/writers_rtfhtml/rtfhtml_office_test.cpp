// LibreOffice reads the RTF writer's sample document back: text in every script, the
// table, the pictures and the shapes.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/office.h"
#include "tests/support/test_support.h"
#include "tests/writers_rtfhtml/samples.h"

namespace orvel::test {
namespace {

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class RtfOffice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveOffice()) {
            GTEST_SKIP() << "LibreOffice is not installed";
        }
        path_ = (dir_ / "sample.rtf").string();
        WriteRtf(path_, WriteSampleDocument);
    }
    TempDir dir_;
    std::string path_;
};

TEST_F(RtfOffice, ReadsTextTableAndDrawing) {
    // Flat ODF shows what LibreOffice made of everything: text, table cells, pictures and
    // drawing shapes.
    const OfficeResult r = OfficeConvert(path_, "fodt", dir_ / "out");
    ASSERT_TRUE(r.ok) << r.log;
    const std::string xml = ReadFileBytes(r.output);
    for (const char* text : {"Hello RTF world",
                             "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
                             "\xD0\xBC\xD0\xB8\xD1\x80 \xE2\x82\xAC",  // Привет мир €
                             "\xE4\xB8\xAD\xE6\x96\x87 \xEF\xBC\xA1\xEA\xB0\x80 caf\xC3\xA9",
                             "{x}\\y", "North", "1200", "South", "950", "Boxed text"}) {
        EXPECT_NE(xml.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(Count(xml, "<table:table-cell"), 4u) << "table cells";
    EXPECT_GE(Count(xml, "<office:binary-data>"), 2u) << "pictures";
    EXPECT_NE(xml.find("https://example.org/a?b=1&amp;c={2}"), std::string::npos)
        << "shape link";
    // The title went through \u escapes and its code-page fallbacks.
    EXPECT_NE(xml.find("Sample &lt;script&gt; \xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82"),
              std::string::npos)
        << "title";
}

TEST_F(RtfOffice, PicturesSurviveAsImages) {
    // In a PDF made from the document, both pictures are images of their own size.
    const OfficeResult r = OfficeConvert(path_, "pdf", dir_ / "pdf");
    ASSERT_TRUE(r.ok) << r.log;
    const CommandResult list = RunCommand({"pdfimages", "-list", r.output.string()});
    ASSERT_EQ(list.exitCode, 0) << list.output;
    EXPECT_TRUE(std::regex_search(list.output, std::regex(R"(\n\s*\d+\s+\d+\s+image\s+8\s+8\s)")))
        << list.output;
    EXPECT_TRUE(std::regex_search(list.output, std::regex(R"(\n\s*\d+\s+\d+\s+image\s+16\s+16\s)")))
        << list.output;
    const CommandResult text = RunCommand({"pdftotext", r.output.string(), "-"});
    EXPECT_NE(text.output.find("Hello RTF world"), std::string::npos) << text.output;
}

}  // namespace
}  // namespace orvel::test
