// Links and pictures through whole conversions, read back by LibreOffice: a PDF that
// LibreOffice wrote with a web link and a link to a later page converts to .doc and .rtf
// whose hyperlinks keep their targets; a picture that no text overlaps is written in front
// of the text, one under text behind it; a form LibreOffice wrote gives its field boxes.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "engine/pdf_document.h"
#include "model/objects/text_run.h"
#include "model/unicode_text.h"
#include "platform/pdf/instance.h"
#include "tests/engine/engine_test_util.h"
#include "tests/support/office.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::engine {
namespace {

constexpr const char* kWebTarget = "https://example.org/docs?x=1";

class LinksOfficeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        ASSERT_TRUE(test::HaveOffice());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // A PDF that LibreOffice wrote with a web link and a link to the second page.
    static std::filesystem::path MakeLinkPdf() {
        const auto html = dir_->path() / "links.html";
        test::WriteFileBytes(
            html,
            "<html><body><p>Visit <a href=\"" + std::string(kWebTarget) +
                "\">the example site</a> for more.</p>\n"
                "<p>See <a href=\"#part2\">the second part</a> further on.</p>\n"
                "<p style=\"page-break-before: always\"><a name=\"part2\"></a>The second part "
                "begins here.</p></body></html>\n");
        const test::OfficeResult r = test::OfficeConvert(html, "pdf", dir_->path());
        EXPECT_TRUE(r.ok) << r.log;
        return r.ok ? r.output : std::filesystem::path();
    }

    static bool Convert(const std::filesystem::path& pdf, const std::filesystem::path& out) {
        PDFDocument doc;
        if (!doc.Open(pdf))
            return false;
        doc.SetConversionOptions({.ocr = model::OcrMode::kNever});
        return out.extension() == ".rtf" ? doc.ConvertToRtf(out, -1) : doc.ConvertToDoc(out, -1);
    }

    // The flat ODF text LibreOffice makes of a file.
    static std::string OfficeXml(const std::filesystem::path& file) {
        const auto out = dir_->path() / ("back-" + file.filename().string());
        std::filesystem::create_directories(out);
        const test::OfficeResult r = test::OfficeConvert(file, "fodt", out);
        EXPECT_TRUE(r.ok) << r.log;
        return r.ok ? test::ReadFileBytes(r.output) : std::string();
    }

    static std::set<std::string> LinkTargets(const std::string& xml) {
        std::set<std::string> targets;
        const std::regex href("<text:a [^>]*xlink:href=\"([^\"]*)\"");
        for (auto it = std::sregex_iterator(xml.begin(), xml.end(), href);
             it != std::sregex_iterator(); ++it) {
            std::string t = (*it)[1];
            for (std::size_t p; (p = t.find("&amp;")) != std::string::npos;)
                t.replace(p, 5, "&");
            targets.insert(t);
        }
        return targets;
    }

    // The text inside the first link to the target, without markup and outer spaces.
    static std::string LinkText(const std::string& xml, const std::string& target) {
        std::string escaped = target;
        for (std::size_t p = 0; (p = escaped.find('&', p)) != std::string::npos; p += 5)
            escaped.replace(p, 1, "&amp;");
        const std::size_t start = xml.find("xlink:href=\"" + escaped + "\"");
        if (start == std::string::npos)
            return {};
        const std::size_t open = xml.find('>', start);
        const std::size_t end = xml.find("</text:a>", open);
        if (open == std::string::npos || end == std::string::npos)
            return {};
        const std::string inner =
            std::regex_replace(xml.substr(open + 1, end - open - 1), std::regex("<[^>]*>"), "");
        const std::size_t first = inner.find_first_not_of(' ');
        const std::size_t last = inner.find_last_not_of(' ');
        return first == std::string::npos ? std::string() : inner.substr(first, last - first + 1);
    }

    pdf::Instance instance_;
    static test::TempDir* dir_;
};

test::TempDir* LinksOfficeTest::dir_ = nullptr;

TEST_F(LinksOfficeTest, WebAndPageLinksSurviveInDocAndRtf) {
    const std::filesystem::path pdf = MakeLinkPdf();
    ASSERT_FALSE(pdf.empty());
    for (const char* ext : {".doc", ".rtf"}) {
        SCOPED_TRACE(ext);
        const auto out = dir_->path() / (std::string("links") + ext);
        ASSERT_TRUE(Convert(pdf, out));
        const std::string xml = OfficeXml(out);
        const std::set<std::string> targets = LinkTargets(xml);
        EXPECT_TRUE(targets.count(kWebTarget)) << xml.substr(0, 4000);
        // The page link points at the bookmark of the second page.
        EXPECT_TRUE(targets.count("#bkmpage1")) << xml.substr(0, 4000);
        // The linked words stay inside their link.
        EXPECT_EQ(LinkText(xml, kWebTarget), "the example site");
        EXPECT_EQ(LinkText(xml, "#bkmpage1"), "the second part");
    }
}

