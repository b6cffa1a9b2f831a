// Damaged and hostile sources handed to the writing side: inserting their
// pages, copying their content and saving either works (giving a file qpdf
// accepts) or fails with our Error; never a crash, a hang or another
// exception. Run under ASan/UBSan too.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <random>

#include "platform/pdf/content_writer.h"
#include "platform/pdf/document_writer.h"
#include "platform/pdf/error.h"
#include "platform/pdf/instance.h"
#include "platform/pdf/interpreter.h"
#include "platform/pdf/page_edit.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/test_support.h"

namespace orvel::pdf {
namespace {

// Two pages with text, an image, a form, links, bookmarks and a thread, so
// that damage hits what the writer follows.
std::string Source(std::function<void(QPDF&)> tweak = {}) {
    // Builds the sound two-page source first; the thread is added in its own tweak before the
    // caller's, so a caller's tweak finds /Threads, the outline and the annotations already in
    // place and can damage them.
    test::PdfBuilder pdf;
    pdf.addStandardFont("F1", "Helvetica");
    test::ImageSpec img;
    img.width = 3;
    img.height = 2;
    img.samples = std::string(18, '\x40');
    img.smask = std::string(6, '\x80');
    pdf.addImage("Im1", img);
    pdf.addForm("Fm1", "0 0 m 40 40 l S BT /F1 9 Tf (f) Tj ET", {0, 0, 50, 50}, std::nullopt, {"F1"});
    pdf.addPage("q 10 10 100 100 re W n BT /F1 12 Tf 72 700 Td (Writer damage) Tj ET /Im1 Do /Fm1 Do Q");
    pdf.addPage("BT /F1 10 Tf 72 700 Td (page two) Tj ET");
    pdf.addLinkGoTo(0, {10, 10, 50, 50}, 1);
    pdf.addBookmark("One", 0);
    pdf.addBookmark("Two", 1);
    // The thread's first bead points to itself through /N and /V, a closed ring of one bead that
    // the hostile cases later break or replace.
    pdf.tweak([](QPDF& q) {
        auto pages = q.getAllPages();
        auto thread = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Thread >>"));
        auto bead = q.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Bead /R [0 0 9 9] >>"));
        bead.replaceKey("/T", thread);
        bead.replaceKey("/P", pages[0]);
        bead.replaceKey("/N", bead);
        bead.replaceKey("/V", bead);
        thread.replaceKey("/F", bead);
        q.getRoot().replaceKey("/Threads", QPDFObjectHandle::newArray({thread}));
    });
    // Only an engaged function is applied, so Source() with no argument yields the undamaged file.
    if (tweak)
        pdf.tweak(std::move(tweak));
    return pdf.saveToString();
}

// Each Exercise call writes to the same out.pdf in dir_, so a qpdf check must follow the call
// whose file it checks before the next call.
class WriterDamageTest : public ::testing::Test {
protected:
    // Inserts every page, copies every page's content onto new pages and
    // saves. Returns true when a file was saved; only Error may escape.
    bool Exercise(const std::string& bytes, const std::string& what) {
        // A source that cannot be opened is an accepted outcome as long as the failure is our
        // Error with a non-empty text.
        std::unique_ptr<Document> src;
        try {
            src = Document::OpenMemory(bytes, what);
        } catch (const Error& e) {
            EXPECT_FALSE(e.text().empty());
            return false;
        }
        try {
            auto out = Document::New();
            // At most 20 pages are exercised, whatever count the damaged source reports.
            const int n = std::min(src->pageCount(), 20);
            InsertPages(*out, -1, *src, 0, n - 1);
            for (int i = 0; i < n; ++i) {
                // Each new page takes the source page's crop box and rotation, and the writer then
                // fills it with that page's interpreted content, so both the page-copy and
                // content-copy paths meet the damage.
                Page page = CreatePage(*out, out->pageCount() - 1, src->page(i).cropBox(),
                                       src->page(i).rotation());
                ContentWriter writer(*out);
                writer.addAll(InterpretPage(src->page(i)));
                writer.writeToPage(page);
            }
            // True is returned only after the save, so callers run qpdf only on a file written by
            // this call.
            SaveDocument(*out, dir_ / "out.pdf");
            return true;
        } catch (const Error& e) {
            EXPECT_FALSE(e.text().empty());
            return false;
        }
    }

