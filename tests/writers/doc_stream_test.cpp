// The Word writer's main text on its way to a scratch file: the stream, the streamed story
// and a long document written through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "doc_test_support.h"
#include "tests/support/test_support.h"
#include "writers/doc_stream.h"
#include "writers/doc_writer_text.h"

namespace orvel::test::doc {
namespace {

using writers::DocRun;
using writers::DocStream;
using writers::DocWriterText;

std::vector<uint8_t> Bytes(DocStream& s) {
    std::vector<uint8_t> all;
    EXPECT_TRUE(s.WriteTo([&](std::span<const uint8_t> piece) {
        all.insert(all.end(), piece.begin(), piece.end());
        return true;
    }));
    return all;
}

// The stream gives the same bytes in a scratch file as in memory (where it stays when the
// folder cannot take a file), and leaves no file behind.
TEST(DocStream, ScratchFileAndMemoryGiveTheSameBytes) {
    TempDir dir;
    // Also into the in-memory buffer the table stream was built in before.
    auto fill = [](auto& s) {
        s.Bytes(std::vector<uint8_t>(1024, 0x11));
        for (int i = 0; i < 200000; ++i)  // 400,000 bytes: past the scratch file's buffer
            s.U16(static_cast<uint32_t>(i * 7));
        s.U8(0x1FE);
        s.U32(0x89ABCDEFu);
        s.I16(-2);
        s.I32(-300000);
        s.Utf16(u"Stra\u00DFe \u05E9\u05DC\u05D5\u05DD");
        s.PadTo(512);
        s.Zeros(3);
        const uint8_t fib[4] = {0xEC, 0xA5, 0xC1, 0x00};
        s.OverwriteAt(0, fib);
        s.OverwriteAt(1024 + 2 * 1000, fib);
    };
    DocStream spilled;
    ASSERT_TRUE(spilled.SpillTo(dir.path()));
    fill(spilled);
    DocStream kept;
    EXPECT_FALSE(kept.SpillTo(dir / "missing"));
    EXPECT_FALSE(kept.IsSpilled());
    fill(kept);
    EXPECT_EQ(spilled.size(), kept.size());
    EXPECT_EQ(spilled.size() % 512, 3u);
    EXPECT_EQ(Bytes(spilled), Bytes(kept));
    writers::doc::ByteBuffer reference;
    fill(reference);
    EXPECT_EQ(Bytes(spilled),
              std::vector<uint8_t>(reference.span().begin(), reference.span().end()));
    EXPECT_TRUE(spilled.Error().empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

struct RecordingSink : writers::DocRunSink {
    std::vector<DocRun> chpx, papx;
    void FinalChpx(const DocRun& run) override { chpx.push_back(run); }
    void FinalPapx(const DocRun& run) override { papx.push_back(run); }
};

// A story streamed to a stream in a scratch file of its own, its runs recorded.
struct StreamedStory {
    TempDir dir;
    DocStream text;
    RecordingSink sink;
    DocWriterText story;
    StreamedStory() {
        EXPECT_TRUE(text.SpillTo(dir.path()));
        story.StreamTo(text, sink);
    }
};

bool SameRuns(const std::vector<DocRun>& a, const std::vector<DocRun>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].end != b[i].end || !(a[i].sprms == b[i].sprms) ||
            a[i].flag != b[i].flag)
            return false;
    }
    return true;
}

// A streamed story hands on, in order, exactly the runs and text that a story kept in
// memory holds at the end: runs that merge are handed on only once they stop growing.
TEST(DocStream, StreamedStoryHandsOnTheRunsAKeptStoryHolds) {
    writers::doc::ByteBuffer listA, listB, para;
    listA.U8(1);
    listB.U8(2);
    para.U8(9);
    auto drive = [&](DocWriterText& story) {
        for (int i = 0; i < 300; ++i) {
            story.NewPapx();
            const std::u16string text = i % 3 ? u"same list\t" : u"other";
            for (int k = 0; k < 2; ++k) {  // two runs of one list in a row merge
                DocRun run;
                run.start = story.Length();
                story.Append(text, true);
                run.end = story.Length();
                run.sprms = i % 3 ? listA : listB;
                story.AddChpx(std::move(run));
            }
            DocRun mark;
            mark.start = story.Length();
            story.Append(u"\r", false);
            story.ClosePapx(para);
            mark.end = story.Length();
            mark.sprms = listA;
            mark.flag = true;
            story.AddChpx(std::move(mark));
        }
    };
    DocWriterText kept;
    drive(kept);
    DocStream keptText;
    kept.WriteText(keptText);

    StreamedStory s;
    DocWriterText& streamed = s.story;
    drive(streamed);
    EXPECT_LE(streamed.Chpxs().size(), 1u);  // only the run that may still grow is kept
    EXPECT_TRUE(streamed.Papxs().empty());
    streamed.FlushRuns();

    EXPECT_EQ(streamed.Length(), kept.Length());
    EXPECT_TRUE(SameRuns(s.sink.chpx, kept.Chpxs())) << s.sink.chpx.size() << " runs";
    EXPECT_TRUE(SameRuns(s.sink.papx, kept.Papxs())) << s.sink.papx.size() << " runs";
    EXPECT_EQ(Bytes(s.text), Bytes(keptText));
}

// A streamed story's text goes out in pieces: texts shorter than a piece, filling one
// exactly, one character over, and several pieces long come out as a kept story writes them,
// control characters replaced by spaces.
TEST(DocStream, StreamedTextOfEveryLengthGoesOutWhole) {
    for (const int length : {1, 255, 256, 257, 700}) {
        std::u16string text;
        for (int i = 0; i < length; ++i)
            text.push_back(i % 50 == 7 ? u'\t' : static_cast<char16_t>(u'a' + i % 26));
        DocWriterText kept;
        ASSERT_TRUE(kept.Append(text, true));
        DocStream keptText;
        kept.WriteText(keptText);

        StreamedStory s;
        ASSERT_TRUE(s.story.Append(text, true));
        EXPECT_EQ(s.story.Length(), length);
        EXPECT_EQ(s.text.size(), 2u * static_cast<size_t>(length)) << length << " characters";
        EXPECT_EQ(Bytes(s.text), Bytes(keptText)) << length << " characters";
    }
}

// The runs a story keeps for the end come back in order with their CPs shifted, whether
// they waited in scratch files or in memory, also when they are longer than the scratch
// file's buffer and so come back in pieces that split runs; cleared, the folder is empty.
TEST(DocStream, KeptRunsComeBackInOrderShifted) {
    constexpr int kRuns = 3000;  // with lists of up to 300 bytes: past the buffer
    constexpr int32_t kShift = 7000;
    for (const bool spilled : {true, false}) {
        TempDir dir;
        writers::DocRunStore store;
        EXPECT_EQ(store.SpillTo(spilled ? dir.path() : dir / "missing"), spilled);
        std::vector<DocRun> chpx, papx;
        for (int i = 0; i < kRuns; ++i) {
            DocRun run;
            run.start = 3 * i;
            run.end = 3 * i + 2;
            run.flag = i % 2;
            run.flag2 = i % 3 == 0;
            for (int b = 0; b < (i * 37) % 301; ++b)
                run.sprms.U8(static_cast<uint32_t>(i + b));
            if (i % 4 == 0) {
                store.FinalPapx(run);
                papx.push_back(run);
            } else {
                store.FinalChpx(run);
                chpx.push_back(run);
            }
        }
        for (auto* runs : {&chpx, &papx}) {
            for (DocRun& run : *runs) {
                run.start += kShift;
                run.end += kShift;
            }
        }
        RecordingSink sink;
        ASSERT_TRUE(store.SendChpxs(sink, kShift));
        ASSERT_TRUE(store.SendPapxs(sink, kShift));
        EXPECT_TRUE(store.Error().empty());
        EXPECT_TRUE(SameRuns(sink.chpx, chpx)) << sink.chpx.size() << " runs, spilled " << spilled;
        EXPECT_TRUE(SameRuns(sink.papx, papx)) << sink.papx.size() << " runs, spilled " << spilled;
        for (size_t i = 0; i < std::min(sink.papx.size(), papx.size()); ++i)
            ASSERT_EQ(sink.papx[i].flag2, papx[i].flag2) << i;
        store.Clear();
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  0);
    }
}

