/*
 * Tests ConvertPdfSettings: the registry name and default of every Setting, saving and loading
 * through the per-user program key, how the output format picks the engine and the file extension,
 * and when the per-format options page is shown through the installed UserPrompt. Tests that touch
 * the registry run inside an IsolatedHome, so they start without a stored key. ScriptedPrompt both
 * records which pages were shown and decides whether each is cancelled.
 */
#include "core/convert_settings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/registry_helper.h"
#include "tests/core/core_test_env.h"

namespace orvel {
namespace {

using system::RegistryKey;
using system::RegistryRoot;
using system::RegistryType;

TEST(ConvertPdfSettingsTest, DefaultsAndNames) {
    struct Row {
        Setting s;
        const char* name;
        int32_t def;
    };
    const Row rows[] = {
        {Setting::ShowHtml, "Show Html", 1},
        {Setting::HtmlExportOption, "Html Export Option", 0},
        {Setting::BkImage, "BkImage", 1},
        {Setting::AutoRotatePageHtml, "Auto Rotate Page Html", 1},
        {Setting::ShowRtf, "Show Rtf", 0},
        {Setting::RtfExportOption, "Rtf Export Option", 1},
        {Setting::AutoRotatePageRtf, "Auto Rotate Page Rtf", 1},
        {Setting::PerformOcrRtf, "Perform OCR Rtf", 0},
        {Setting::ShowJpeg, "Show Jpeg", 1},
        {Setting::JpegResolution, "Jpeg Resolution", 2},
        {Setting::JpegLevel, "Jpeg Level", 6},
        {Setting::Progressive, "Progressive", 0},
        {Setting::Grayscale, "Grayscale", 0},
        {Setting::DisableColorSubsampling, "Disable Color Subsampling", 0},
        {Setting::Optimized, "Optimized", 0},
        {Setting::ShowTiff, "Show Tiff", 1},
        {Setting::TiffResolution, "Tiff Resolution", 2},
        {Setting::TiffLevel, "Tiff Level", 2},
        {Setting::MultiPageTiff, "Multi-Page TIFF", 0},
        {Setting::ShowExcel, "Show Excel", 1},
        {Setting::ExcelExportOption, "Excel Export Option", 0},
        {Setting::ExcelExportOption2, "Excel Export Option 2", 1},
        {Setting::ExcelDecimalComma, "Excel Export Decimal Separator Comma", 0},
        {Setting::PptShow, "Ppt Show", 1},
        {Setting::PptOrientation, "Ppt Orientation", 0},
        {Setting::PptMouseClick, "Ppt Mouse Click", 1},
        {Setting::PptAutoAfter, "Ppt Auto After", 0},
        {Setting::PptColor, "Ppt Color", 0},
        {Setting::PptTime, "Ppt Time", 1},
        {Setting::OutputFormat, "Output Format", 0},
    };
    // Fails the build when a Setting is added without a row here, since the table must hold
    // exactly kSettingCount entries.
    static_assert(std::size(rows) == kSettingCount);
    ConvertPdfSettings s;
    for (const Row& r : rows) {
        EXPECT_EQ(GetSettingInfo(r.s).registryName, r.name);
        EXPECT_EQ(s[r.s], r.def) << r.name;
    }
}

TEST(ConvertPdfSettingsTest, FirstRunKeepsDefaultsAndEveryValueRoundTrips) {
    test::IsolatedHome home;
    ConvertPdfSettings s;
    // LoadSave(false) loads, and it returns false when the key is missing, leaving every default
    // in place.
    EXPECT_FALSE(s.LoadSave(false));  // no key yet
    EXPECT_EQ(s, ConvertPdfSettings());

    ConvertPdfSettings changed;
    // Distinct values 100, 101, ... make a setting that is saved or loaded under another setting's
    // name show up in the comparison.
    for (int i = 0; i < kSettingCount; ++i)
        changed.values[size_t(i)] = 100 + i;
    // A value wider than 16 bits checks that the full 32-bit DWORD survives the round trip.
    changed[Setting::PptColor] = 0x00FF8040;
    ASSERT_TRUE(changed.LoadSave(true));

    // Every value is a DWORD of its own name.
    auto key = RegistryKey::Open(RegistryRoot::CurrentUser, kProgramKey);
    ASSERT_TRUE(key);
    // Exactly one value per setting, so nothing extra is written.
    EXPECT_EQ(key->ValueNames().size(), size_t(kSettingCount));
    for (int i = 0; i < kSettingCount; ++i) {
        auto v = key->Query(GetSettingInfo(Setting(i)).registryName);
        ASSERT_TRUE(v) << GetSettingInfo(Setting(i)).registryName;
        EXPECT_EQ(v->type, RegistryType::Dword);
    }

    ConvertPdfSettings loaded;
    ASSERT_TRUE(loaded.LoadSave(false));
    EXPECT_EQ(loaded, changed);
}

TEST(ConvertPdfSettingsTest, LoadKeepsMissingValuesAndReadsTextNumbers) {
    test::IsolatedHome home;
    auto key = RegistryKey::Create(RegistryRoot::CurrentUser, kProgramKey);
    ASSERT_TRUE(key);
    key->SetString("Jpeg Level", "9");
    key->SetString("Tiff Level", "lzw");  // not a number: the value stays
    key->SetDword("Output Format", 5);
    ConvertPdfSettings s;
    ASSERT_TRUE(s.LoadSave(false));
    ConvertPdfSettings expected;
    expected[Setting::JpegLevel] = 9;
    expected[Setting::OutputFormat] = 5;
    // Jpeg Level is read from its text, Tiff Level keeps its default 2 because lzw is not a
    // number, and every setting that was not written keeps its default.
    EXPECT_EQ(s, expected);
}

TEST(ConvertPdfSettingsTest, EngineAndExtensionByFormat) {
    struct Case {
        int32_t format;
        int32_t excelMethod;
        bool ownEngine;
        const char* ext;
    };
    // XLS uses the own engine only when Excel Export Option 2 is 0; formats outside the known
    // range, such as 8 or -1, give no engine and an empty extension.
    const Case cases[] = {
        {kFormatDoc, 1, true, ".doc"},
        {kFormatHtml, 1, true, ".html"},
        {kFormatRtf, 1, true, ".rtf"},
        {kFormatTxt, 1, true, ".txt"},
        {kFormatXls, 1, false, ".xls"},
        {kFormatXls, 0, true, ".xls"},
        {kFormatJpeg, 1, true, ".jpeg"},
        {kFormatTiff, 1, true, ".tiff"},
        {kFormatPpt, 1, true, ".ppt"},
        {8, 1, false, ""},
        {-1, 0, false, ""},
    };
    for (const Case& c : cases) {
        ConvertPdfSettings s;
        s[Setting::OutputFormat] = c.format;
        s[Setting::ExcelExportOption2] = c.excelMethod;
        EXPECT_EQ(s.UseOwnEngine(), c.ownEngine) << c.format << "/" << c.excelMethod;
        EXPECT_EQ(s.GetExtension(), c.ext) << c.format;
    }
}

TEST(ConvertPdfSettingsTest, OptionsPageShownByTheFormatsShowValue) {
    test::ScriptedPrompt prompt;
    // With the defaults DOC and TXT show nothing; the other formats show their page.
    for (int32_t format = 0; format <= 7; ++format) {
        ConvertPdfSettings s;
        s[Setting::OutputFormat] = format;
        prompt.pagesShown.clear();
        // RTF is not shown here because Show Rtf defaults to 0, while the Show values of HTML,
        // JPEG, TIFF, Excel and PowerPoint default to 1.
        bool expectShown = format != kFormatDoc && format != kFormatRtf && format != kFormatTxt;
        // The script cancels every page: a shown page stops the conversion.
        EXPECT_EQ(s.ShowOptionsPage(), !expectShown) << format;
        bool shown = !prompt.pagesShown.empty();
        EXPECT_EQ(shown, expectShown) << format;
        if (!shown)
            continue;
        // Exactly one page is shown, for the format being converted.
        EXPECT_EQ(prompt.pagesShown, std::vector<int>{format});
        EXPECT_EQ(s, [&] {
            ConvertPdfSettings d;
            d[Setting::OutputFormat] = format;
            return d;
        }());  // Cancel changes nothing
    }
    // The RTF page shows once its Show value is set; OK keeps the page's edits.
    ConvertPdfSettings s;
    s[Setting::OutputFormat] = kFormatRtf;
    s[Setting::ShowRtf] = 1;
    // Returning true answers OK; the page unticks its own Show value and changes the export
    // option.
    prompt.editPage = [](ConvertPdfSettings& edited) {
        edited[Setting::ShowRtf] = 0;
        edited[Setting::RtfExportOption] = 3;
        return true;
    };
    EXPECT_TRUE(s.ShowOptionsPage());
    EXPECT_EQ(s[Setting::ShowRtf], 0);
    EXPECT_EQ(s[Setting::RtfExportOption], 3);
    // Unticked Show: not shown next time.
    prompt.pagesShown.clear();
    // ShowOptionsPage returns true when no page is shown, so the conversion goes on.
    EXPECT_TRUE(s.ShowOptionsPage());
    EXPECT_TRUE(prompt.pagesShown.empty());
}

TEST(ConvertPdfSettingsTest, WithoutAPromptTheConversionGoesOn) {
    ConvertPdfSettings s;
    s[Setting::OutputFormat] = kFormatJpeg;
    // No prompt is installed here, so even JPEG, whose Show Jpeg defaults to 1, goes on without
    // asking.
    EXPECT_TRUE(s.ShowOptionsPage());
    // TXT has no Show setting and maps to Setting::Count; PowerPoint maps to Ppt Show.
    EXPECT_EQ(ShowSettingOf(kFormatTxt), Setting::Count);
    EXPECT_EQ(ShowSettingOf(kFormatPpt), Setting::PptShow);
}

}  // namespace
}  // namespace orvel
