/*
 * Checks the COS object wrapper over qpdf and the stream decoding built on it. The CosObject tests
 * parse literal objects and check typed accessors, null answers and handle identity. StreamTest
 * writes streams with chosen dictionaries and raw bytes into a real file, lists them in a catalog
 * array so they can be found after the writer renumbers objects, then decodes them through
 * decodedData, ReadCosStream, StreamReader and DecodeWithFilters. The last tests check the
 * refusals on decoding: unknown filters, nested Flate expansion and predictor rows too wide for
 * their input, each with its ErrorCode and a warning on the fixture's Instance.
 */
#include "platform/pdf/cos.h"

#include <thread>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "platform/pdf/document.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/stream.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

// Makes FlateDecode data for the cases from plain text.
std::string Flate(const std::string& data) {
    return test::Deflate(data);
}

// Turns decoded bytes into a string so EXPECT_EQ prints a readable difference.
std::string Str(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

TEST(CosObjectTest, TypesLookupsAndScalars) {
    // In the PDF text /S is (a\000b), an octal escape for a zero byte, so the string holds three
    // bytes: a, zero, b.
    CosObject d = CosObject::Parse(
        "<< /I 42 /R 2.5 /N /Name /S (a\\000b) /A [1 /x (y)] /B true /Z null /Big 99999 "
        "/Neg -3.75 /Huge 12345678901 >>");
    EXPECT_EQ(d.type(), CosType::kDictionary);
    EXPECT_EQ(d.get("I").type(), CosType::kInteger);
    EXPECT_EQ(d.get("I").intValue(), 42);
    EXPECT_EQ(d.get("R").type(), CosType::kReal);
    EXPECT_FALSE(d.get("R").asInteger().has_value());
    EXPECT_DOUBLE_EQ(*d.get("R").asNumber(), 2.5);
    // fixedValue is the number times 65536: 2.5 gives 163,840, or 0x28000, and -3.75 gives
    // -245,760, or -0x3C000.
    EXPECT_EQ(d.get("R").fixedValue(), 0x28000);
    EXPECT_EQ(d.get("Neg").fixedValue(), -0x3C000);
    // 99999 is too large for the fixed type and saturates to kFixedPositiveInfinity rather than
    // wrapping.
    EXPECT_EQ(d.get("Big").fixedValue(), kFixedPositiveInfinity);
    // intValueClamped cuts -3.75 toward zero to -3, and 12,345,678,901 is above INT32_MAX
    // (2,147,483,647), so it gives INT32_MAX.
    EXPECT_EQ(d.get("Neg").intValueClamped(), -3);
    EXPECT_EQ(d.get("Huge").intValueClamped(), INT32_MAX);
    EXPECT_TRUE(d.get("N").isName("Name"));
    // isName compares the whole name, so the prefix "Nam" does not match, and a string is never a
    // name.
    EXPECT_FALSE(d.get("N").isName("Nam"));
    EXPECT_FALSE(d.get("S").isName("Name"));
    EXPECT_EQ(d.get("N").nameValue(), "Name");
    EXPECT_EQ(d.get("S").stringBytes(), std::string("a\0b", 3));
    EXPECT_EQ(d.get("B").asBool(), true);
    EXPECT_FALSE(d.get("I").asBool().has_value());
    EXPECT_EQ(d.get("A").size(), 3);
    EXPECT_TRUE(d.get("A").at(1).isName("x"));
    // at() past either end, and size() of a non-array, answer null and 0 rather than throwing.
    EXPECT_TRUE(d.get("A").at(3).isNull());
    EXPECT_TRUE(d.get("A").at(-1).isNull());
    EXPECT_EQ(d.get("I").size(), 0);
    // Missing keys, null values and lookups on non-dictionaries give null.
    EXPECT_TRUE(d.get("Missing").isNull());
    EXPECT_TRUE(d.get("Z").isNull());
    // A key whose value is null counts as absent, as the PDF standard treats it, so has() is false
    // for Z.
    EXPECT_FALSE(d.has("Z"));
    EXPECT_TRUE(d.has("I"));
    EXPECT_TRUE(d.get("I").get("X").get("Y").isNull());
    EXPECT_EQ(d.get("Missing").intValue(7), 7);
    // keys() come back sorted and leave out Z, the null-valued key: nine of the ten parsed.
    EXPECT_EQ(d.keys(),
              (std::vector<std::string>{"A", "B", "Big", "Huge", "I", "N", "Neg", "R", "S"}));
    // A parsed object is direct and has object number 0.
    EXPECT_EQ(d.objectNumber(), 0);
    EXPECT_FALSE(d.isIndirect());
}

TEST(CosObjectTest, EnumerateStopsWhenAsked) {
    // Parsed in the order C, A, B, but enumerate visits A, B, C: returning false at B stops it
    // before C, and enumerate returns false.
    CosObject d = CosObject::Parse("<< /C 3 /A 1 /B 2 >>");
    std::string seen;
    EXPECT_FALSE(d.enumerate([&](const std::string& k, const CosObject& v) {
        seen += k + std::to_string(v.intValue());
        return k != "B";
    }));
    EXPECT_EQ(seen, "A1B2");
    int sum = 0;
    // Array items come with an empty key, and enumerate returns true when the callback never stops
    // it.
    EXPECT_TRUE(
        CosObject::Parse("[1 2 3]").enumerate([&](const std::string& k, const CosObject& v) {
            EXPECT_TRUE(k.empty());
            sum += static_cast<int>(v.intValue());
            return true;
        }));
    EXPECT_EQ(sum, 6);
}

TEST(CosObjectTest, IdentityNotEquality) {
    CosObject a = CosObject::Parse("<< /A 1 >>");
    // == compares which object a handle refers to: a copy is equal, a second parse of the same
    // text is not, and any two nulls are equal.
    CosObject same = a;
    CosObject twin = CosObject::Parse("<< /A 1 >>");
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a == twin);
    EXPECT_TRUE(CosObject() == CosObject::Null());
}

