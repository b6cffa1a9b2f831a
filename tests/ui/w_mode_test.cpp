// The command-line conversion to Word ("-w") through real processes on a machine without
// a display: the program as built (with its document engine) and the same start-up with
// the scripted engine. The desktop's launcher is a recording stand-in found through PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>

#include "core/registry_helper.h"
#include "tests/support/pdf_fixture.h"
#include "tests/core/core_test_env.h"
#include "tests/support/test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

class WModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        env_.Unset("DISPLAY");
        env_.Unset("WAYLAND_DISPLAY");
        env_.Unset("QT_QPA_PLATFORM");
        fs::create_directories(documents());
        fs::create_directories(bin());
        record_ = home_.path() / "launched.txt";
        // The launcher stand-in appends its arguments to the record, one line each.
        fs::path launcher = bin() / "xdg-open";
        test::WriteFileBytes(launcher,
                             "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record_.string() + "'\n");
        fs::permissions(launcher, fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        env_.Set("PATH", bin().string() + ":" + (path ? path : "/usr/bin:/bin"));
    }

    fs::path documents() const { return home_.path() / "Documents"; }
    fs::path bin() const { return home_.path() / "bin"; }
    fs::path log() const {
        return home_.path() / "data" / "Orvel PDF Creator Pro" / "Orvel PDF Creator Pro.log";
    }
    std::string Pdf(const std::string& relative) {
        fs::path p = home_.path() / "in" / relative;
        fs::create_directories(p.parent_path());
        fs::copy_file(test::FixturesDir() / "cairo-cid.pdf", p,
                      fs::copy_options::overwrite_existing);
        return p.string();
    }
    // The launcher runs detached: wait for the lines it is expected to record. A test whose
    // run opens a document waits for it, or the late stand-in would write its record into
    // the home while the home is being removed, and leave it behind.
    std::vector<std::string> Launched(size_t expected) {
        std::vector<std::string> lines;
        for (int i = 0; i < 600; ++i) {
            lines.clear();
            std::ifstream in(record_);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (lines.size() >= expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return lines;
    }

    test::IsolatedHome home_;
    test::ScopedEnv env_;
    fs::path record_;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(WModeTest, TheProgramConvertsWithItsOwnEngineAndOpensTheResult) {
    std::string a = Pdf("a.pdf");
    test::CommandResult r = test::RunCommand({ORVEL_MAIN_PROGRAM, "-w", a});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path out = documents() / "a.doc";
    EXPECT_TRUE(Contains(r.output, "Converted " + a + " to " + out.string())) << r.output;
    ASSERT_TRUE(fs::exists(out));
    if (test::HaveProgram("catdoc")) {
        test::CommandResult text = test::RunCommand({"catdoc", "-w", out.string()});
        EXPECT_EQ(text.exitCode, 0) << text.output;
        EXPECT_FALSE(text.output.empty());
    }
    EXPECT_EQ(Launched(1), (std::vector<std::string>{out.string()}));
    EXPECT_TRUE(Contains(test::ReadFileBytes(log()), "open in word"));
}

// Each failure names its file and says why, on the terminal and in the log; the files
// after it are still converted.
TEST_F(WModeTest, TheProgramsOwnEngineSaysWhyAFileFailed) {
    const fs::path in = home_.path() / "in";
    fs::create_directories(in / "folder.pdf");
    test::WriteFileBytes(in / "text.pdf", "just some text, no PDF at all\n");
    test::WriteFileBytes(in / "empty.pdf", "");
    test::WriteFileBytes(in / "broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\n");
    const std::string good = Pdf("good.pdf");
    const std::pair<std::string, std::string> failures[] = {
        {(in / "folder.pdf").string(), "it is a folder"},
        {(in / "text.pdf").string(), "not a PDF file"},
        {(in / "empty.pdf").string(), "the file is empty"},
        {(in / "broken.pdf").string(), "the file is damaged beyond repair"},
        {(in / "missing.pdf").string(), "no such file"},
    };
    std::vector<std::string> args{ORVEL_MAIN_PROGRAM, "-w"};
    for (const auto& [path, reason] : failures)
        args.push_back(path);
    args.push_back(good);
    test::CommandResult r = test::RunCommand(args);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    const std::string logText = test::ReadFileBytes(log());
    for (const auto& [path, reason] : failures) {
        const std::string line = "Could not open file " + path + ": " + reason;
        EXPECT_TRUE(Contains(r.output, line)) << line << "\n" << r.output;
        EXPECT_TRUE(Contains(logText, line)) << line;
    }
    EXPECT_TRUE(fs::exists(documents() / "good.doc"));
    EXPECT_EQ(Launched(1), (std::vector<std::string>{(documents() / "good.doc").string()}));
}

// The bytes of a .doc with its FILETIME properties of today blanked.
std::string WithoutTodaysTimeStamps(std::string bytes) {
    constexpr std::uint64_t kTicksPerSecond = 10'000'000;
    constexpr std::uint64_t kUnixEpoch = 11'644'473'600;  // seconds from 1601 to 1970
    const auto now = std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
    const std::uint64_t from = (now + kUnixEpoch - 86'400) * kTicksPerSecond;
    const std::uint64_t to = (now + kUnixEpoch + 86'400) * kTicksPerSecond;
    for (std::size_t i = 4; i + 8 <= bytes.size(); ++i) {
        if (bytes.compare(i - 4, 4, std::string("\x40\0\0\0", 4)) != 0)
            continue;
        std::uint64_t v = 0;
        for (int k = 7; k >= 0; --k)
            v = (v << 8) | static_cast<std::uint8_t>(bytes[i + std::size_t(k)]);
        if (v >= from && v <= to)
            bytes.replace(i, 8, 8, '\0');
    }
    return bytes;
}

// What the first run learns of the installed fonts is kept in the programs' data folder; a
// later run takes it from there and matches a font the document does not embed to the
// same installed face, so it writes the same document.
TEST_F(WModeTest, LaterRunsMatchFontsFromTheCachedCatalogueAndWriteTheSameDocument) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica-Bold");
    pdf.addStandardFont("F2", "Times-Italic");
    pdf.addPage(
        "BT /F1 18 Tf 72 720 Td (Invoice 2041) Tj ET "
        "BT /F2 11 Tf 72 690 Td (Payable within thirty days) Tj ET");
    const fs::path in = home_.path() / "in" / "letter.pdf";
    fs::create_directories(in.parent_path());
    pdf.save(in);
    const fs::path cache_folder = home_.path() / "data" / "Orvel PDF Creator Pro";
    const fs::path cache = cache_folder / "installed-faces-orvel-pdf-creator-pro";

    test::CommandResult first = test::RunCommand({ORVEL_MAIN_PROGRAM, "-w", in.string()});
    ASSERT_EQ(first.exitCode, 0) << first.output;
    ASSERT_TRUE(fs::exists(cache));
    const auto cached = fs::last_write_time(cache);
    test::CommandResult second = test::RunCommand({ORVEL_MAIN_PROGRAM, "-w", in.string()});
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_EQ(fs::last_write_time(cache), cached);  // nothing new to keep
    // Another converting program keeps a cache of its own and leaves this one alone, so
    // programs that run in turn do not read every font file again at each start.
    test::CommandResult other = test::RunCommand(
        {ORVEL_CONVERT_PROGRAM, in.string(), (home_.path() / "other.doc").string()});
    ASSERT_EQ(other.exitCode, 0) << other.output;
    EXPECT_TRUE(fs::exists(cache_folder / "installed-faces-orvel-convert"));
    EXPECT_EQ(fs::last_write_time(cache), cached);

    const std::string a = test::ReadFileBytes(documents() / "letter.doc");
    const std::string b = test::ReadFileBytes(documents() / "letter(1).doc");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(WithoutTodaysTimeStamps(a) == WithoutTodaysTimeStamps(b));
    test::CommandResult text =
        test::RunCommand({"catdoc", (documents() / "letter(1).doc").string()});
    EXPECT_TRUE(Contains(text.output, "Payable within thirty days")) << text.output;
    EXPECT_EQ(Launched(2).size(), 2u);  // one for each run of the program
}

// The libraries for downloads (and the ones they need) are loaded by the download, not by
// every start of the program.
TEST_F(WModeTest, TheProgramStartsWithoutTheDownloadLibraries) {
    test::CommandResult r = test::RunCommand({"ldd", ORVEL_MAIN_PROGRAM});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(Contains(r.output, "libc.so")) << r.output;
    for (const char* library : {"libcurl", "libssh2", "libldap", "librtmp"})
        EXPECT_FALSE(Contains(r.output, library)) << library << "\n" << r.output;
}

// The libraries the dynamic loader mapped into the processes of one run (the program and
// whatever it started), as its trace of LD_DEBUG=files lists them.
std::string LoadedLibraries(const fs::path& traceFolder, const std::vector<std::string>& argv,
                            test::CommandResult* result) {
    fs::create_directories(traceFolder);
    test::ScopedEnv env;
    env.Set("LD_DEBUG", "files");
    env.Set("LD_DEBUG_OUTPUT", (traceFolder / "trace").string());  // one file per process
    *result = test::RunCommand(argv);
    std::string loaded;
    for (const auto& entry : fs::directory_iterator(traceFolder))
        loaded += test::ReadFileBytes(entry.path());
    return loaded;
}

// Runs that show no window never load Qt's GUI libraries nor the windows module: a
// conversion with "-w", a printer-side step, and the main window asked for where no
// display can be reached.
TEST_F(WModeTest, RunsWithoutWindowsLoadNoWindowLibraries) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    pdf.addPage("BT /F1 12 Tf 72 720 Td (Dear customer) Tj ET");
    const fs::path letter = home_.path() / "in" / "letter.pdf";
    fs::create_directories(letter.parent_path());
    pdf.save(letter);
    struct Run {
        const char* what;
        std::vector<std::string> argv;
        int exitCode;
    };
    const Run runs[] = {
        {"-w", {ORVEL_MAIN_PROGRAM, "-w", letter.string()}, 0},
        {"-preprocess", {ORVEL_MAIN_PROGRAM, "-preprocess", "/nonexistent/job.ini"}, 1},
        {"main window without a display", {ORVEL_MAIN_PROGRAM}, 2},
    };
    int n = 0;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        test::CommandResult r;
        const std::string loaded =
            LoadedLibraries(home_.path() / ("trace" + std::to_string(n++)), run.argv, &r);
        EXPECT_EQ(r.exitCode, run.exitCode) << r.output;
        // The trace is real: it names the C library every process maps.
        ASSERT_TRUE(Contains(loaded, "libc.so.6")) << loaded;
        for (const char* library : {"libQt6Widgets", "libQt6Gui", "libQt6DBus", "libxkbcommon",
                                    "libEGL", "libGLX", "libharfbuzz", "OrvelWindows"})
            EXPECT_FALSE(Contains(loaded, library)) << library;
    }
    EXPECT_TRUE(fs::exists(documents() / "letter.doc"));
    EXPECT_EQ(Launched(1), (std::vector<std::string>{(documents() / "letter.doc").string()}));
}

// Flate over Flate of `size` zero bytes: a few hundred bytes in the file.
std::string NestedFlateOfZeros(std::size_t size) {
    Pl_Buffer outer("outer");
    Pl_Flate outer_flate("outer flate", &outer, Pl_Flate::a_deflate);
    Pl_Flate inner_flate("inner flate", &outer_flate, Pl_Flate::a_deflate);
    const std::vector<unsigned char> block(std::size_t{1} << 20, 0);
    for (std::size_t done = 0; done < size; done += block.size())
        inner_flate.write(block.data(), std::min(block.size(), size - done));
    inner_flate.finish();
    auto b = outer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// A file of a kilobyte whose image would decode to 192 MB: the image is left out, the
// page's text is kept, and the log says what was refused.
TEST_F(WModeTest, DataThatWouldDecodeToGigabytesIsLeftOutAndTheLogSaysWhy) {
    constexpr int kSide = 8000;
    const std::string bomb = NestedFlateOfZeros(std::size_t{kSide} * kSide * 3);
    ASSERT_LT(bomb.size(), 2048u);
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    const int image = pdf.addStreamObject(
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(kSide) + " /Height " +
            std::to_string(kSide) +
            " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter [/FlateDecode /FlateDecode] >>",
        bomb);
    pdf.addResource("XObject", "Im1", std::to_string(image) + " 0 R");
    pdf.addPage("BT /F1 14 Tf 72 720 Td (Quarterly figures) Tj ET q 400 0 0 400 72 200 cm /Im1 Do Q");
    const fs::path in = home_.path() / "in" / "bomb.pdf";
    fs::create_directories(in.parent_path());
    pdf.save(in);

    test::CommandResult r = test::RunCommand({ORVEL_MAIN_PROGRAM, "-w", in.string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path out = documents() / "bomb.doc";
    ASSERT_TRUE(fs::exists(out));
    test::CommandResult text = test::RunCommand({"catdoc", out.string()});
    EXPECT_TRUE(Contains(text.output, "Quarterly figures")) << text.output;
    const std::string logText = test::ReadFileBytes(log());
    EXPECT_TRUE(Contains(logText, "[convert] " + in.string() + ": stream ")) << logText;
    EXPECT_TRUE(Contains(logText, ": decoded data too large (more than ")) << logText;
    EXPECT_EQ(Launched(1), (std::vector<std::string>{out.string()}));
}

TEST_F(WModeTest, ConvertsEachFileIntoTheDocumentsFolderAndOpensIt) {
    test::WriteFileBytes(documents() / "report.doc", "an older file");
    std::string first = Pdf("one/report.pdf"), second = Pdf("two/report.pdf");
    test::CommandResult r = test::RunCommand({ORVEL_FAKE_ENGINE_PROGRAM, "-w", first, second});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const fs::path out1 = documents() / "report(1).doc", out2 = documents() / "report(2).doc";
    EXPECT_EQ(test::ReadFileBytes(out1), "FAKE doc of " + first + "\n");
    EXPECT_EQ(test::ReadFileBytes(out2), "FAKE doc of " + second + "\n");
    EXPECT_EQ(test::ReadFileBytes(documents() / "report.doc"), "an older file");
    EXPECT_TRUE(Contains(r.output, "Converted " + first + " to " + out1.string())) << r.output;
    EXPECT_TRUE(Contains(r.output, "Converted " + second + " to " + out2.string())) << r.output;
    auto launched = Launched(2);
    std::sort(launched.begin(), launched.end());
    EXPECT_EQ(launched, (std::vector<std::string>{out1.string(), out2.string()}));
    std::string logText = test::ReadFileBytes(log());
    EXPECT_TRUE(Contains(logText, "[convert pdf task]\ninputfile= " + first));
    EXPECT_TRUE(Contains(logText, "End Application: Orvel PDF Creator Pro"));
}

TEST_F(WModeTest, TheConfiguredOutputFolderWinsAndFailuresDoNotStopTheOthers) {
    fs::path folder = home_.path() / "converted";
    fs::create_directories(folder);
    {
        CRegistryHelper key(kProgramKey, true);
        std::string value = folder.string();
        ASSERT_TRUE(key.ExchangeString("ConverterOutputFolder", value));
    }
    std::string good = Pdf("good.pdf");
    std::string missing = (home_.path() / "in" / "missing.pdf").string();
    test::CommandResult r = test::RunCommand({ORVEL_FAKE_ENGINE_PROGRAM, "-w", missing, good});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Contains(r.output, "Could not open file " + missing)) << r.output;
    EXPECT_TRUE(fs::exists(folder / "good.doc"));
    EXPECT_FALSE(fs::exists(documents() / "good.doc"));
    EXPECT_EQ(Launched(1), (std::vector<std::string>{(folder / "good.doc").string()}));
}

// The application the launcher starts may run for long: it must not hold the pipe that
// the program's output goes to, or whoever reads that output would wait for it.
TEST_F(WModeTest, TheLaunchedApplicationDoesNotHoldTheProgramsOutput) {
    test::WriteFileBytes(bin() / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" +
                                                 record_.string() + "'\nexec sleep 20\n");
    std::string a = Pdf("a.pdf");
    // Were the pipe held, the call would run into its time limit and fail.
    test::CommandResult r = test::RunCommand({ORVEL_FAKE_ENGINE_PROGRAM, "-w", a}, 15);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(Launched(1), (std::vector<std::string>{(documents() / "a.doc").string()}));
}

TEST_F(WModeTest, WithoutALauncherTheFileStaysAndTheRunGoesOn) {
    fs::remove(bin() / "xdg-open");
    env_.Set("PATH", bin().string());  // no xdg-open anywhere
    std::string a = Pdf("a.pdf");
    test::CommandResult r = test::RunCommand({ORVEL_FAKE_ENGINE_PROGRAM, "-w", a});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::exists(documents() / "a.doc"));
    EXPECT_TRUE(Contains(test::ReadFileBytes(log()), "No default application could be started"));
}

// Requests that need a window fail with a clear message on a machine without a display,
// instead of aborting the program.
TEST_F(WModeTest, WithoutADisplayWindowRequestsFailClearly) {
    std::string locked = Pdf("protected.pdf");
    std::string plain = Pdf("plain.pdf");
    test::CommandResult r = test::RunCommand({ORVEL_FAKE_ENGINE_PROGRAM, "-w", locked, plain});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Contains(r.output,
                         "File \"protected.pdf\" is password protected. No window can "
                         "be shown to ask for its password (neither DISPLAY nor "
                         "WAYLAND_DISPLAY is set)."))
        << r.output;
    EXPECT_TRUE(Contains(r.output, "Could not open file " + locked)) << r.output;
    EXPECT_TRUE(fs::exists(documents() / "plain.doc"));
    EXPECT_FALSE(fs::exists(documents() / "protected.doc"));

    // An option page the settings ask for: nothing is converted.
    {
        CRegistryHelper key(kProgramKey, true);
        uint32_t show = 1;
        ASSERT_TRUE(key.ExchangeDword("Show Rtf", show));
    }
    std::string other = Pdf("other.pdf");
    r = test::RunCommand({ORVEL_FAKE_ENGINE_PROGRAM, "-w", other});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Contains(r.output, "options page of the output format to be shown")) << r.output;
    EXPECT_TRUE(Contains(r.output, "Cancelled: no file was converted.")) << r.output;
    EXPECT_FALSE(fs::exists(documents() / "other.doc"));

    // An X display that cannot be reached is no display either.
    env_.Set("DISPLAY", ":987");
    r = test::RunCommand({ORVEL_FAKE_ENGINE_PROGRAM, "-w", other});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Contains(r.output, "the X display :987 cannot be reached")) << r.output;
    EXPECT_EQ(Launched(1), (std::vector<std::string>{(documents() / "plain.doc").string()}));
}

