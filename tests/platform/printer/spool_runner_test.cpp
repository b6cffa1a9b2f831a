// The spool runner with the real Helper: EMF pages drawn with libuemf, wrapped in a spool
// file, played into a PDF in Helper's automatic mode; the status file and the Ready event
// are the runner's.
#include "platform/printer/spool_runner.h"

#include <gtest/gtest.h>
#include <uemf.h>

#include <regex>

#include "core/print_pdf_settings.h"
#include "core/registry_helper.h"
#include "platform/system/named_event.h"
#include "tests/helper/spool_builder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace orvel::printer {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RunCommand;

// One EMF page made with libuemf: the header with the frame (0.01 mm) and the device size
// at 600 dpi, a filled rectangle, the end record.
std::string EmfPageBytes(const fs::path& scratch, int32_t frameW, int32_t frameH) {
    const int32_t devW = static_cast<int32_t>(frameW * 600LL / 2540);
    const int32_t devH = static_cast<int32_t>(frameH * 600LL / 2540);
    EMFTRACK* et = nullptr;
    EMFHANDLES* eht = nullptr;
    EXPECT_EQ(emf_start(scratch.c_str(), 1 << 16, 1 << 16, &et), 0);
    EXPECT_EQ(emf_htable_create(128, 128, &eht), 0);
    U_RECTL bounds = rectl_set(pointl_set(0, 0), pointl_set(devW - 1, devH - 1));
    U_RECTL frame = rectl_set(pointl_set(0, 0), pointl_set(frameW, frameH));
    emf_append(reinterpret_cast<U_ENHMETARECORD*>(
                   U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr, sizel_set(devW, devH),
                                   sizel_set(frameW / 100, frameH / 100), 0)),
               et, 1);
    uint32_t brush = 0;
    U_LOGBRUSH lb = logbrush_set(U_BS_SOLID, colorref_set(40, 90, 200), U_HS_SOLIDCLR);
    emf_append(reinterpret_cast<U_ENHMETARECORD*>(createbrushindirect_set(&brush, eht, lb)), et, 1);
    emf_append(reinterpret_cast<U_ENHMETARECORD*>(selectobject_set(brush, eht)), et, 1);
    emf_append(reinterpret_cast<U_ENHMETARECORD*>(U_EMRRECTANGLE_set(
                   rectl_set(pointl_set(devW / 10, devH / 10), pointl_set(devW / 2, devH / 3)))),
               et, 1);
    emf_append(reinterpret_cast<U_ENHMETARECORD*>(U_EMREOF_set(0, nullptr, et)), et, 1);
    EXPECT_EQ(emf_finish(et, eht), 0);
    emf_free(&et);
    emf_htable_free(&eht);
    return ReadFileBytes(scratch);
}

class SpoolRunnerTest : public ::testing::Test {
protected:
    SpoolRunnerTest() {
        env_.Set("TMPDIR", (dir_ / "tmp").string());
        env_.Unset("XDG_RUNTIME_DIR");
        env_.Set("XDG_CONFIG_HOME", (dir_ / "config").string());
        env_.Set("XDG_DATA_HOME", (dir_ / "data").string());
        env_.Set("HOME", dir_.path().string());
        // No display: Helper's messages go to its terminal instead of waiting for a click.
        for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env_.Unset(v);
        fs::create_directories(dir_ / "tmp");
    }

    // A spool file of an A4 portrait and a Letter landscape page.
    fs::path MakeSpool() {
        test::SpoolBuilder spool(u"Quarterly.xlsx");
        spool.Devmode(600, 600);
        spool.Record(12, EmfPageBytes(dir_ / "a4.emf", 21000, 29700));
        spool.Record(12, EmfPageBytes(dir_ / "letter.emf", 27940, 21590));
        fs::path p = dir_ / "job.spl";
        test::WriteFileBytes(p, spool.bytes());
        return p;
    }

    static void SetOutputPath(const std::string& path) {
        CRegistryHelper key(kPdfProfilesKey, true);
        std::string value = path;
        ASSERT_TRUE(key.ExchangeString("PrinterOutputPath", value));
    }

    test::TempDir dir_;
    test::ScopedEnv env_;
};

TEST_F(SpoolRunnerTest, HelperSavesTheSpoolsPagesAndReportsThroughTheStatusFile) {
    const fs::path out = dir_ / "out.pdf";
    SetOutputPath(out.string());
    // An old status file must not count for this job.
    test::WriteFileBytes(SpoolRunner::StatusFilePath(), "1\n0\n");

    const SpoolJobResult r = SpoolRunner(ORVEL_HELPER).Run(MakeSpool().string(), "Quarterly.xlsx");
    EXPECT_EQ(r.exitCode, 0);
    ASSERT_TRUE(r.autoSaved.has_value());
    EXPECT_TRUE(*r.autoSaved);
    EXPECT_FALSE(r.readySignalled) << "Helper sets the event only after a dialog";

    const std::string info = RunCommand({"pdfinfo", "-f", "1", "-l", "2", out.string()}).output;
    EXPECT_TRUE(std::regex_search(info, std::regex("Pages: +2"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Page +1 size: +595\\.\\d+ x 841\\.\\d+")))
        << info;
    EXPECT_TRUE(std::regex_search(info, std::regex("Page +2 size: +792(\\.\\d+)? x 612"))) << info;
}

TEST_F(SpoolRunnerTest, FailedSaveIsReadFromTheStatusFile) {
    SetOutputPath((dir_ / "no such folder" / "out.pdf").string());
    const SpoolJobResult r = SpoolRunner(ORVEL_HELPER).Run(MakeSpool().string(), "Quarterly.xlsx");
    ASSERT_TRUE(r.autoSaved.has_value());
    EXPECT_FALSE(*r.autoSaved);
    EXPECT_FALSE(fs::exists(dir_ / "no such folder"));
}

TEST_F(SpoolRunnerTest, MissingHelperGivesNoResult) {
    const SpoolJobResult r = SpoolRunner(dir_ / "no-helper").Run(MakeSpool().string(), "x");
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_FALSE(r.autoSaved.has_value());
    // The runner's Ready event exists only while Helper runs.
    EXPECT_FALSE(system::NamedEvent::Open(kPrinterReadyEventName).has_value());
}

TEST(SpoolStatusFile, ReadsOnlyWellFormedResultsOfThisJob) {
    test::TempDir dir;
    struct Case {
        const char* text;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"1\n2000000000\n", true},         {"0\n2000000000\n", false}, {"1\n999\n", std::nullopt},
        {"7\n2000000000\n", std::nullopt}, {"", std::nullopt},         {"1\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::WriteFileBytes(dir / "status", c.text);
        EXPECT_EQ(SpoolRunner::ReadStatusFile(dir / "status", 1000), c.expected);
    }
    EXPECT_EQ(SpoolRunner::ReadStatusFile(dir / "missing", 0), std::nullopt);
}

}  // namespace
}  // namespace orvel::printer
