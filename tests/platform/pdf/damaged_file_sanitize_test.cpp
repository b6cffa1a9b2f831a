// Damaged and hostile inputs: each is repaired or refused with our Error,
// never a crash, a hang or another exception. Run under ASan/UBSan too.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <random>

#include "platform/pdf/document.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/stream.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

// A small document with text, an image, a form, a link and outlines of
// named destinations: enough structure for damage to hit something.
std::string SoundFile(bool object_streams = false) {
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    test::ImageSpec img;
    img.width = 4;
    img.height = 2;
    img.samples = std::string(24, '\x7F');
    pdf.addImage("Im1", img);
    pdf.addForm("Fm1", "0 0 m 50 50 l S");
    pdf.addPage("BT /F1 12 Tf 72 720 Td (Hello damaged world) Tj ET /Im1 Do /Fm1 Do");
    pdf.addPage("BT /F1 10 Tf 72 700 Td (second page) Tj ET");
    pdf.addLinkGoTo(0, {10, 10, 50, 50}, 1);
    pdf.addNamedDest("d1", 1);
    pdf.setInfo("Title", "Damage");
    test::SaveOptions o;
    o.objectStreams = object_streams;
    return pdf.saveToString(o);
}

// Reads everything a caller would read. Only Error may escape.
void Exercise(const std::string& bytes, const std::string& name) {
    std::unique_ptr<Document> doc;
    try {
        doc = Document::OpenMemory(bytes, name);
    } catch (const Error&) {
        return;  // refused clearly
    }
    int pages = doc->pageCount();
    for (int i = 0; i < pages && i < 50; ++i) {
        try {
            Page p = doc->page(i);
            (void)p.mediaBox();
            (void)p.cropBox();
            (void)p.flippedMatrix();
            (void)doc->pageIndexOf(p.dict());
            for (const CosObject& a : p.annotations())
                (void)AnnotationSubtype(a);
            (void)p.contentData();
            p.resources().get("XObject").enumerate([](const std::string&, const CosObject& x) {
                if (x.isStream()) {
                    std::size_t n = ReadCosStream(x, nullptr);
                    std::vector<std::uint8_t> buf(n);
                    // The data may change once qpdf has repaired the stream's
                    // length; the buffer is never overrun.
                    (void)ReadCosStream(x, buf.data(), buf.size());
                }
                return true;
            });
        } catch (const Error&) {
        }
    }
    try {
        (void)doc->fonts();
        (void)doc->infoBytes("Title");
        (void)doc->resolveNamedDest(CosObject::NewString("d1"));
    } catch (const Error&) {
    }
}

class DamagedFileTest : public ::testing::Test {
protected:
    Instance instance_;
};

TEST_F(DamagedFileTest, RepairedOrRefused) {
    const std::string sound = SoundFile();
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = sound;
        auto pos = s.find(from);
        EXPECT_NE(pos, std::string::npos) << from;
        if (pos != std::string::npos)
            s.replace(pos, from.size(), to);
        return s;
    };
    std::string no_xref = sound.substr(0, sound.rfind("xref"));
    std::string bad_offsets = sound;
    for (std::size_t p = bad_offsets.find(" 00000 n"); p != std::string::npos;
         p = bad_offsets.find(" 00000 n", p + 1)) {
        bad_offsets[p - 1] = '7';  // every offset off by a few bytes
    }
    std::string bad_length = replace("/Length ", "/Length 9");
    struct Case {
        const char* what;
        std::string bytes;
        bool opens;  // qpdf repairs it
    };
    const Case cases[] = {
        {"empty", "", false},
        {"not a PDF", "Hello, this is plain text and nothing else.\n", false},
        {"header only", "%PDF-1.7\n", false},
        {"cut after 100 bytes", sound.substr(0, 100), false},
        {"no xref table or trailer", no_xref, true},
        {"wrong xref offsets", bad_offsets, true},
        {"wrong stream length", bad_length, true},
        {"cut in the middle (no trailer)", sound.substr(0, sound.size() * 2 / 3), true},
        {"cut before the catalog", sound.substr(0, sound.find("/Type /Catalog") - 30), false},
        {"startxref points nowhere", replace("startxref", "startxref\n999999999\n%"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            auto doc = Document::OpenMemory(c.bytes, c.what);
            EXPECT_TRUE(c.opens) << "opened";
            EXPECT_GE(doc->pageCount(), 1);
        } catch (const Error& e) {
            EXPECT_FALSE(c.opens) << e.what();
            EXPECT_TRUE(e.code() == ErrorCode::kDamaged || e.code() == ErrorCode::kFileOpen)
                << ErrorCodeName(e.code());
        }
        Exercise(c.bytes, c.what);
    }
}

TEST_F(DamagedFileTest, RepairedFileKeepsItsContent) {
    std::string sound = SoundFile();
    auto doc = Document::OpenMemory(sound.substr(0, sound.rfind("xref")), "no xref");
    EXPECT_FALSE(doc->openWarnings().empty());
    ASSERT_EQ(doc->pageCount(), 2);
    std::vector<std::uint8_t> content = doc->page(0).contentData();
    EXPECT_NE(std::string(content.begin(), content.end()).find("Hello damaged world"),
              std::string::npos);
    EXPECT_EQ(doc->infoBytes("Title"), "Damage");
}

