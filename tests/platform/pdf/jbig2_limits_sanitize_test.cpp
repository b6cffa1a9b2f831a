// JBIG2 images whose segments claim regions or pages far beyond the image: each is decoded
// within the work an image of its size may take (the region refused, or the page clipped),
// keeps what was decoded before, and says why in the log; none crashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/pdf/document.h"
#include "platform/pdf/element.h"
#include "platform/pdf/error.h"
#include "platform/pdf/image_filters.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "platform/pdf/jbig2_refine.h"
#include "tests/support/jbig2_fixture.h"
#include "tests/support/pdf_fixture.h"

namespace orvel::pdf {
namespace {

using test::Bilevel;
using test::Jbig2Stream;
using test::RefineOptions;
using test::TextInstance;

// The image: 64 x 64 pixels of one bit.
constexpr int kSize = 64;
constexpr std::size_t kRowBytes = kSize / 8;
constexpr std::size_t kImageBytes = kRowBytes * kSize;

Bilevel Square() {
    Bilevel b(kSize, kSize);
    b.fill(8, 8, 24, 24);
    return b;
}

Bilevel Small() {
    Bilevel b(8, 8);
    b.fill(2, 2, 6, 6);
    return b;
}

struct Case {
    const char* name;
    std::string data;
    bool refused;  // for the work it asks; else clipped or refused by its size alone
};

// Each case: the page with a square drawn, then the damaged segments.
std::vector<Case> Cases() {
    const Bilevel square = Square(), small = Small();
    auto page = [&] { return Jbig2Stream(kSize, kSize).Generic(square, 0, 0); };
    std::vector<Case> cases;
    cases.push_back({"refinement of the page, 0xFFFFFFF9 wide",
                     page().Refine(small, 0, 0, 0).ClaimSize(0xFFFFFFF9, 1).data(), true});
    cases.push_back({"refinement of an intermediate generic region, 0xFFFFFFFF wide",
                     page()
                         .IntermediateGeneric(small)
                         .RefineLast(small, RefineOptions{}, false)
                         .ClaimSize(0xFFFFFFFF, 2)
                         .data(),
                     true});
    cases.push_back({"refinement of the page, 2^31 x 4",
                     page().Refine(small, 0, 0, 1).ClaimSize(0x80000000u, 4).data(), true});
    cases.push_back({"halftone region 232 x 4294967289 after a pattern dictionary",
                     page().PatternDictionary(8, 2).HalftoneRegion(29, 8, 0, 0)
                         .ClaimSize(232, 4294967289u).data(),
                     false});
    // The grid's width and height follow the region information and the flags.
    cases.push_back({"halftone region whose grid claims 2^16 x 2^16 cells",
                     page().PatternDictionary(8, 2).HalftoneRegion(8, 8, 0, 0)
                         .Overwrite(18, std::string("\0\1\0\0\0\1\0\0", 8)).data(),
                     true});
    cases.push_back({"text region 65536 x 178, then a refinement that refers to it",
                     page()
                         .SymbolDictionary({small})
                         .TextRegion(65536, 178, 0, 0, {TextInstance{0, 40, 40}}, false)
                         .RefineLast(small, RefineOptions{}, false)
                         .ClaimSize(65536, 65536)
                         .data(),
                     true});
    cases.push_back({"text region 255 x 4294967295 on a page that claims 2^25 rows",
                     Jbig2Stream(kSize, kSize)
                         .ClaimSize(kSize, 1u << 25)
                         .Generic(square, 0, 0)
                         .SymbolDictionary({small})
                         .TextRegion(255, kSize, 0, 0, {TextInstance{0, 40, 40}}, false)
                         .ClaimSize(255, 0xFFFFFFFF)
                         .data(),
                     false});
    return cases;
}

std::string Ref(int object) {
    return std::to_string(object) + " 0 R";
}

bool Black(const std::vector<std::uint8_t>& samples, int x, int y) {  // 0 is black
    return (samples[static_cast<std::size_t>(y) * kRowBytes + x / 8] & (0x80 >> (x % 8))) == 0;
}

bool Warned(const Instance& instance, const std::string& text) {
    return std::any_of(instance.warnings().begin(), instance.warnings().end(),
                       [&](const std::string& w) { return w.find(text) != std::string::npos; });
}

// The decoder alone: the work it took stays within the limit an image of 64 x 64 pixels
// sets, and what is beyond it is refused or clipped.
TEST(Jbig2Limits, ClaimedSizesAreDecodedWithinTheImagesWork) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        Instance instance;
        const std::vector<std::uint8_t> data(c.data.begin(), c.data.end());
        detail::Jbig2Work work;
        std::vector<std::uint8_t> out;
        try {
            out = detail::DecodeJbig2Data(data, nullptr, kImageBytes, &work);
        } catch (const Error& e) {
            ADD_FAILURE() << "nothing decoded: " << e.what();
        }
        EXPECT_EQ(work.limit, detail::jbig2::kWorkAllowance +
                                  detail::jbig2::kWorkPerImagePixel * kSize * kSize);
        EXPECT_LE(work.used, work.limit);
        EXPECT_EQ(work.refused, c.refused);
        EXPECT_EQ(Warned(instance, "more decoding work"), c.refused);
        // The page no taller than the image's rows and the margin below them.
        EXPECT_GE(out.size(), kImageBytes);
        EXPECT_LE(out.size(), kRowBytes * (kSize + 128));
        if (out.size() >= kImageBytes && out.size() % kRowBytes == 0) {
            EXPECT_TRUE(Black(out, 10, 10)) << "the square decoded before is kept";
            EXPECT_FALSE(Black(out, 40, 10));
        }
    }
}

