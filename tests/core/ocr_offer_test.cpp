// The offer to install the OCR plug-in's language data, made by the conversion document the
// first time a document needs OCR.
#include "core/pdf_document_ex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/notify.h"
#include "platform/ocr/language_data.h"
#include "tests/core/core_test_env.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class StatusReceiver final : public Receiver {
public:
    int OnSend(int, Sender*) override { return 0; }
    void OnStatusText(const char* text) override { status.emplace_back(text); }
    std::vector<std::string> status;
};

class OcrOfferTest : public ::testing::Test {
protected:
    OcrOfferTest() {
        // The system's data is a file of this test, so what is installed can be told apart.
        fs::create_directories(home_.path() / "tessdata");
        test::WriteFileBytes(home_.path() / "tessdata" / ocr::kLanguageDataFile, "test data");
        env_.Set("TESSDATA_PREFIX", (home_.path() / "tessdata").string());
        doc_.SetReceiver(&receiver_);
    }
    bool Ask() { return doc_.GetOcrEnginePath(data_, library_); }

    test::IsolatedHome home_;
    test::ScopedEnv env_;
    StatusReceiver receiver_;
    PDFDocumentEx doc_;
    std::string data_, library_;
};

// Without a display nobody can answer: the offer counts as "no", says so, and never blocks.
TEST_F(OcrOfferTest, WithoutAPromptTheOfferIsDeclinedWithAMessage) {
    ASSERT_EQ(GetUserPrompt(), nullptr);
    EXPECT_FALSE(Ask());
    EXPECT_TRUE(doc_.IsOcrDeclined());
    ASSERT_EQ(receiver_.status.size(), 1u);
    EXPECT_THAT(receiver_.status[0], HasSubstr("without OCR"));
    EXPECT_FALSE(fs::exists(OcrMarkerFolder()));
}

TEST_F(OcrOfferTest, NoIsAskedOncePerDocument) {
    test::ScriptedPrompt prompt;
    prompt.answers = {PromptAnswer::No};
    EXPECT_FALSE(Ask());
    EXPECT_FALSE(Ask());
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_THAT(prompt.asked[0].text, HasSubstr("Download the OCR plugin now?"));
    EXPECT_EQ(prompt.asked[0].buttons, PromptButtons::YesNo);
    EXPECT_FALSE(fs::exists(OcrMarkerFolder()));
    // The next document asks again.
    PDFDocumentEx next;
    prompt.answers = {PromptAnswer::No};
    EXPECT_FALSE(next.GetOcrEnginePath(data_, library_));
    EXPECT_EQ(prompt.asked.size(), 2u);
}

TEST_F(OcrOfferTest, YesInstallsTheSystemDataAndGivesThePaths) {
    test::ScriptedPrompt prompt;
    prompt.answers = {PromptAnswer::Yes};
    ASSERT_TRUE(Ask());
    EXPECT_EQ(test::ReadFileBytes(OcrMarkerFolder() / ocr::kLanguageDataFile), "test data");
    EXPECT_EQ(fs::path(data_), home_.path() / "data" / "OrvelSoftOCRHelper" / "");
    EXPECT_EQ(fs::path(library_).filename(), kOcrPluginFile);
    EXPECT_THAT(receiver_.status,
                ::testing::Contains("Unpacking Optical Character Recognition (OCR) plugin ..."));
    // Installed: never offered again.
    PDFDocumentEx next;
    EXPECT_TRUE(next.GetOcrEnginePath(data_, library_));
    EXPECT_EQ(prompt.asked.size(), 1u);
}

}  // namespace
}  // namespace orvel
