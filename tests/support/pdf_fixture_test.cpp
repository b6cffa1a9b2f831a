#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orvel::test {
namespace {

CommandResult QpdfCheck(const std::filesystem::path& pdf, const std::string& password = {}) {
    std::vector<std::string> argv = {"qpdf"};
    if (!password.empty()) argv.push_back("--password=" + password);
    argv.push_back("--check");
    argv.push_back(pdf.string());
    return RunCommand(argv);
}

std::string PdfToText(const std::filesystem::path& pdf, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"pdftotext"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(pdf.string());
    argv.push_back("-");
    return RunCommand(argv).output;
}

std::string PdfInfo(const std::filesystem::path& pdf, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv = {"pdfinfo"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(pdf.string());
    return RunCommand(argv).output;
}

// One "Key: value" line of pdfinfo's output, value trimmed; empty when absent.
std::string InfoField(const std::string& info, const std::string& key) {
    size_t pos = 0;
    while (pos < info.size()) {
        size_t end = info.find('\n', pos);
        if (end == std::string::npos) end = info.size();
        std::string line = info.substr(pos, end - pos);
        pos = end + 1;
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
    EXPECT_EQ(InfoField(info, "Page size"), "612 x 792 pts (letter)") << info;
    EXPECT_EQ(InfoField(info, "Encrypted"), "no") << info;
}

}  // namespace
}  // namespace orvel::test
