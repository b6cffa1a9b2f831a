// A scanned page converted with OCR, read back by LibreOffice.
#include <gtest/gtest.h>

#include "platform/pdf/instance.h"
#include "tests/engine/ocr_fixtures.h"
#include "tests/support/office.h"

namespace orvel::engine::testing {
namespace {

// The scan is converted to .doc with default options, so OCR runs as the document's default mode
// decides. LibreOffice then turns the .doc into UTF-8 text in the "txt" subfolder. A similarity of
// at least 0.9 after normalizing lets a few misread characters pass while still catching a page
// kept only as a picture.
TEST(OcrOffice, ScannedPageReadsBackAsText) {
    test::TempDir dir;
    const auto scanned = MakeScannedPdf(dir.path());
    ASSERT_FALSE(scanned.empty());
    const auto data = MakeOcrDataFolder(dir.path());
    pdf::Instance instance;
    OcrDocument doc(data);
    ASSERT_TRUE(doc.Open(scanned));
    doc.SetConversionOptions({});
    const auto out = dir / "scan.doc";
    ASSERT_TRUE(doc.ConvertToDoc(out, -1));
    const auto text = test::OfficeConvert(out, "txt:Text (encoded):UTF8", dir / "txt");
    ASSERT_TRUE(text.ok) << text.log;
    const std::string read = Normalized(test::ReadFileBytes(text.output));
    EXPECT_GE(SimilarityRatio(read, Normalized(kScannedText)), 0.9) << read;
}

}  // namespace
}  // namespace orvel::engine::testing