// However a null object is come by, it answers every call as the null object, on any
// thread, and is equal to every other null object.
TEST(CosObjectTest, NullObjectsAnswerAsNull) {
    const CosObject dict = CosObject::Parse("<< /A 1 >>");
    // Drives every accessor on one null object; the same lambda runs on two threads at once below.
    const auto check = [&dict](const CosObject& null) {
        EXPECT_EQ(null.type(), CosType::kNull);
        EXPECT_TRUE(null.isNull());
        EXPECT_FALSE(null.isDictionary() || null.isArray() || null.isStream() || null.isName());
        EXPECT_TRUE(null.get("A").isNull());
        EXPECT_FALSE(null.has("A"));
        EXPECT_TRUE(null.keys().empty());
        EXPECT_EQ(null.size(), 0);
        EXPECT_TRUE(null.at(0).isNull());
        EXPECT_TRUE(null.elements().empty());
        EXPECT_FALSE(null.asBool().has_value());
        EXPECT_FALSE(null.asNumber().has_value());
        EXPECT_FALSE(null.asName().has_value());
        EXPECT_EQ(null.intValue(7), 7);
        EXPECT_FALSE(null.isIndirect());
        EXPECT_EQ(null.objectNumber(), 0);
        EXPECT_TRUE(null.streamDict().isNull());
        EXPECT_EQ(null.unparse(), "null");
        EXPECT_TRUE(null.qpdf().isNull());
        // decodedData is the one call here that throws on null rather than answering as null.
        EXPECT_THROW(null.decodedData(), Error);
        bool called = false;
        EXPECT_TRUE(null.enumerate([&](const std::string&, const CosObject&) {
            called = true;
            return true;
        }));
        EXPECT_FALSE(called);
        EXPECT_TRUE(null == CosObject());
        EXPECT_FALSE(null == dict);
        EXPECT_FALSE(dict == null);
    };
    const CosObject made;
    const CosObject copied = made;
    CosObject assigned = dict;
    assigned = made;
    // Every way a null arises: default construction, Null(), a copy, assignment over a dictionary,
    // an empty QPDFObjectHandle, parsing "null" and a missing key.
    const struct {
        const char* what;
        CosObject null;
    } cases[] = {
        {"made", made},
        {"Null()", CosObject::Null()},
        {"copied", copied},
        {"assigned", assigned},
        {"uninitialised handle", CosObject(QPDFObjectHandle())},
        {"parsed", CosObject::Parse("null")},
        {"missing key", dict.get("B")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        check(c.null);
        // The same objects read on another thread at once.
        std::thread other([&] { check(c.null); });
        check(c.null);
        other.join();
    }
}

// Writes streams into a real file so decoding runs over objects qpdf has read back, not objects
// built in memory.
class StreamTest : public ::testing::Test {
protected:
    // Writes one stream object per case and opens the file.
    std::unique_ptr<Document> Build(
        const std::vector<std::pair<std::string, std::string>>& streams) {
        test::PdfBuilder pdf;
        // One empty page so the file is a document at all.
        pdf.addPage("");
        // The writer renumbers objects: the catalog keeps a list of them.
        std::string list = "[";
        for (const auto& [dict, data] : streams) {
            // addStreamObject returns the builder's object number, which becomes an indirect
            // reference "n 0 R" in the list.
            list += std::to_string(pdf.addStreamObject(dict, data)) + " 0 R ";
        }
        pdf.setCatalogEntry("TestStreams", list + "]");
        pdf.save(dir_ / "streams.pdf");
        auto doc = Document::Open(dir_ / "streams.pdf");
        // list_ is the array read back from the catalog; each test keeps the returned document in
        // doc while it reads stream(i).
        list_ = doc->catalog().get("TestStreams");
        return doc;
    }
    // The i-th stream in the order the pairs were given to Build.
    CosObject stream(std::size_t i) const { return list_.at(static_cast<int>(i)); }
    Instance instance_;
    test::TempDir dir_;
    CosObject list_;
};

TEST_F(StreamTest, GenericFiltersAndPredictors) {
    struct Case {
        const char* what;
        std::string dict;
        std::string data;
        std::string expected;
    };
    // With Columns 3 each PNG row is a tag byte and three data bytes, so these eight bytes are two
    // rows and decode to six bytes.
    const std::string png_rows = std::string("\x02\x01\x02\x03\x02\x01\x01\x01", 8);
    // Each case gives the stream dictionary, the raw bytes and what decoding must give; rawData
    // has to stay exactly the bytes written.
    const Case cases[] = {
        {"no filter", "<< >>", "plain bytes", "plain bytes"},
        {"Flate", "<< /Filter /FlateDecode >>", Flate("Hello, Cos world!"), "Hello, Cos world!"},
        {"ASCIIHex", "<< /Filter /ASCIIHexDecode >>", "48 65 6c6C 6F7>", "Hellop"},
        {"ASCII85", "<< /Filter /ASCII85Decode >>", "87cURD_*\"uDf[%FDfTZ)+T~>",
         "Hello, Cos world!"},
        {"RunLength", "<< /Filter /RunLengthDecode >>",
         std::string("\x04"
                     "abcde"
                     "\xFDx\x80",
                     9),
         "abcdexxxx"},
        {"LZW, example of the format's documentation", "<< /Filter /LZWDecode >>",
         std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9), "-----A---B"},
        {"abbreviated names in a chain", "<< /Filter [/AHx /Fl] >>",
         [] {
             // Hex-encodes the Flate output and ends it with '>', so /AHx, the short name for
             // ASCIIHexDecode, is undone first and /Fl, for FlateDecode, second.
             std::string f = Flate("chained"), hex;
             for (unsigned char c : f) {
                 char b[3];
                 // Two upper-case hex digits a byte; b holds the two and the closing zero.
                 std::snprintf(b, sizeof b, "%02X", c);
                 hex += b;
             }
             return hex + ">";
         }(),
         "chained"},
        {"Flate with PNG Up predictor",
         "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 3 >> >>", Flate(png_rows),
         std::string("\x01\x02\x03\x02\x03\x04", 6)},
        {"Flate with TIFF predictor",
         "<< /Filter [/FlateDecode] /DecodeParms [<< /Predictor 2 /Columns 4 >>] >>",
         Flate(std::string("\x0A\x01\x01\x01", 4)), std::string("\x0A\x0B\x0C\x0D", 4)},
        // A row thousands of times longer than its compressed bytes is still within what
        // deflate can put out: it decodes.
        {"Flate with a long PNG row of one colour",
         "<< /Filter /FlateDecode /DecodeParms << /Predictor 10 /Columns 60000 >> >>",
         Flate(std::string(60001, '\0')), std::string(60000, '\0')},
    };
    std::vector<std::pair<std::string, std::string>> streams;
    for (const Case& c : cases)
        streams.emplace_back(c.dict, c.data);
    auto doc = Build(streams);
    // The streams come back in the order given, each an indirect object with a number above 0.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        CosObject s = stream(i);
        ASSERT_TRUE(s.isStream()) << cases[i].what;
        EXPECT_EQ(Str(s.decodedData()), cases[i].expected) << cases[i].what;
        EXPECT_EQ(s.rawLength(), cases[i].data.size()) << cases[i].what;
        EXPECT_EQ(Str(s.rawData()), cases[i].data) << cases[i].what;
        EXPECT_TRUE(s.streamDict().isDictionary());
        EXPECT_GT(s.objectNumber(), 0);
    }
}

