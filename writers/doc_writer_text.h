// One story of a Word document (main text, text boxes, ...): its UTF-16 text and the
// runs of character, paragraph and section properties laid over it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "writers/doc_bytes.h"
#include "writers/doc_stream.h"

namespace orvel::writers {

// A run of properties over the CPs [start, end). The bytes are the property list (sprms)
// without any length prefix. CPs are story-relative until the story is shifted into place.
struct DocRun {
    int32_t start = 0;
    int32_t end = 0;
    doc::ByteBuffer sprms;
    // CHPX: the run of a paragraph mark, into which no later run is merged.
    // PAPX: sprmPFInTable is already in the list.
    bool flag = false;
    // PAPX: sprmPFTtp is already in the list.
    bool flag2 = false;
};

// Receives the runs of a streamed story once they can no longer change, in order.
class DocRunSink {
public:
    virtual ~DocRunSink() = default;
    virtual void FinalChpx(const DocRun& run) = 0;
    virtual void FinalPapx(const DocRun& run) = 0;
};

// The final runs of a story that can be written only at the end of the document (after the
// main text). A long document has a run or two for every cell of its tables, most with a
// row definition of their own, so the runs wait in scratch files in the output's folder
// (in memory where none can be made there) and are read back in order at the end.
class DocRunStore final : public DocRunSink {
public:
    // Keeps the runs from now on in scratch files in `folder`; false, with them kept in
    // memory, when the folder cannot take them.
    bool SpillTo(const std::filesystem::path& folder);

    void FinalChpx(const DocRun& run) override { Put(chpx_, run); }
    void FinalPapx(const DocRun& run) override { Put(papx_, run); }

    // Hands the runs on in order with their CPs moved by `shift`; false (with Error() set)
    // when they could not be read back.
    bool SendChpxs(DocRunSink& sink, int32_t shift) { return Send(chpx_, sink, shift, true); }
    bool SendPapxs(DocRunSink& sink, int32_t shift) { return Send(papx_, sink, shift, false); }
    // Why a scratch file failed (empty when none did).
    std::string Error() const;
    // Forgets the runs and removes the scratch files.
    void Clear();

private:
    static void Put(DocStream& to, const DocRun& run);
    static bool Send(DocStream& from, DocRunSink& sink, int32_t shift, bool chpx);

    DocStream chpx_;
    DocStream papx_;
};

class DocWriterText {
public:
    static constexpr int kBlockChars = 256;

    // Appends the characters; with replaceControls every character below 32 becomes a
    // space. Returns false (appending nothing) when storage cannot be obtained.
    bool Append(std::u16string_view text, bool replaceControls);
    int32_t Length() const { return length_; }
    // The character at `cp` (0 outside the text or when the story is streamed).
    char16_t CharAt(int32_t cp) const;

    // Streams the story from here on (it must still be empty): its text is appended to `text`
    // as UTF-16LE, and each run goes to `runs` once it is final; only the runs that may
    // still change are kept. The story's CPs are then final too (it starts at CP 0).
    void StreamTo(DocStream& text, DocRunSink& runs);
    bool IsStreamed() const { return textOut_ != nullptr; }
    // Hands the runs still kept to the sink (when the document ends).
    void FlushRuns();

    // Adds a character run, merging it into the previous run when that one is not flagged,
    // ends where the new one starts and has the same list.
    void AddChpx(DocRun run);
    // The same for a run of the list `sprms` over [start, end), unflagged; the list is
    // copied only when the run does not merge.
    void AddChpx(int32_t start, int32_t end, const doc::ByteBuffer& sprms);

    // Opens an empty paragraph run at the current length (an open one is discarded).
    DocRun& NewPapx();
    DocRun* OpenPapx() { return openPapx_ ? &*openPapx_ : nullptr; }
    // Ends the open paragraph run at the current length (giving it `defaultList` when it has
    // no properties) and opens the next one.
    void ClosePapx(const doc::ByteBuffer& defaultList);

    // Opens a section run at the current length with the given section properties.
    void SetSection(doc::ByteBuffer sprms);
    void CloseSepx();
    bool HasOpenSepx() const { return openSepx_.has_value(); }

    // Moves every run by the change of the story's start CP.
    void ShiftCps(int32_t newStart);
    int32_t StartCp() const { return startCp_; }

    // The text as UTF-16LE (nothing for a streamed story: its text is out already).
    void WriteText(DocStream& out) const;

    const std::vector<DocRun>& Chpxs() const { return chpx_; }
    const std::vector<DocRun>& Papxs() const { return papx_; }
    const std::vector<DocRun>& Sepxs() const { return sepx_; }

    void Clear();

private:
    using Block = std::array<char16_t, kBlockChars>;
    std::vector<std::unique_ptr<Block>> blocks_;
    int32_t length_ = 0;
    int32_t startCp_ = 0;
    std::vector<DocRun> chpx_;
    std::vector<DocRun> papx_;
    std::vector<DocRun> sepx_;
    std::optional<DocRun> openPapx_;
    std::optional<DocRun> openSepx_;
    DocStream* textOut_ = nullptr;
    DocRunSink* runsOut_ = nullptr;
};

}  // namespace orvel::writers
