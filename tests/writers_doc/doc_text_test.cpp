// Text, character and paragraph formatting of the Word writer, read back independently.
#include <gtest/gtest.h>

#include "doc_test_support.h"
#include "tests/support/test_support.h"

namespace orvel::test::doc {
namespace {

TEST(DocText, PlainParagraphsReadBack) {
    TempDir dir;
    const auto path = dir / "plain.doc";
    WriteDocument(path, [](DocWriter& w) {
        BeginLetterPage(w);
        WriteParagraph(w, 1500, u"Hello Word document");
        WriteParagraph(w, 1900, u"Second paragraph");
        w.EndPage(true);
    });
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.ok) << in.raw;
    EXPECT_TRUE(in.All("error").empty()) << in.raw;
    std::cout << in.raw << "\n" << Antiword(path) << Catdoc(path);
}

}  // namespace
}  // namespace orvel::test::doc