TEST_F(StreamTest, UnsupportedAndMisplacedFilters) {
    // An unknown filter name, a chain with DCTDecode ahead of FlateDecode, and a number where a
    // filter name belongs.
    auto doc = Build({{"<< /Filter /FooDecode >>", "x"},
                      {"<< /Filter [/DCTDecode /FlateDecode] >>", "x"},
                      {"<< /Filter 12 >>", "x"}});
    // The first two are refused as unsupported filters, the number as a bad object.
    const ErrorCode expected[] = {ErrorCode::kUnsupportedFilter, ErrorCode::kUnsupportedFilter,
                                  ErrorCode::kBadObject};
    for (std::size_t i = 0; i < 3; ++i) {
        try {
            stream(i).decodedData();
            ADD_FAILURE() << "case " << i << " decoded";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), expected[i]) << e.what();
        }
        // A null buffer asks for the decoded length; a stream that cannot decode gives 0 rather
        // than throwing.
        EXPECT_EQ(ReadCosStream(stream(i), nullptr), 0u);
    }
    // A plain dictionary is no stream, so decodedData throws.
    EXPECT_THROW(CosObject::Parse("<< /A 1 >>").decodedData(), Error);
}

TEST_F(StreamTest, ReadCosStreamInBlocks) {
    std::string big;
    // 10,000 bytes running through a to z.
    for (int i = 0; i < 10000; ++i)
        big.push_back(static_cast<char>('a' + i % 26));
    auto doc = Build({{"<< /Filter /FlateDecode >>", Flate(big)}, {"<< >>", ""}});
    CosObject s = stream(0);
    // With a null buffer the call only reports the decoded length.
    std::size_t n = ReadCosStream(s, nullptr);
    ASSERT_EQ(n, big.size());
    std::vector<std::uint8_t> buf(n);
    EXPECT_EQ(ReadCosStream(s, buf.data(), buf.size()), n);
    EXPECT_EQ(Str(buf), big);
    // A short buffer is filled and never overrun; the result is the length.
    std::vector<std::uint8_t> small(12, 0xEE);
    // The size 10 is passed, so only ten bytes are written and the last two guard bytes stay 0xEE;
    // the return value is still the full 10,000, so a caller learns that the buffer was short.
    EXPECT_EQ(ReadCosStream(s, small.data(), 10), n);
    EXPECT_EQ(Str(small), big.substr(0, 10) + "\xEE\xEE");
    EXPECT_EQ(ReadCosStream(stream(1), nullptr), 0u);
    // A stream with no data and an object that is no stream both give 0.
    EXPECT_EQ(ReadCosStream(CosObject::NewInteger(1), nullptr), 0u);

    StreamReader reader(s);
    std::vector<std::uint8_t> block(StreamReader::kBlockSize);
    std::vector<std::size_t> sizes;
    while (std::size_t got = reader.read(block))
        sizes.push_back(got);
    // 10,000 bytes come as two full blocks of 4,096 and a last one of 1,808; the loop stops on a
    // read of 0.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4096, 4096, 1808}));
    EXPECT_TRUE(reader.atEnd());
}

