// The checked-in fixtures stay valid and hold what tests/fixtures/README.md says.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orvel::test {
namespace {

// One checked-in PDF and what the command-line tools must report for it; `pages` is kept as text
// because it is pasted straight into the expected pdfinfo line.
struct FixtureCase {
    const char* file;
    const char* pages;
    std::vector<std::string> texts;  // pdftotext output contains each
    std::vector<std::string> fonts;  // pdffonts output contains each
};

// GoogleTest calls this to print the parameter, so a failing case is labelled by its file name
// rather than by the struct's raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.file;
}

class CheckedInFixture : public ::testing::TestWithParam<FixtureCase> {};

// Only qpdf's exit code is checked; for pdfinfo, pdftotext and pdffonts the output is searched for
// substrings, and a failure prints the whole output.
TEST_P(CheckedInFixture, IsValidAndHasItsContent) {
    const auto& c = GetParam();
    std::string pdf = (FixturesDir() / c.file).string();
    auto check = RunCommand({"qpdf", "--check", pdf});
    EXPECT_EQ(check.exitCode, 0) << check.output;

    std::string info = RunCommand({"pdfinfo", pdf}).output;
    // The padding has to match pdfinfo's exact spacing, and the trailing newline keeps a count of
    // "2" from also matching "20".
    EXPECT_NE(info.find(std::string("Pages:           ") + c.pages + "\n"), std::string::npos)
        << info;
    std::string text = RunCommand({"pdftotext", pdf, "-"}).output;
    for (const auto& t : c.texts)
        EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    std::string fonts = RunCommand({"pdffonts", pdf}).output;
    for (const auto& f : c.fonts)
        EXPECT_NE(fonts.find(f), std::string::npos) << f << "\n" << fonts;
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheckedInFixture,
    ::testing::Values(FixtureCase{"latex-ligatures.pdf",
                                  "2",
                                  {"office staff were efficient", "Back to section 1"},
                                  {"CMR10", "NimbusRomNo9L-Regu", "Custom"}},
                      FixtureCase{"office-table.pdf",
                                  "1",
                                  {"Sales by region", "Z\xC3\xBCrich", "2045"},
                                  {"LiberationSans-Bold", "TrueType"}},
                      FixtureCase{"cairo-cid.pdf",
                                  "2",
                                  {"Cairo CID text", "\xCE\x9A\xCE\xB1\xCE\xBB", "Turned line"},
                                  {"CID TrueType", "Identity-H"}},
                      FixtureCase{
                          "gs-images.pdf", "1", {"Ghostscript page with a JPEG"}, {"Type 1C"}}),
    [](const auto& info) {
        // Test names allow only letters, digits and underscores, so "latex-ligatures.pdf" becomes
        // "latex_ligatures": cut at the first dot, then each '-' turned into '_'.
        std::string name = info.param.file;
        name = name.substr(0, name.find('.'));
        for (auto& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

// Both substrings must appear in the pdfimages listing, so the file holds at least one image under
// each of the two encodings.
TEST(CheckedInFixtureImages, GhostscriptUsesDctAndCcitt) {
    std::string list =
        RunCommand({"pdfimages", "-list", (FixturesDir() / "gs-images.pdf").string()}).output;
    EXPECT_NE(list.find("jpeg"), std::string::npos) << list;
    EXPECT_NE(list.find("ccitt"), std::string::npos) << list;
}

}  // namespace
}  // namespace orvel::test
