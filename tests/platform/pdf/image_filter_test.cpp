// Image filters against real producers: Ghostscript (DCT and CCITT images,
// raw CCITT data in every coding mode), OpenJPEG's encoder and img2pdf
// (JPX), Pillow's libjpeg-turbo decoding (DCT), and a hand-built JBIG2
// stream whose generic region carries Group 4 data made by Ghostscript.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/pdf/document.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/stream.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

using test::RunCommand;

// Gives two lowercase hex digits per byte, for embedding binary data in PostScript hex strings.
// The buffer of 3 holds both digits and the terminator.
std::string Hex(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

std::string Str(const std::vector<std::uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Compares bitmaps or samples, reporting sizes and the first difference.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    // Equal strings pass at once; otherwise the scan finds the first differing index.
    if (got == want)
        return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    // When one string is a prefix of the other, the reported index equals the shorter size.
    return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                         << "; first difference at " << i;
}

// A 1-bit test picture with diagonal bands and a grid, rows padded to bytes.
std::string BitPattern(int w, int h) {
    std::string out;
    for (int y = 0; y < h; ++y) {
        // The row length rounds the width up to whole bytes: 37 columns take 5 bytes, and the last
        // 3 bits stay 0.
        std::string row((w + 7) / 8, '\0');
        for (int x = 0; x < w; ++x) {
            // Bits are set most significant first. The diagonal test sets 3 of every 7 columns,
            // and +70 keeps x - y + 70 non-negative for heights up to 70. The x * y test sets the
            // whole first row and column.
            if ((x - y + 70) % 7 < 3 || (x * y) % 11 == 0)
                row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
        }
        out += row;
    }
    return out;
}

// 8-bit samples with smooth gradients (what JPEG is meant for).
std::string Gradient(int w, int h, int comps) {
    std::string out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < comps; ++c)
                out.push_back(static_cast<char>((x * 4 + y * 2 + c * 60) & 0xFF));
        }
    }
    return out;
}