TEST_F(StreamTest, DamagedFlateKeepsWhatDecodes) {
    std::string text(5000, 'q');
    std::string f = Flate(text);
    // Only the first half of the Flate data is stored.
    auto doc = Build({{"<< /Filter /FlateDecode >>", f.substr(0, f.size() / 2)}});
    instance_.clearWarnings();
    std::vector<std::uint8_t> got = stream(0).decodedData();
    // Decoding keeps what it can: a prefix of the text, possibly shorter than it, but never other
    // bytes.
    EXPECT_LE(got.size(), text.size());
    EXPECT_EQ(Str(got), text.substr(0, got.size()));
}

// Decodings follow each other in numbers (a page's content, its forms and fonts, page
// after page): each decodes its own stream whole, and a damaged stream decodes to the same
// part every time it is read.
TEST_F(StreamTest, ManyDecodingsInTurnEachDecodeAfresh) {
    std::string text;
    // Numbers that vary, so the Flate output is long enough to cut in half.
    for (int i = 0; i < 2000; ++i)
        text += std::to_string(i * 7919 % 10007) + " ";
    const std::string f = Flate(text);
    std::vector<std::pair<std::string, std::string>> streams{
        {"<< /Filter /FlateDecode >>", f.substr(0, f.size() / 2)}};
    // Stream 0 is the damaged one; stream i + 1 holds "stream i", 601 streams in all.
    constexpr int kStreams = 600;
    for (int i = 0; i < kStreams; ++i)
        streams.push_back({"<< /Filter /FlateDecode >>", Flate("stream " + std::to_string(i))});
    auto doc = Build(streams);
    instance_.clearWarnings();
    const std::string damaged = Str(stream(0).decodedData());
    EXPECT_FALSE(damaged.empty());
    EXPECT_EQ(damaged, text.substr(0, damaged.size()));
    for (int i = 0; i < kStreams; ++i) {
        ASSERT_EQ(Str(stream(static_cast<std::size_t>(i) + 1).decodedData()),
                  "stream " + std::to_string(i));
        // Every hundred reads the damaged stream decodes again and must give the same bytes, so
        // nothing left over from the decodings in between may change it.
        if (i % 100 == 0)
            EXPECT_EQ(Str(stream(0).decodedData()), damaged) << "after " << i;
    }
    EXPECT_EQ(Str(stream(0).decodedData()), damaged);
}