std::u16string LineText(int page) {
    return u"Page " + std::u16string(1, static_cast<char16_t>(u'A' + page % 26)) +
           u" line text that fills a run";
}

// A long document with text boxes (a story after the streamed main text) and paragraph
// lists too large for their page reads back whole, and its folder holds only the document.
TEST(DocStream, LongDocumentReadsBackWithOnlyItsFileLeft) {
    TempDir dir;
    const auto path = dir / "long.doc";
    constexpr int kPages = 120;
    WriteDocument(path, [](DocWriter& w) {
        for (int page = 0; page < kPages; ++page) {
            BeginLetterPage(w);
            for (int line = 0; line < 12; ++line) {
                auto f = Font("Arial", 10 + line % 3);
                f.bold = line % 2;
                WriteParagraph(w, 1500 + 300 * line, LineText(page), f);
            }
            if (page % 10 == 0) {
                writers::WRITER_TEXT_BOX box;
                box.left = box.innerLeft = 2000;
                box.top = box.innerTop = 6000;
                box.right = box.innerRight = 6000;
                box.bottom = box.innerBottom = 7000;
                w.BeginTextBox(box);
                ASSERT_TRUE(w.BeginParagraph(Para(2100, 6050)));
                auto f = Font();
                w.SetCharFormat(f);
                w.WriteText(u"Boxed");
                w.EndParagraph(false);
                w.EndTextBox();
            }
            w.EndPage(page + 1 == kPages);
        }
    });
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
    Inspection in = Inspect(path);
    ASSERT_TRUE(in.ok) << in.raw.substr(0, 2000);
    EXPECT_TRUE(in.All("error").empty()) << in.raw.substr(0, 2000);
    // 12 lines and their marks, the page's closing mark and one anchor character on every
    // tenth page.
    const long line = static_cast<long>(LineText(0).size()) + 1;
    EXPECT_EQ(in.Fib("ccpText"), kPages * (12 * line + 1) + kPages / 10);
    EXPECT_GT(in.Fib("ccpTxbx"), 0);
    EXPECT_GT(std::stol(in.Get("chpxpages")), 1);
    const std::string text = Catdoc(path);
    EXPECT_NE(text.find("Page A line text"), std::string::npos);
    EXPECT_NE(text.find("Page P line text"), std::string::npos);  // page 120 = 'P'
}

}  // namespace
}  // namespace orvel::test::doc