    Instance instance_;
    test::TempDir dir_;
};

TEST_F(WriterDamageTest, RepairedSourcesGiveSoundFiles) {
    const std::string sound = Source();
    std::string bad_offsets = test::ShiftXrefOffsets(sound);
    const std::pair<const char*, std::string> cases[] = {
        {"sound", sound},
        {"no xref table", sound.substr(0, sound.rfind("xref"))},
        {"shifted xref offsets", bad_offsets},
        {"cut in the middle", test::Truncated(sound, sound.size() * 2 / 3)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        if (Exercise(bytes, what)) {
            auto check = test::RunCommand({"qpdf", "--check", (dir_ / "out.pdf").string()});
            // qpdf exits with 2 on errors and 3 on warnings only, so a repaired file may carry
            // warnings but no errors.
            EXPECT_NE(check.exitCode, 2) << check.output;
        }
    }
    // With no objects to recover, both inputs must fail with Error rather than save an empty
    // result.
    EXPECT_FALSE(Exercise("", "empty"));
    EXPECT_FALSE(Exercise("%PDF-1.7\nnothing else", "header only"));
}

TEST_F(WriterDamageTest, HostileStructures) {
    const std::pair<const char*, std::string> cases[] = {
        {"outline loop", Source([](QPDF& q) {
             auto outlines = q.getRoot().getKey("/Outlines");
             auto first = outlines.getKey("/First");
             // The first outline item becomes its own next, first and last child, a loop at every
             // level.
             first.replaceKey("/Next", first);
             first.replaceKey("/First", first);
             first.replaceKey("/Last", first);
         })},
        {"bead chain without end", Source([](QPDF& q) {
             auto thread = q.getRoot().getKey("/Threads").getArrayItem(0);
             auto a = q.makeIndirectObject(QPDFObjectHandle::parse("<< /R [0 0 1 1] >>"));
             auto b = q.makeIndirectObject(QPDFObjectHandle::parse("<< /R 5 >>"));
             // Beads a and b point to each other and never return to the thread's first bead; b's
             // /R is a number, not a rectangle.
             a.replaceKey("/N", b);
             b.replaceKey("/N", a);
             b.replaceKey("/P", q.getAllPages()[1]);
             thread.getKey("/F").replaceKey("/N", a);
         })},
        {"link destinations of wrong kinds", Source([](QPDF& q) {
             auto page = q.getAllPages()[0];
             // Annotations mixing null, a number, an empty destination, a string name that
             // resolves nowhere and a destination with a bad page reference.
             page.replaceKey("/Annots", QPDFObjectHandle::parse(
                                            "[null 5 << /Subtype /Link /Dest [] >> "
                                            "<< /Subtype /Link /Dest (nowhere) >> "
                                            "<< /Subtype /Link /A << /S /GoTo /D [7 /XYZ] >> >>]"));
         })},
        {"page tree loop", Source([](QPDF& q) {
             auto pages = q.getRoot().getKey("/Pages");
             // The root page node lists itself among its kids.
             pages.getKey("/Kids").appendItem(pages);
         })},
        {"resources and contents of wrong types", Source([](QPDF& q) {
             auto page = q.getAllPages().at(1);
             page.replaceKey("/Contents", QPDFObjectHandle::parse("[1 (x) /N null]"));
             page.replaceKey("/Resources", QPDFObjectHandle::newInteger(3));
             // A zero-size media box, with contents and resources of types the interpreter cannot
             // use.
             page.replaceKey("/MediaBox", QPDFObjectHandle::parse("[0 0 0 0]"));
         })},
        {"threads of wrong types", Source([](QPDF& q) {
             q.getRoot().replaceKey("/Threads", QPDFObjectHandle::parse("[1 << /F 3 >> << /F << /N 4 >> >>]"));
         })},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        if (Exercise(bytes, what)) {
            auto check = test::RunCommand({"qpdf", "--check", (dir_ / "out.pdf").string()});
            EXPECT_NE(check.exitCode, 2) << check.output;
        }
    }
}

TEST_F(WriterDamageTest, RandomByteDamage) {
    const std::string sound = Source();
    // A fixed seed keeps every round repeatable; round r overwrites 1 + r % 8 bytes, e.g. round 13
    // overwrites 6.
    std::mt19937 rng(27);
    for (int round = 0; round < 40; ++round) {
        std::string bytes = sound;
        std::uniform_int_distribution<std::size_t> pos(0, bytes.size() - 1);
        for (int k = 0; k < 1 + round % 8; ++k)
            bytes[pos(rng)] = static_cast<char>(rng());
        SCOPED_TRACE(round);
        // The result is ignored: any outcome passes as long as only Error escapes and nothing
        // crashes or hangs.
        Exercise(bytes, "random " + std::to_string(round));
    }
}

}  // namespace
}  // namespace orvel::pdf