// A kilobyte of Flate over Flate must not decode to many megabytes, while
// one layer of Flate at its best ratio still decodes whole.
TEST_F(StreamTest, ExpansionIsBoundedByTheEncodedSize) {
    // 80 << 20 is 83,886,080 spaces; one layer of Flate shrinks them to about 80 KB and a second
    // layer below 4 KB, as asserted.
    const std::string blank(std::size_t{80} << 20, ' ');
    const std::string once = Flate(blank);
    const std::string twice = Flate(once);
    ASSERT_LT(twice.size(), 4096u);
    // Stream 0 needs both layers, stream 1 only one.
    auto doc = Build({{"<< /Filter [/FlateDecode /FlateDecode] >>", twice},
                      {"<< /Filter /FlateDecode >>", once}});
    try {
        stream(0).decodedData();
        ADD_FAILURE() << "a nested Flate bomb decoded";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::kLimit);
        EXPECT_NE(std::string(e.what()).find("decoded data too large"), std::string::npos)
            << e.what();
    }
    // The refused stream reports a length of 0.
    EXPECT_EQ(ReadCosStream(stream(0), nullptr), 0u);
    // One layer decodes all 80 MiB, so the limit for about 80 KB of encoded data reaches at least
    // that.
    EXPECT_EQ(stream(1).decodedData().size(), blank.size());

    // The limit has a floor (sizes 0 and 1,000 share one), grows with the encoded size, and stops
    // at 1 GiB however large the input.
    EXPECT_EQ(detail::DecodedStreamLimit(0), detail::DecodedStreamLimit(1000));
    EXPECT_GT(detail::DecodedStreamLimit(1u << 20), detail::DecodedStreamLimit(1000));
    EXPECT_EQ(detail::DecodedStreamLimit(SIZE_MAX), std::size_t{1} << 30);
}

