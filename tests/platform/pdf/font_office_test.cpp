// Fonts of a PDF written by LibreOffice: TrueType subsets with ToUnicode.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/pdf/document.h"
#include "platform/pdf/font.h"
#include "platform/pdf/instance.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

// Converts a one-line text file to PDF with headless soffice, with -env:UserInstallation pointing
// the profile into the temp dir. It then checks that the single TrueType font in the output is an
// embedded subset with descriptor metrics and a ToUnicode map.
TEST(LibreOfficeFonts, TrueTypeSubsets) {
    if (!test::HaveProgram("soffice"))
        GTEST_SKIP() << "LibreOffice is not installed";
    Instance instance;
    test::TempDir dir;
    // Writer imports plain text in Liberation Mono.
    test::WriteFileBytes(dir / "doc.txt", "Hello caf\xC3\xA9 Office\n");
    auto run = test::RunCommand(
        {"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
         "--convert-to", "pdf", "--outdir", dir.path().string(), (dir / "doc.txt").string()},
        240);
    // run.output is streamed, so a failed conversion shows soffice's messages.
    ASSERT_TRUE(std::filesystem::exists(dir / "doc.pdf")) << run.output;

    auto doc = Document::Open(dir / "doc.pdf");
    int checked = 0;
    for (const CosObject& dict : doc->fonts()) {
        auto font = Font::FromCos(dict);
        if (font->subtype() != FontSubtype::kTrueType)
            continue;
        const std::string& name = font->baseName();
        ASSERT_GT(name.size(), 7u);
        // A subset BaseFont carries a six-letter tag and '+' before the real name, which puts the
        // '+' at index 6.
        EXPECT_EQ(name[6], '+') << name;  // a subset
        EXPECT_TRUE(font->isEmbedded());
        EXPECT_EQ(font->programKind(), FontProgramKind::kTrueType);
        EXPECT_TRUE(font->metrics().from_descriptor);
        EXPECT_TRUE(font->metrics().flags & 1) << "fixed pitch";
        ASSERT_TRUE(font->toUnicode()) << name;
        // Every letter of the text has a code, and its width is the
        // monospaced font's.
        for (char16_t c : std::u16string(u"Helocaf\u00E9O")) {
            bool found = false;
            // The code for a character is not known in advance, so each one-byte code is tried
            // until its ToUnicode text matches. found also ends the loop early.
            for (uint32_t code = 0; code < 256 && !found; ++code) {
                if (font->Unicode({code, 1}) != std::u16string(1, c))
                    continue;
                found = true;
                EXPECT_EQ(font->widths()[code], 600) << "code " << code;
            }
            EXPECT_TRUE(found) << static_cast<int>(c);
        }
        ++checked;
    }
    // Exactly one TrueType font is expected, so both a missing font and a second one fail here.
    EXPECT_EQ(checked, 1);
}

}  // namespace
}  // namespace orvel::pdf