// A stream found by fuzzing: its globals' symbol dictionary (decoded by jbig2dec, since it
// is damaged past what is decoded here) has height classes that end at once, one after
// another, each with a message, and no symbol: millions of steps the segment's size does not
// bound. The messages are charged, and the read ends within the image's work; the image is
// refused, and what jbig2dec held goes back without the library (LeakSanitizer checks).
TEST(Jbig2Limits, ALoopOfMessagesEndsWithinTheImagesWork) {
    const std::string globals(
        "\x00\x00\x00\x00\x30\x00\x01\x00\x00\x00\x13\x00\x00\x00\x40\x00\x00\x00\x40\x00\x00\x00\x00\x00"
        "\x00\x00\x00\x02\x00\x00\x00\x00\x00\x01\x00\x00\x01\x00\x00\x00\x2c\x00\x00\x03\xff\xfd\xff\x02"
        "\xfe\xfe\xfe\x00\x00\x00\x03\x00\x00\x00\x43\x29\x27\x14\xb7\xe7\xa5\xc2\xd9\x7f\xa7\xc1\xc7\xb4"
        "\x6f\xc0\x01\x00\xff\xff\xff\xf0\x00\x00\x00\x30\x75\x80\x00\x00\x00\x7a\x03\x35\x00\x01\x00\x00"
        "\x00\x0b\x23\xff\xff\xff\xf0\x00\x00\x00\x30\x75\x00\x00\x00\x00\x07\x35\x00\x01\x00\x00\x00\x0b"
        "\x22\xff\xff\xff\xf0\x00\x00\x00\x30\x75\x80",
        131);
    const std::string stream(
        "\x00\x00\x00\x08\x35\x00\x01\x00\x00\x00\x0b\x22\xff\xff\xff\xf0\x00\x00\x00\x30\x75\x80\x00\x00"
        "\x00\x09\x35\x00\x01\x00\x00\x00\x0b\x22\xff\xff\xff\xf0\x00\x00\x00\x30\x75\x80\x00\x00\x00\x0a"
        "\x06\xe0\x00\x00\x09\x01\x00\x01\x02\x03\x04\x05\x80\x00\x00\x00\x01\x00\x00\x00\x54\x00\x00\x00"
        "\x40\x00\x00\x00\x40\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x13\x7f\xff\xff\xff\xff\xff\x00\x00"
        "\x00\x04\x01\x10\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x06\x20\x50\xa0\x4a"
        "\x24\x22\xff\xff\xff\xf0\x00\x00\x00\x30\x75\x80\x00\x00\x00\x05\x35\x00\x01\x00\x00\x00\xff\xf0"
        "\x00\x00\x00\x30\x0b\x37\xff\xac\x75",
        153);
    Instance instance;
    const std::vector<std::uint8_t> data(stream.begin(), stream.end());
    const std::vector<std::uint8_t> global_data(globals.begin(), globals.end());
    detail::Jbig2Work work;
    try {
        (void)detail::DecodeJbig2Data(data, &global_data, kImageBytes, &work);
        ADD_FAILURE() << "decoded in full";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kLimit) << e.what();
    }
    EXPECT_TRUE(work.refused);
    EXPECT_LE(work.used, work.limit);
}

// The same images in a page: their samples come out (the square kept), and the page's
// other image is drawn too.
TEST(Jbig2Limits, ImagesBeyondTheirWorkKeepWhatWasDecoded) {
    Instance instance;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        instance.clearWarnings();
        test::PdfBuilder pdf;
        const std::string dict = "<< /Type /XObject /Subtype /Image /Width 64 /Height 64 "
                                 "/BitsPerComponent 1 /ColorSpace /DeviceGray "
                                 "/Filter /JBIG2Decode >>";
        pdf.addResource("XObject", "Bad", Ref(pdf.addStreamObject(dict, c.data)));
        pdf.addResource("XObject", "Good",
                        Ref(pdf.addStreamObject(
                            dict, Jbig2Stream(kSize, kSize).Generic(Square(), 0, 0).data())));
        pdf.addPage("q 64 0 0 64 0 0 cm /Bad Do Q q 64 0 0 64 100 0 cm /Good Do Q");
        auto doc = Document::OpenMemory(pdf.saveToString(), "jbig2");
        const ElementList list = InterpretPage(doc->page(0));
        ASSERT_EQ(list.size(), 2u);
        for (const auto& e : list) {
            ASSERT_EQ(e->kind(), ElementKind::kImage);
            const auto& samples = static_cast<const ImageElement&>(*e).samples();
            ASSERT_EQ(samples.size(), kImageBytes);
            EXPECT_TRUE(Black(samples, 10, 10));
            EXPECT_FALSE(Black(samples, 40, 10));
        }
        EXPECT_EQ(Warned(instance, "more decoding work"), c.refused);
    }
}

}  // namespace
}  // namespace orvel::pdf