// Every test here runs Ghostscript, and several also run Python, writing their files into dir_ and
// opening the results into doc_.
class ImageFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test needs gs, so the fixture skips the whole test when it is absent.
        if (!test::HaveProgram("gs"))
            GTEST_SKIP() << "Ghostscript is missing";
    }

    // Runs a PostScript program with Ghostscript, allowed to write in dir_.
    void RunPs(const std::string& program, const std::vector<std::string>& extra = {}) {
        test::WriteFileBytes(dir_ / "prog.ps", program);
        // File writes are allowed only under dir_; the trailing slash lets the program write files
        // inside that directory.
        std::vector<std::string> argv = {"gs", "-q", "-dBATCH", "-dNOPAUSE",
                                         "--permit-file-write=" + dir_.path().string() + "/"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // A caller that passes its own device options gets no -dNODISPLAY, so the device can write
        // its output.
        if (extra.empty())
            argv.push_back("-dNODISPLAY");
        argv.push_back((dir_ / "prog.ps").string());
        auto r = RunCommand(argv);
        // A fatal assertion here returns only from this helper, so the calling test continues
        // after a Ghostscript failure.
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    // Raw CCITT data for `bits` made by Ghostscript's encoder.
    std::string CcittEncode(const std::string& bits, int w, int h, const std::string& parms) {
        // Every call writes to the same ccitt.bin, so each result must be read back before the
        // next call.
        std::string out = (dir_ / "ccitt.bin").string();
        // Opens the output file, wraps it in CCITTFaxEncode with the given Columns, Rows and
        // parameters, and writes the hex bits. The encoder is closed before the file so that it
        // flushes its last bits.
        RunPs("/f (" + out + ") (w) file def\n/e f << /Columns " + std::to_string(w) + " /Rows " +
              std::to_string(h) + " " + parms + " >> /CCITTFaxEncode filter def\ne <" + Hex(bits) +
              "> writestring e closefile f closefile\n");
        return test::ReadFileBytes(out);
    }

    // A PDF with the given streams, listed in the catalog; returns the list.
    CosObject Streams(const std::vector<std::pair<std::string, std::string>>& streams) {
        // The streams go into a one-page PDF, and the catalog key TestStreams lists them in the
        // given order, so list.at(i) is streams[i].
        test::PdfBuilder pdf;
        pdf.addPage("");
        std::string list = "[";
        for (const auto& [dict, data] : streams) {
            list += std::to_string(pdf.addStreamObject(dict, data)) + " 0 R ";
        }
        pdf.setCatalogEntry("TestStreams", list + "]");
        pdf.save(dir_ / "streams.pdf");
        // The returned list belongs to the document held in doc_; a later Streams or FirstImage
        // call replaces doc_.
        doc_ = Document::Open(dir_ / "streams.pdf");
        return doc_->catalog().get("TestStreams");
    }

    // The first image XObject on page 1 of a file.
    CosObject FirstImage(const std::filesystem::path& pdf) {
        doc_ = Document::Open(pdf);
        CosObject found;
        // The callback returns false once it meets an image stream, and true for anything else.
        // With no image, found stays default-constructed, and callers' isStream checks fail.
        doc_->page(0).resources().get("XObject").enumerate(
            [&](const std::string&, const CosObject& x) {
                if (x.isStream() && x.get("Subtype").isName("Image")) {
                    found = x;
                    return false;
                }
                return true;
            });
        return found;
    }

    // Pillow's decoding (libjpeg-turbo) of JPEG bytes.
    std::string PillowDecode(const std::string& jpeg) {
        test::WriteFileBytes(dir_ / "in.jpg", jpeg);
        // The Python script writes the raw decoded samples of argv[1] to argv[2].
        auto r = RunCommand({"/usr/bin/python3", "-c",
                             "import sys\nfrom PIL import Image\n"
                             "open(sys.argv[2],'wb').write(Image.open(sys.argv[1]).tobytes())",
                             (dir_ / "in.jpg").string(), (dir_ / "out.raw").string()});
        // On failure a message is returned in place of samples, so the comparison that uses it
        // fails instead of the helper aborting.
        if (r.exitCode != 0)
            return "pillow failed: " + r.output;
        return test::ReadFileBytes(dir_ / "out.raw");
    }

    Instance instance_;
    test::TempDir dir_;
    // Members are destroyed in reverse order, so doc_ goes before dir_ and instance_.
    std::unique_ptr<Document> doc_;
};

TEST_F(ImageFilterTest, CcittEveryCodingMode) {
    // 37 is not a multiple of 8, so each row carries 3 padding bits that must survive encoding and
    // decoding.
    const int w = 37, h = 20;
    const std::string bits = BitPattern(w, h);
    struct Case {
        const char* parms;
        bool give_rows;
    };
    // K < 0 is Group 4, K = 0 is one-dimensional Group 3, and K > 0 is mixed Group 3. Cases with
    // give_rows false leave the decoder to find the end from the data alone.
    const Case cases[] = {
        {"/K -1", true},
        {"/K -1", false},
        {"/K -1 /EncodedByteAlign true", true},
        {"/K 0", true},
        {"/K 0", false},
        {"/K 0 /EndOfLine true", true},
        {"/K 0 /EncodedByteAlign true", true},
        {"/K 0 /EndOfLine true /EncodedByteAlign true", true},
        {"/K 1 /EndOfLine true", true},
        {"/K 4 /EndOfLine true", false},
        {"/K 4 /EndOfLine true /EncodedByteAlign true", true},
        // (K > 0 without EndOfLine is left out: Ghostscript's encoder then
        // omits the 1D/2D tag bits that T.4 and other readers expect.)
        {"/K -1 /BlackIs1 true", true},
        {"/K 0 /BlackIs1 true", true},
    };
    std::vector<std::pair<std::string, std::string>> streams;
    for (const Case& c : cases) {
        // The same parameter text drives the encoder and goes into DecodeParms, so both sides
        // agree on the coding.
        std::string data = CcittEncode(bits, w, h, c.parms);
        std::string dict = "<< /Filter /CCITTFaxDecode /DecodeParms << " + std::string(c.parms) +
                           " /Columns " + std::to_string(w) +
                           (c.give_rows ? " /Rows " + std::to_string(h) : "") + " >> >>";
        streams.emplace_back(dict, data);
    }
    // All cases share one PDF, with list entries in the order of cases.
    CosObject list = Streams(streams);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::string(cases[i].parms) + (cases[i].give_rows ? " with Rows" : ""));
        try {
            // Errors are caught per case, so one failing mode is reported with its trace without
            // hiding the others.
            std::string got = Str(list.at(static_cast<int>(i)).decodedData());
            EXPECT_TRUE(SameBytes(got, bits));
        } catch (const Error& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// Rows made of runs of every length with a code of its own (0-63, then the
// make-up lengths up to 2560), in both colours.
TEST_F(ImageFilterTest, CcittEveryRunLength) {
    // The widest row needs room for the longest run, 2600, so 2700 columns leave space.
    const int w = 2700;
    std::vector<int> lengths;
    for (int n = 1; n < 64; ++n)
        lengths.push_back(n);
    // Precedence gives n + (n / 64 % 64): 128 becomes 130 and 2560 becomes 2600. Each make-up
    // length is therefore followed by a non-zero terminating part.
    for (int n = 64; n <= 2560; n += 64)
        lengths.push_back(n + n / 64 % 64);
    std::string bits;
    std::size_t next = 0;
    int h = 0;
    // `next` walks the length list twice, starting a new row whenever the next run does not fit.
    for (; next < lengths.size() * 2; ++h) {
        std::string row((w + 7) / 8, '\0');
        int x = 0;
        // Even rows start white and odd rows start black; the colour flips after each run.
        bool black = h % 2 == 1;
        // A run that would pass the row's end starts the next row. The rest of the row keeps 0
        // bits, which are black here.
        while (next < lengths.size() * 2 && x + lengths[next % lengths.size()] <= w) {
            int len = lengths[next % lengths.size()];
            if (!black) {  // 1 bits are white (BlackIs1 false)
                for (int i = x; i < x + len; ++i)
                    row[i / 8] |= static_cast<char>(0x80 >> (i % 8));
            }
            x += len;
            black = !black;
            ++next;
        }
        bits += row;
    }
    std::vector<std::pair<std::string, std::string>> streams;
    // Three coding modes are tried, and none of them is given Rows.
    for (const char* parms : {"/K -1", "/K 0", "/K 3 /EndOfLine true"}) {
        streams.emplace_back("<< /Filter /CCITTFaxDecode /DecodeParms << " + std::string(parms) +
                                 " /Columns " + std::to_string(w) + " >> >>",
                             CcittEncode(bits, w, h, parms));
    }
    CosObject list = Streams(streams);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(SameBytes(Str(list.at(i).decodedData()), bits)) << i;
    }
}

TEST_F(ImageFilterTest, GhostscriptMonoImageIsCcitt) {
    const int w = 64, h = 48;
    const std::string bits = BitPattern(w, h);
    // The image matrix [w 0 0 -h 0 h] takes the data top row first, matching the order of `bits`.
    RunPs("<< /PageSize [200 200] >> setpagedevice 10 10 translate 150 150 scale\n" +
              std::to_string(w) + " " + std::to_string(h) + " 1 [" + std::to_string(w) + " 0 0 -" +
              std::to_string(h) + " 0 " + std::to_string(h) + "] <" + Hex(bits) +
              "> image showpage\n",
          {"-sDEVICE=pdfwrite", "-dMaxInlineImageSize=0", "-dDownsampleMonoImages=false",
           "-dMonoImageFilter=/CCITTFaxEncode", "-sOutputFile=" + (dir_ / "mono.pdf").string()});
    CosObject image = FirstImage(dir_ / "mono.pdf");
    ASSERT_TRUE(image.isStream());
    std::string filters = image.get("Filter").unparse();
    EXPECT_NE(filters.find("CCITTFaxDecode"), std::string::npos) << filters;
    std::string got = Str(image.decodedData());
    // A /Decode of [1 0] turns the sample values round.
    if (image.get("Decode").at(0).numberValue() == 1) {
        for (char& c : got)
            c = static_cast<char>(~c);
    }
    EXPECT_TRUE(SameBytes(got, bits));
}

TEST_F(ImageFilterTest, DctMatchesLibjpegTurbo) {
    const int w = 40, h = 24;
    // `false 3 colorimage` reads one interleaved RGB source. Turning off downsampling and
    // automatic filter choice makes pdfwrite use DCTEncode.
    RunPs("<< /PageSize [200 200] >> setpagedevice 10 10 translate 150 150 scale\n" +
              std::to_string(w) + " " + std::to_string(h) + " 8 [" + std::to_string(w) + " 0 0 -" +
              std::to_string(h) + " 0 " + std::to_string(h) + "] <" + Hex(Gradient(w, h, 3)) +
              "> false 3 colorimage showpage\n",
          {"-sDEVICE=pdfwrite", "-dMaxInlineImageSize=0", "-dDownsampleColorImages=false",
           "-dAutoFilterColorImages=false", "-dColorImageFilter=/DCTEncode",
           "-sOutputFile=" + (dir_ / "dct.pdf").string()});
    CosObject image = FirstImage(dir_ / "dct.pdf");
    ASSERT_TRUE(image.isStream());
    EXPECT_TRUE(image.get("Filter").isName("DCTDecode") ||
                image.get("Filter").at(0).isName("DCTDecode"));
    std::string got = Str(image.decodedData());
    // 40 * 24 * 3 = 2880 bytes of interleaved RGB.
    EXPECT_EQ(got.size(), static_cast<std::size_t>(w * h * 3));
    // Pillow decodes the stream's still-encoded bytes, so both decoders see the same JPEG.
    EXPECT_TRUE(SameBytes(got, PillowDecode(Str(image.rawData()))));
}

TEST_F(ImageFilterTest, DctGrayRgbAndDamage) {
    // Pillow writes the JPEG files; Pillow reads them back for comparison.
    auto make = [&](const char* mode, const char* extra) {
        // For mode L each pixel is one value. For RGB the three-value tuple is cut to the mode's
        // length. The image is 33 x 17.
        auto r = RunCommand({"/usr/bin/python3", "-c",
                             std::string("import sys\nfrom PIL import Image\n"
                                         "im=Image.new('") +
                                 mode +
                                 "',(33,17))\n"
                                 "im.putdata([((x*7+y*3)%256,(x*2)%256,(y*9)%256)[:len('" +
                                 mode + "')] if len('" + mode +
                                 "')>1 else (x*7+y*3)%256 for y in range(17) for x in range(33)])\n"
                                 "im.save(sys.argv[1],'JPEG',quality=90" +
                                 extra + ")",
                             (dir_ / "made.jpg").string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return test::ReadFileBytes(dir_ / "made.jpg");
    };
    std::string gray = make("L", "");
    std::string rgb = make("RGB", "");
    // Cut inside the scan data, after the headers.
    std::size_t sos = rgb.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    // Keeps everything before the scan marker plus half of the bytes after it.
    std::string truncated = rgb.substr(0, sos + (rgb.size() - sos) / 2);
    CosObject list = Streams({{"<< /Filter /DCTDecode >>", gray},
                              {"<< /Filter /DCTDecode >>", rgb},
                              {"<< /Filter /DCTDecode >>", "not a JPEG at all"},
                              {"<< /Filter /DCTDecode >>", truncated}});
    EXPECT_TRUE(SameBytes(Str(list.at(0).decodedData()), PillowDecode(gray)));
    EXPECT_TRUE(SameBytes(Str(list.at(1).decodedData()), PillowDecode(rgb)));
    // Text with no JPEG structure must throw, not decode to empty data.
    EXPECT_THROW(list.at(2).decodedData(), Error);
    // ColorTransform 0: the YCbCr samples as stored, as Pillow's draft mode
    // gives them.
    CosObject raw = CosObject::Parse("<< /ColorTransform 0 >>");
    // Decoded straight from bytes, without a PDF stream, with the parms dictionary above.
    std::vector<std::uint8_t> bytes(rgb.begin(), rgb.end());
    test::WriteFileBytes(dir_ / "in.jpg", rgb);
    auto r = RunCommand({"/usr/bin/python3", "-c",
                         "import sys\nfrom PIL import Image\nim=Image.open(sys.argv[1])\n"
                         "im.draft('YCbCr', im.size)\n"
                         "open(sys.argv[2],'wb').write(im.tobytes())",
                         (dir_ / "in.jpg").string(), (dir_ / "ycc.raw").string()});
    // Pillow's draft mode gives the YCbCr samples; the Error filter output with ColorTransform 0
    // must equal them.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(SameBytes(Str(DecodeWithFilters(bytes, CosObject::NewName("DCTDecode"), raw)),
                          test::ReadFileBytes(dir_ / "ycc.raw")));
    // A truncated JPEG decodes to its full size, as readers show it.
    EXPECT_EQ(list.at(3).decodedData().size(), 33u * 17u * 3u);
}

// A JPEG whose header promises far more rows than the image's dictionary (a
// damaged file: 63,760 rows for a 999 x 999 picture) is decoded only as far
// as the samples asked for reach, and those rows are the whole decoding's.
TEST_F(ImageFilterTest, DctDecodesOnlyTheRowsTheImageReads) {
    // 3000 rows give the hint cases many rows to stop in.
    const int w = 24, h = 3000;
    const std::string jpeg = [&] {
        auto r = RunCommand({"/usr/bin/python3", "-c",
                             "import sys\nfrom PIL import Image\n"
                             "im=Image.new('RGB',(24,3000))\n"
                             "im.putdata([((x*9+y)%256,(y*3)%256,(x*y)%256) for y in range(3000) "
                             "for x in range(24)])\n"
                             "im.save(sys.argv[1],'JPEG',quality=90)",
                             (dir_ / "tall.jpg").string()});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return test::ReadFileBytes(dir_ / "tall.jpg");
    }();
    // Each row is 24 * 3 = 72 bytes.
    const std::size_t row = w * 3;
    const std::string whole = PillowDecode(jpeg);
    ASSERT_EQ(whole.size(), row * h);
    CosObject list = Streams({{"<< /Filter /DCTDecode >>", jpeg}});
    struct Case {
        std::size_t hint;
        std::size_t rows;  // decoded
    };
    // A hint of 0 decodes all 3000 rows. 720 bytes give 10 rows, and 721 round up to 11. A hint of
    // 1 gives one row. A hint of the full size or of twice the full size gives all 3000 rows,
    // never more.
    for (const Case& c : {Case{0, h}, Case{row * 10, 10}, Case{row * 10 + 1, 11}, Case{1, 1},
                          Case{row * h, h}, Case{row * h * 2, h}}) {
        SCOPED_TRACE("hint " + std::to_string(c.hint));
        // The second argument is the number of bytes wanted.
        const std::string got = Str(DecodeStream(list.at(0), c.hint));
        EXPECT_EQ(got.size(), row * c.rows);
        // Each partial result must be a prefix of Pillow's full decoding, so early rows are not
        // decoded differently.
        EXPECT_TRUE(SameBytes(got, whole.substr(0, row * c.rows)));
    }
}

TEST_F(ImageFilterTest, JpxLosslessEqualsSource) {
    if (!test::HaveProgram("opj_compress"))
        GTEST_SKIP() << "opj_compress is missing";
    const int w = 29, h = 13;
    std::string rgb = Gradient(w, h, 3);
    std::string gray = Gradient(w, h, 1);
    test::WriteFileBytes(dir_ / "c.ppm", "P6\n29 13\n255\n" + rgb);
    test::WriteFileBytes(dir_ / "g.pgm", "P5\n29 13\n255\n" + gray);
    for (const char* out : {"c.jp2", "c.j2k"}) {
        // `-n 2` asks for two resolution levels. The files are written as a JP2 file and as a bare
        // codestream.
        auto r = RunCommand({"opj_compress", "-n", "2", "-i", (dir_ / "c.ppm").string(), "-o",
                             (dir_ / out).string()});
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    auto r = RunCommand({"opj_compress", "-n", "2", "-i", (dir_ / "g.pgm").string(), "-o",
                         (dir_ / "g.jp2").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    CosObject list = Streams({{"<< /Filter /JPXDecode >>", test::ReadFileBytes(dir_ / "c.jp2")},
                              {"<< /Filter /JPXDecode >>", test::ReadFileBytes(dir_ / "c.j2k")},
                              {"<< /Filter /JPXDecode >>", test::ReadFileBytes(dir_ / "g.jp2")},
                              {"<< /Filter /JPXDecode >>", "\xFF\x4F\xFF\x51 broken"}});
    EXPECT_TRUE(SameBytes(Str(list.at(0).decodedData()), rgb));
    EXPECT_TRUE(SameBytes(Str(list.at(1).decodedData()), rgb));
    EXPECT_TRUE(SameBytes(Str(list.at(2).decodedData()), gray));
    EXPECT_THROW(list.at(3).decodedData(), Error);

    // The img2pdf check is optional; without the tool only the hand-built streams are tested.
    if (test::HaveProgram("img2pdf")) {
        auto r2 =
            RunCommand({"img2pdf", "-o", (dir_ / "jpx.pdf").string(), (dir_ / "c.jp2").string()});
        ASSERT_EQ(r2.exitCode, 0) << r2.output;
        CosObject image = FirstImage(dir_ / "jpx.pdf");
        ASSERT_TRUE(image.isStream());
        EXPECT_TRUE(image.get("Filter").isName("JPXDecode") ||
                    image.get("Filter").at(0).isName("JPXDecode"));
        EXPECT_TRUE(SameBytes(Str(image.decodedData()), rgb));
    }
}

// JBIG2 segments of the embedded format: header, then data.
std::string Segment(std::uint32_t number, int type, int page, const std::string& data,
                    const std::vector<std::uint8_t>& refers_to = {}) {
    std::string s;
    // Writes v big-endian, most significant byte first.
    auto put32 = [&s](std::uint32_t v) {
        for (int i = 3; i >= 0; --i)
            s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put32(number);
    s.push_back(static_cast<char>(type));  // page association in one byte
    // The count of referred segments sits in the top three bits of this byte, so one referred
    // segment gives 0x20 and at most 7 fit. One byte per referred segment number follows.
    s.push_back(static_cast<char>(refers_to.size() << 5));
    for (std::uint8_t r : refers_to)
        s.push_back(static_cast<char>(r));
    s.push_back(static_cast<char>(page));
    // The header ends with the data length, so the header is 11 bytes when nothing is referred to.
    put32(static_cast<std::uint32_t>(data.size()));
    return s + data;
}

// Same big-endian layout as put32 in Segment.
std::string Be32(std::uint32_t v) {
    std::string s;
    for (int i = 3; i >= 0; --i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

TEST_F(ImageFilterTest, Jbig2GenericRegionWithGlobals) {
    const int w = 45, h = 30;
    const std::string bits = BitPattern(w, h);  // JBIG2: 1 is black
    // MMR data is Group 4 with 1 for black.
    std::string mmr = CcittEncode(bits, w, h, "/K -1 /BlackIs1 true /EndOfBlock false");
    // Globals: a comment extension segment, which jbig2dec reads and keeps.
    std::string globals = Segment(0, 62, 0, Be32(0x20000000) + std::string("Title\0test\0\0", 13));
    // Width, height and two zero 32-bit fields, then three zero bytes: 19 bytes in all.
    std::string page_info =
        Be32(w) + Be32(h) + Be32(0) + Be32(0) + std::string(1, '\0') + std::string(2, '\0');
    // Region information is four 32-bit fields plus one byte (17 bytes), followed by the flags
    // byte and the MMR data.
    std::string region = Be32(w) + Be32(h) + Be32(0) + Be32(0) + std::string(1, '\0') +
                         std::string(1, '\x01') + mmr;  // generic region flags: MMR
    // The last segment has no data, and all three belong to page 1.
    std::string page =
        Segment(1, 48, 1, page_info) + Segment(2, 38, 1, region) + Segment(3, 49, 1, "");
    test::PdfBuilder pdf;
    pdf.addPage("");
    int g = pdf.addStreamObject("<< >>", globals);
    int a = pdf.addStreamObject(
        "<< /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals " + std::to_string(g) + " 0 R >> >>",
        page);
    // `b` is the same page with no DecodeParms. The next stream keeps only the first 30 bytes: the
    // 11-byte segment header plus the 19 bytes of page information.
    int b = pdf.addStreamObject("<< /Filter /JBIG2Decode >>", page);
    // Only the page information segment: a blank page, as readers show it.
    int c = pdf.addStreamObject("<< /Filter /JBIG2Decode >>", page.substr(0, 30));
    int d = pdf.addStreamObject("<< /Filter /JBIG2Decode >>", "no JBIG2 here");
    pdf.setCatalogEntry("TestStreams", "[" + std::to_string(a) + " 0 R " + std::to_string(b) +
                                           " 0 R " + std::to_string(c) + " 0 R " +
                                           std::to_string(d) + " 0 R]");
    pdf.save(dir_ / "jbig2.pdf");
    doc_ = Document::Open(dir_ / "jbig2.pdf");
    CosObject list = doc_->catalog().get("TestStreams");
    // The expected output is the complement of `bits`, since the blank page below decodes to all
    // 0xFF; decoded 1 bits are white.
    std::string inverted = bits;
    for (char& ch : inverted)
        ch = static_cast<char>(~ch);
    // Bits past the last column are padding; compare whole bytes of rows.
    auto masked = [&](std::string s) {
        // With w = 45, rows are 6 bytes. Index 5 of each row is masked with 0xFF << 3, keeping its
        // 5 real pixels.
        const int row = (w + 7) / 8;
        for (std::size_t r = row - 1; r < s.size(); r += row)
            s[r] &= static_cast<char>(0xFF << (8 - w % 8));
        return s;
    };
    EXPECT_TRUE(SameBytes(masked(Str(list.at(0).decodedData())), masked(inverted)));
    // The page does not need its globals here: it decodes without them too.
    EXPECT_TRUE(SameBytes(masked(Str(list.at(1).decodedData())), masked(inverted)));
    std::string blank = Str(list.at(2).decodedData());
    // Even a blank page must come out at the full page size.
    EXPECT_EQ(blank.size(), inverted.size());
    EXPECT_EQ(masked(blank), masked(std::string(blank.size(), '\xFF')));
    // Data with no segment structure must throw.
    EXPECT_THROW(list.at(3).decodedData(), Error);
}

// A page whose generic region is followed by a refinement region the decoder refuses (its
// adaptive pixel lies where refinement may not look): the page keeps the generic region, as
// other readers draw it, instead of being lost as a whole.
TEST_F(ImageFilterTest, Jbig2RefinementTheDecoderRefusesKeepsThePageSoFar) {
    const int w = 45, h = 30;
    const std::string bits = BitPattern(w, h);
    std::string mmr = CcittEncode(bits, w, h, "/K -1 /BlackIs1 true /EndOfBlock false");
    std::string page_info =
        Be32(w) + Be32(h) + Be32(0) + Be32(0) + std::string(1, '\0') + std::string(2, '\0');
    std::string region = Be32(w) + Be32(h) + Be32(0) + Be32(0) + std::string(1, '\0') +
                         std::string(1, '\x01') + mmr;
    // Immediate lossless refinement of the page: template 0 with both adaptive pixels at
    // (0, 0), then arithmetic data.
    std::string refinement = Be32(w) + Be32(h) + Be32(0) + Be32(0) + std::string(1, '\0') +
                             std::string(1, '\0') + std::string(4, '\0') +
                             std::string("\xFF\xAC\x00\x00", 4);
    // The refinement segment sits between the generic region and the final segment, so the page
    // already holds the region when the refinement is met.
    std::string page = Segment(1, 48, 1, page_info) + Segment(2, 38, 1, region) +
                       Segment(3, 43, 1, refinement) + Segment(4, 49, 1, "");
    std::vector<std::uint8_t> data(page.begin(), page.end());
    std::string inverted = bits;
    for (char& ch : inverted)
        ch = static_cast<char>(~ch);
    auto masked = [&](std::string s) {
        const int row = (w + 7) / 8;
        for (std::size_t r = row - 1; r < s.size(); r += row)
            s[r] &= static_cast<char>(0xFF << (8 - w % 8));
        return s;
    };
    // Decoded directly with no parms, so no globals are involved.
    const std::vector<std::uint8_t> out =
        DecodeWithFilters(data, CosObject::NewName("JBIG2Decode"), CosObject());
    // The result equals the generic region alone, so the refused refinement does not discard what
    // was already drawn.
    EXPECT_TRUE(SameBytes(masked(Str(out)), masked(inverted)));
}

// A halftone region on the page whose patterns live in a pattern
// dictionary in the globals stream: the page decodes right only with them.
TEST_F(ImageFilterTest, Jbig2HalftoneWithPatternsFromGlobals) {
    // Four 8 x 8 patterns laid on a 4 x 3 grid make a 32 x 24 page.
    const int cell = 8, patterns = 4, grid_w = 4, grid_h = 3;
    // Pattern 0 is white, 1 is the left half, 2 is the top half, and 3 is all black.
    auto pattern_black = [](int v, int x, int y) {
        switch (v) {
            case 1:
                return x < 4;  // left half
            case 2:
                return y < 4;  // top half
            case 3:
                return true;
            default:
                return false;
        }
    };
    // Each of the four grey values appears three times.
    const int grid[grid_h][grid_w] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}};
    // Pattern dictionary: the patterns side by side in one bitmap, MMR coded.
    const int coll_w = cell * patterns;
    // The collective bitmap is 32 columns (4 bytes per row), and pattern v fills columns 8v to 8v
    // + 7.
    std::string coll;
    for (int y = 0; y < cell; ++y) {
        std::string row(coll_w / 8, '\0');
        for (int x = 0; x < coll_w; ++x) {
            if (pattern_black(x / cell, x % cell, y))
                row[x / 8] |= static_cast<char>(0x80 >> (x % 8));
        }
        coll += row;
    }
    std::string coll_mmr = CcittEncode(coll, coll_w, cell, "/K -1 /BlackIs1 true");
    // A flags byte, the pattern width and height, then the largest grey value, patterns - 1 = 3,
    // as 32 bits, and the MMR bitmap.
    std::string dict = std::string(1, '\x01') + std::string(1, static_cast<char>(cell)) +
                       std::string(1, static_cast<char>(cell)) + Be32(patterns - 1) + coll_mmr;
    std::string globals = Segment(0, 16, 0, dict);
    // The grey-scale grid as Gray-coded bit planes, most significant first.
    std::string planes;
    // Values 0 to 3 need two planes. Plane j = 1 holds the high bit, and plane j = 0 holds the
    // high bit xor the low bit. For example, v = 2 gives 1, 1 and v = 3 gives 1, 0.
    for (int j = 1; j >= 0; --j) {
        std::string bits;
        for (int y = 0; y < grid_h; ++y) {
            char row = 0;
            for (int x = 0; x < grid_w; ++x) {
                int v = grid[y][x];
                int bit = j == 1 ? (v >> 1) & 1 : ((v >> 1) ^ v) & 1;
                if (bit)
                    row |= static_cast<char>(0x80 >> x);
            }
            bits.push_back(row);
        }
        // Each plane is MMR-coded on its own and appended, high plane first.
        planes += CcittEncode(bits, grid_w, grid_h, "/K -1 /BlackIs1 true");
    }
    const int w = grid_w * cell, h = grid_h * cell;
    // The same 19-byte page information layout, here with all seven trailing bytes zero.
    std::string page_info = Be32(w) + Be32(h) + Be32(0) + Be32(0) + std::string(3, '\0');
    // After the 17-byte region information and flags come the grid width, height and two zero
    // offsets. HRX = 8 << 8 = 2048 in 256ths of a pixel steps 8 pixels per grid column, one cell.
    std::string region = Be32(w) + Be32(h) + Be32(0) + Be32(0) + std::string(1, '\0') +
                         std::string(1, '\x01') +  // MMR, OR, default pixel white
                         Be32(grid_w) + Be32(grid_h) + Be32(0) + Be32(0) +
                         std::string("\x08\x00\x00\x00", 4) +  // HRX = 8 << 8, HRY = 0
                         planes;
    std::string page =
        Segment(1, 48, 1, page_info) + Segment(2, 22, 1, region, {0}) + Segment(3, 49, 1, "");
    std::string expected;
    // Built with 1 for white, clearing black pixels, the same convention as the complemented bits
    // in the earlier tests.
    for (int y = 0; y < h; ++y) {
        std::string row(w / 8, '\xFF');
        for (int x = 0; x < w; ++x) {
            if (pattern_black(grid[y / cell][x / cell], x % cell, y % cell)) {
                row[x / 8] &= static_cast<char>(~(0x80 >> (x % 8)));
            }
        }
        expected += row;
    }
    test::PdfBuilder pdf;
    pdf.addPage("");
    int g = pdf.addStreamObject("<< >>", globals);
    int a = pdf.addStreamObject(
        "<< /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals " + std::to_string(g) + " 0 R >> >>",
        page);
    // The same page without DecodeParms, so segment 0 is unavailable.
    int b = pdf.addStreamObject("<< /Filter /JBIG2Decode >>", page);
    pdf.setCatalogEntry("TestStreams",
                        "[" + std::to_string(a) + " 0 R " + std::to_string(b) + " 0 R]");
    pdf.save(dir_ / "halftone.pdf");
    doc_ = Document::Open(dir_ / "halftone.pdf");
    CosObject list = doc_->catalog().get("TestStreams");
    EXPECT_TRUE(SameBytes(Str(list.at(0).decodedData()), expected));
    // Without its globals the region has no patterns: not this picture.
    try {
        EXPECT_NE(Str(list.at(1).decodedData()), expected);
    } catch (const Error&) {
    }
}

}  // namespace
}  // namespace orvel::pdf