// A predictor row wider than everything ten bytes may decode to comes from damaged
// parameters: the stream is refused before qpdf sets aside rows of gigabytes for it. That
// holds for rows within the decoding limit too, when deflate could not put out one whole
// row from the bytes there are (a fuzzed file of 64 KB made qpdf clear 950 MB).
TEST_F(StreamTest, PredictorRowsLongerThanTheDecodingLimitAreRefused) {
    // Eight zero bytes after Flate: a handful of encoded bytes.
    const std::string rows = Flate(std::string(8, '\0'));
    // Row widths are Colors × BitsPerComponent / 8 × Columns: 479,355,764 bytes; 930,085,581;
    // 1,073,741,824 × 2, or 2 GiB; 50,000,000; and 4 × 2 × 100,000 = 800,000. The last two are
    // under the 1 GiB cap and are refused because so few bytes cannot deflate to a whole row.
    const char* const parms[] = {
        "<< /Predictor 15 /Columns 479355764 >>",
        "<< /Predictor 10 /Colors 930085581 /Columns 1 /BitsPerComponent 8 >>",
        "<< /Predictor 2 /Columns 1073741824 /BitsPerComponent 16 >>",
        "<< /Predictor 15 /Columns 50000000 >>",
        "<< /Predictor 12 /Colors 4 /Columns 100000 /BitsPerComponent 16 >>",
    };
    for (const char* p : parms) {
        SCOPED_TRACE(p);
        auto doc = Build({{std::string("<< /Filter /FlateDecode /DecodeParms ") + p + " >>", rows}});
        instance_.clearWarnings();
        try {
            stream(0).decodedData();
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::kLimit);
            EXPECT_NE(std::string(e.what()).find("predictor rows longer than"), std::string::npos)
                << e.what();
        }
        // The refusal also leaves a warning on the instance.
        EXPECT_FALSE(instance_.warnings().empty());
        std::vector<std::uint8_t> inline_data(rows.begin(), rows.end());
        // The same parameters given straight to DecodeWithFilters, as for an inline image, are
        // refused too.
        EXPECT_THROW(DecodeWithFilters(inline_data, CosObject::NewName("FlateDecode"),
                                       stream(0).streamDict().get("DecodeParms")),
                     Error);
    }
}

TEST(DecodeWithFiltersTest, InlineImageAbbreviations) {
    std::vector<std::uint8_t> data{'4', '1', '4', '2', '>'};
    // AHx is the inline-image short name for ASCIIHexDecode; a null filter hands the data back as
    // it is.
    EXPECT_EQ(Str(DecodeWithFilters(data, CosObject::NewName("AHx"), CosObject())), "AB");
    EXPECT_EQ(Str(DecodeWithFilters(data, CosObject(), CosObject())), "4142>");
}

}  // namespace
}  // namespace orvel::pdf