TEST_F(LinksOfficeTest, APictureNoTextOverlapsIsWrittenInFrontOfTheText) {
    struct Case {
        const char* name;
        std::string text;  // drawn after the picture at 100 100 .. 300 300
        const char* wrap;  // LibreOffice's reading of the picture's place
    };
    const std::vector<Case> cases = {
        {"text beside", "BT /F1 12 Tf 72 700 Td (Text well above the picture.) Tj ET",
         "foreground"},
        {"text over it", "BT /F1 12 Tf 120 200 Td (Text over the picture.) Tj ET", "background"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PdfBuilder pdf;
        testing::AddPictureUnderTextPage(pdf, c.text);
        const auto source = dir_->path() / (std::string(c.name) + ".pdf");
        pdf.save(source);
        const auto out = dir_->path() / (std::string(c.name) + ".doc");
        ASSERT_TRUE(Convert(source, out));
        const std::string xml = OfficeXml(out);
        // The style of the picture's frame says whether it runs in front of the text.
        const std::regex frame("<draw:frame draw:style-name=\"([^\"]+)\"[^>]*>\\s*<draw:image");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(xml, m, frame)) << xml.substr(0, 4000);
        // run-through is "foreground" when LibreOffice leaves it out.
        const std::regex style("<style:style style:name=\"" + m[1].str() +
                               "\"[^>]*>\\s*<style:graphic-properties([^>]*)/>");
        std::smatch s;
        ASSERT_TRUE(std::regex_search(xml, s, style));
        std::smatch run;
        const std::string properties = s[1].str();
        const std::string wrap =
            std::regex_search(properties, run, std::regex("style:run-through=\"(\\w+)\""))
                ? run[1].str()
                : "foreground";
        EXPECT_EQ(wrap, c.wrap);
    }
}

TEST_F(LinksOfficeTest, AFormLibreOfficeWroteGivesItsFieldBoxes) {
    const auto html = dir_->path() / "form.html";
    test::WriteFileBytes(
        html,
        "<html><body><form>\n"
        "<p>Name: <input type=\"text\" name=\"name\" value=\"Alice\" size=\"20\"></p>\n"
        "<p>Agree: <input type=\"checkbox\" name=\"agree\" checked></p>\n"
        "<p>Pick: <input type=\"radio\" name=\"pick\" value=\"a\" checked> A "
        "<input type=\"radio\" name=\"pick\" value=\"b\"> B</p>\n"
        "<p>Code: <input type=\"text\" name=\"code\" value=\"FIXED\" readonly></p>\n"
        "</form></body></html>\n");
    const test::OfficeResult r = test::OfficeConvert(html, "pdf", dir_->path() / "form");
    ASSERT_TRUE(r.ok) << r.log;
    PDFDocument doc;
    ASSERT_TRUE(doc.Open(r.output));
    doc.SetOutputMode(model::kOutputDoc);
    ASSERT_TRUE(doc.WalkPage(0));
    model::PDFObjectDomain& page = doc.GetPageDomain();
    std::vector<model::PDFObjectDomain*> boxes;
    std::u16string page_text;
    for (int i = 0; i < page.GetCount(); ++i) {
        model::PDFObject* o = page.GetAt(i);
        if (o == nullptr)
            continue;
        if (o->GetType() == model::kObjectDomain)
            boxes.push_back(static_cast<model::PDFObjectDomain*>(o));
        else if (o->GetType() == model::kObjectTextRun)
            page_text += static_cast<model::PDFTextRun*>(o)->text;
    }
    // One box for each text field, one for the check box, one for each radio button.
    // (LibreOffice's HTML import drops "readonly": read-only fields are checked on files of
    // the fixture builder.)
    ASSERT_EQ(boxes.size(), 5u);
    int centred = 0;
    for (auto* box : boxes) {
        EXPECT_TRUE(box->IsTextBox());
        centred += box->paragraph_alignment == 1 ? 1 : 0;
    }
    EXPECT_EQ(centred, 3);
    // The page's own text stays, and the text fields' values, which LibreOffice keeps only
    // in the fields (their appearances are empty), fill their boxes.
    std::u16string all_text = page_text;
    for (auto* box : boxes) {
        for (int i = 0; i < box->GetCount(); ++i) {
            if (auto* o = box->GetAt(i); o != nullptr && o->GetType() == model::kObjectTextRun)
                all_text += static_cast<model::PDFTextRun*>(o)->text;
        }
    }
    for (const char* value : {"Name:", "Agree:", "Pick:", "Code:", "Alice", "FIXED"})
        EXPECT_NE(model::Utf16ToUtf8(all_text).find(value), std::string::npos) << value;
    // catdoc finds the values in the Word file.
    const auto doc_file = dir_->path() / "form.doc";
    ASSERT_TRUE(Convert(r.output, doc_file));
    const std::string doc_text = test::RunCommand({"catdoc", "-w", doc_file.string()}).output;
    for (const char* value : {"Alice", "FIXED", "Name:"})
        EXPECT_NE(doc_text.find(value), std::string::npos) << value << "\n" << doc_text;
}

}  // namespace
}  // namespace orvel::engine
