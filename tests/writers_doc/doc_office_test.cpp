// The Word writer's documents opened by LibreOffice: text, formatting, sections, tables,
// links, text boxes and pictures as LibreOffice reads them back (flat ODF XML).
#include <gtest/gtest.h>

#include <regex>

#include "doc_test_support.h"
#include "tests/support/office.h"
#include "tests/support/test_support.h"

namespace orvel::test::doc {
namespace {

using writers::WRITER_TABLE_CELL;

class DocOffice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveOffice()) GTEST_SKIP() << "LibreOffice is not installed";
    }
    // Converts the document to flat ODF text and returns the XML.
    std::string ToFodt(const std::filesystem::path& doc) {
        OfficeResult r = OfficeConvert(doc, "fodt", dir_.path() / "out");
        EXPECT_TRUE(r.ok) << r.log;
        return r.ok ? ReadFileBytes(r.output) : std::string();
    }
    TempDir dir_;
};

TEST_F(DocOffice, Explore) {
    const auto path = dir_ / "explore.doc";
    WriteDocument(path, [](DocWriter& w) {
        BeginLetterPage(w);
        auto bold = Font("Liberation Serif", 14);
        bold.bold = 1;
        bold.color = writers::MakeColor(255, 0, 0);
        WriteParagraph(w, 1500, u"Bold red heading", bold);
        WriteParagraph(w, 2000, u"Plain text \u0416\u0417 \u4E2D\u6587 end");
        w.EndPage(false);
        w.BeginPage(15840, 12240, 1000, 1100, 1200, 1300);
        WriteParagraph(w, 1500, u"Landscape page");
        w.EndPage(true);
    });
    std::string xml = ToFodt(path);
    std::cout << xml.substr(xml.find("<office:automatic-styles>")) << "\n";
}

}  // namespace
}  // namespace orvel::test::doc