TEST_F(DamagedFileTest, HostileStructures) {
    auto build = [](std::function<void(QPDF&)> fn) {
        test::PdfBuilder pdf;
        pdf.addPage("0 0 m 1 1 l S");
        pdf.addPage("");
        pdf.tweak(std::move(fn));
        return pdf.saveToString();
    };
    const std::pair<const char*, std::string> cases[] = {
        {"page tree loop", build([](QPDF& q) {
             auto pages = q.getRoot().getKey("/Pages");
             auto kids = pages.getKey("/Kids");
             kids.appendItem(pages);
             pages.replaceKey("/Count", QPDFObjectHandle::newInteger(3));
         })},
        {"Parent loop for inherited boxes", build([](QPDF& q) {
             auto page = q.getAllPages().at(0);
             page.removeKey("/MediaBox");
             auto a = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
             auto b = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
             a.replaceKey("/Parent", b);
             b.replaceKey("/Parent", a);
             page.replaceKey("/Parent", a);
         })},
        {"absurd boxes and rotation", build([](QPDF& q) {
             auto page = q.getAllPages().at(0);
             page.replaceKey(
                 "/MediaBox",
                 QPDFObjectHandle::parse("[0 0 99999999999999999999.5 -99999999999999999999.5]"));
             page.replaceKey("/CropBox", QPDFObjectHandle::parse("[(a) 0 0 0]"));
             page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(-9223372036854775807LL));
         })},
        {"contents of wrong types", build([](QPDF& q) {
             auto page = q.getAllPages().at(0);
             page.replaceKey("/Contents", QPDFObjectHandle::parse("[1 (x) /N null]"));
             page.replaceKey("/Annots", QPDFObjectHandle::parse("[1 << /Subtype 5 >>]"));
             page.replaceKey("/Resources", QPDFObjectHandle::newInteger(3));
         })},
        {"name tree with a loop", build([](QPDF& q) {
             auto node = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
             auto kids = QPDFObjectHandle::newArray();
             kids.appendItem(node);
             node.replaceKey("/Kids", kids);
             auto names = QPDFObjectHandle::newDictionary();
             names.replaceKey("/Dests", node);
             q.getRoot().replaceKey("/Names", names);
         })},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        Exercise(bytes, what);
    }
}

// Damaged image data under each of our own decoders.
TEST_F(DamagedFileTest, ImageDecodersRefuseGarbage) {
    std::mt19937 rng(7);
    std::vector<std::uint8_t> noise(3000);
    for (auto& b : noise)
        b = static_cast<std::uint8_t>(rng());
    const char* dicts[] = {
        "<< /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 100 >> >>",
        "<< /Filter /CCITTFaxDecode /DecodeParms << /K 0 /Columns 100 /Rows 50 >> >>",
        "<< /Filter /CCITTFaxDecode /DecodeParms << /K 5 /EndOfLine true /Columns 17 >> >>",
        "<< /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 100000000 >> >>",
        "<< /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 8 /Rows 2000000000 >> >>",
        "<< /Filter /DCTDecode >>",
        "<< /Filter /JBIG2Decode >>",
        "<< /Filter /JPXDecode >>",
    };
    for (const char* d : dicts) {
        SCOPED_TRACE(d);
        CosObject dict = CosObject::Parse(d);
        for (std::size_t len : {std::size_t{0}, std::size_t{1}, std::size_t{17}, noise.size()}) {
            std::vector<std::uint8_t> data(noise.begin(), noise.begin() + static_cast<long>(len));
            try {
                (void)DecodeWithFilters(data, dict.get("Filter"), dict.get("DecodeParms"));
            } catch (const Error&) {
            }
        }
    }
    // Headers that promise huge images.
    std::string jbig2_page = std::string("\0\0\0\x01\x30\x00\x01\0\0\0\x13", 11) +
                             std::string("\x7F\xFF\xFF\xFF\x7F\xFF\xFF\xFF", 8) +
                             std::string(11, '\0');
    std::vector<std::uint8_t> big(jbig2_page.begin(), jbig2_page.end());
    EXPECT_THROW(DecodeWithFilters(big, CosObject::NewName("JBIG2Decode"), CosObject()), Error);
}

TEST_F(DamagedFileTest, Jbig2GlobalsNamingThemselves) {
    test::PdfBuilder pdf;
    pdf.addPage("");
    int n = pdf.addStreamObject("<< /Filter /JBIG2Decode >>", "xx");
    pdf.setCatalogEntry("Loop", "[" + std::to_string(n) + " 0 R]");
    pdf.tweak([](QPDF& q) {
        auto s = q.getRoot().getKey("/Loop").getArrayItem(0);
        auto parms = QPDFObjectHandle::newDictionary();
        parms.replaceKey("/JBIG2Globals", s);
        s.getDict().replaceKey("/DecodeParms", parms);
    });
    auto doc = Document::OpenMemory(pdf.saveToString(), "loop");
    EXPECT_THROW(doc->catalog().get("Loop").at(0).decodedData(), Error);
}

// Random byte damage over sound files; every variant is read in full.
TEST_F(DamagedFileTest, RandomByteDamage) {
    for (bool object_streams : {false, true}) {
        const std::string sound = SoundFile(object_streams);
        std::mt19937 rng(object_streams ? 11 : 5);
        for (int round = 0; round < 150; ++round) {
            std::string s = sound;
            int hits = 1 + static_cast<int>(rng() % 8);
            for (int i = 0; i < hits; ++i) {
                std::size_t at = rng() % s.size();
                switch (rng() % 3) {
                    case 0:
                        s[at] = static_cast<char>(rng());
                        break;
                    case 1:
                        s.erase(at, 1 + rng() % 40);
                        break;
                    default:
                        s.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng())));
                        break;
                }
            }
            Exercise(s, "variant " + std::to_string(round));
        }
    }
}

}  // namespace
}  // namespace orvel::pdf
