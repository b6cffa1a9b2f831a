// The TXT and HTML converters, and the "simple text" method of DOC and RTF, run through the
// real document engine: the task writes what the engine exports, and a failure reaches the
// user as a message that says why.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/converters.h"
#include "core/document_engine.h"
#include "core/tasks.h"
#include "tests/core/core_test_env.h"
#include "tests/core/test_receivers.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// "Hi" and "there" as UTF-16LE lines after the byte-order mark.
const std::string kText("\xFF\xFEH\0i\0\r\0\n\0t\0h\0e\0r\0e\0\r\0\n\0", 24);

// Fixture that makes the real document engine the conversion engine for each test and writes a
// one-page PDF with two text lines, "Hi" above "there", as input_ in the isolated home directory.
class RealEngineConverters : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine in place before the test is kept here so that TearDown can put it back;
        // otherwise later tests would keep running against the real engine.
        previous_ = GetConversionEngine();
        SetConversionEngine(&engine::DocumentEngine());
        // The session lives for the whole test. TearDown releases it before swapping the engine
        // back, so it ends while its own engine is still the active one.
        session_ = engine::DocumentEngine().StartThreadSession();
        test::PdfBuilder pdf;
        pdf.addStandardFont("F1", "Helvetica");
        pdf.addPage("BT /F1 12 Tf 72 720 Td (Hi) Tj ET BT /F1 12 Tf 72 700 Td (there) Tj ET");
        input_ = (home_.path() / "in.pdf").string();
        pdf.save(input_);
    }
    void TearDown() override {
        session_.reset();
        SetConversionEngine(previous_);
    }
    std::string Out(const std::string& name) const { return (home_.path() / name).string(); }

    test::IsolatedHome home_;
    test::ScriptedPrompt prompt_;
    ConversionEngine* previous_ = nullptr;
    std::unique_ptr<EngineThreadSession> session_;
    std::string input_;
};

TEST_F(RealEngineConverters, TextHtmlAndSimpleTextWriteTheirFiles) {
    struct Case {
        const char* name;
        int32_t format;
        int32_t word_method;
        const char* file;
    } cases[] = {
        {"TXT", kFormatTxt, 0, "out.txt"},
        {"DOC as simple text", kFormatDoc, 3, "out.doc"},
        {"RTF as simple text", kFormatRtf, 3, "out.rtf"},
        {"HTML", kFormatHtml, 0, "out.html"},
    };
    // Each case converts the same input with a fresh receiver, so no events carry over between
    // cases. The case names give RtfExportOption 3 as the simple-text method for DOC and RTF, and
    // 0 for the formats that ignore it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertPdfSettings s;
        s[Setting::OutputFormat] = c.format;
        s[Setting::RtfExportOption] = c.word_method;
        test::InPlaceReceiver receiver;
        ConvertPdfTask task(input_, Out(c.file), s, &receiver);
        ASSERT_NO_THROW(task.Run());
        EXPECT_TRUE(task.IsDone());
        const std::string bytes = test::ReadFileBytes(Out(c.file));
        // HTML is checked only for the two paragraph texts, since the markup around them is not
        // fixed here. The other three formats must equal kText byte for byte, so DOC and RTF in
        // simple-text mode write exactly the file that TXT writes.
        if (c.format == kFormatHtml) {
            EXPECT_NE(bytes.find(">Hi</p>"), std::string::npos) << bytes;
            EXPECT_NE(bytes.find(">there</p>"), std::string::npos) << bytes;
        } else {
            EXPECT_EQ(bytes, kText);
        }
    }
}

TEST_F(RealEngineConverters, UnwritableOutputFailsWithTheReason) {
    // A regular file named "file" makes "file/out" a path below a file, so writing the output must
    // fail for both formats.
    test::WriteFileBytes(home_.path() / "file", "x");
    for (int32_t format : {kFormatTxt, kFormatHtml}) {
        ConvertPdfSettings s;
        s[Setting::OutputFormat] = format;
        test::InPlaceReceiver receiver;
        ConvertPdfTask task(input_, Out("file/out"), s, &receiver);
        try {
            task.Run();
            ADD_FAILURE() << "converted into a path below a file";
        } catch (const std::runtime_error& e) {
            // The message must name the input file, so the user sees which conversion failed.
            EXPECT_NE(std::string(e.what()).find("Could not convert file " + input_),
                      std::string::npos)
                << e.what();
        }
        // The failed conversion must leave the existing file's contents untouched.
        EXPECT_EQ(test::ReadFileBytes(home_.path() / "file"), "x");
    }
}

}  // namespace
}  // namespace orvel