// A program whose windows module is missing (a damaged installation) still converts what
// needs no window, and says why a window request failed instead of crashing.
TEST_F(WModeTest, WithoutTheWindowsModuleWindowRequestsSayWhy) {
    const fs::path alone = home_.path() / "alone" / "orvel-fake-engine-program";
    fs::create_directories(alone.parent_path());
    fs::copy_file(ORVEL_FAKE_ENGINE_PROGRAM, alone);
    env_.Set("QT_QPA_PLATFORM", "offscreen");  // a platform that needs no display server
    std::string locked = Pdf("protected.pdf");
    std::string plain = Pdf("plain.pdf");
    test::CommandResult r = test::RunCommand({alone.string(), "-w", locked, plain});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Contains(r.output, "No window can be shown to ask for its password (")) << r.output;
    EXPECT_TRUE(Contains(r.output, "OrvelWindows.so")) << r.output;
    EXPECT_TRUE(fs::exists(documents() / "plain.doc"));
    EXPECT_TRUE(Contains(test::ReadFileBytes(log()), "The windows cannot be shown: "));
    EXPECT_EQ(Launched(1), (std::vector<std::string>{(documents() / "plain.doc").string()}));
}

TEST_F(WModeTest, OtherModesSayWhatThisBuildLacks) {
    test::CommandResult r = test::RunCommand({ORVEL_MAIN_PROGRAM});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    // Without a display the main window cannot open, and the program says why.
    EXPECT_TRUE(Contains(r.output, "The main window cannot be shown")) << r.output;
    // The printer-side steps run; a job file that is not there fails with the reason.
    r = test::RunCommand({ORVEL_MAIN_PROGRAM, "-preprocess", "/nonexistent/job.ini"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_TRUE(Contains(r.output, "print job file \"/nonexistent/job.ini\" is missing"))
        << r.output;
    r = test::RunCommand({ORVEL_MAIN_PROGRAM, "-w"});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_TRUE(Contains(r.output, "No PDF file given")) << r.output;
    r = test::RunCommand({ORVEL_MAIN_PROGRAM, "--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Contains(r.output, "Orvel PDF Creator Pro ")) << r.output;
}

}  // namespace
}  // namespace orvel
