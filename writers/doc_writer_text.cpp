/*
 * Holds one story's UTF-16 text and its character, paragraph and section runs, all measured in CPs
 * counted by Append. Text lives in fixed blocks in memory unless StreamTo is called; after that,
 * characters go straight to a stream and finished runs go to a sink. AddChpx merges a run into the
 * previous one when they touch and share properties. ClosePapx always leaves a new paragraph open
 * at the current length. DocRunStore spills character and paragraph runs to scratch files as
 * fixed-header records and replays them, shifted, to a sink.
 */
#include "writers/doc_writer_text.h"

#include <array>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace orvel::writers {

bool DocWriterText::Append(std::u16string_view text, bool replaceControls) {
    if (text.empty())
        return true;
    // (INT32_MAX - 4096) / 2 = 1073739775 characters at most, so 1024 + 2 x CP stays within 32
    // bits.
    const int64_t newLength = static_cast<int64_t>(length_) + static_cast<int64_t>(text.size());
    // CPs and the file offsets of their characters (1024 + 2 x CP) are 32-bit signed.
    if (newLength > (std::numeric_limits<int32_t>::max() - 4096) / 2)
        return false;
    // Streamed text is not kept, so afterwards CharAt returns 0 and WriteText writes nothing.
    if (textOut_) {
        // UTF-16LE through a small piece on the stack: a line's text is mostly shorter.
        std::array<uint8_t, 512> piece;
        size_t used = 0;
        for (char16_t c : text) {
            if (replaceControls && c < 32)
                c = u' ';
            piece[used++] = static_cast<uint8_t>(c);
            piece[used++] = static_cast<uint8_t>(c >> 8);
            if (used == piece.size()) {
                textOut_->Bytes(piece);
                used = 0;
            }
        }
        if (used > 0)
            textOut_->Bytes(std::span(piece.data(), used));
        length_ = static_cast<int32_t>(newLength);
        return true;
    }
    // All blocks are allocated before any character is copied, so a failed allocation returns
    // false with length_ unchanged.
    const size_t blocksNeeded = static_cast<size_t>((newLength + kBlockChars - 1) / kBlockChars);
    try {
        while (blocks_.size() < blocksNeeded)
            blocks_.push_back(std::make_unique<Block>(Block{}));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (char16_t c : text) {
        if (replaceControls && c < 32)
            c = u' ';
        (*blocks_[length_ / kBlockChars])[length_ % kBlockChars] = c;
        ++length_;
    }
    return true;
}

char16_t DocWriterText::CharAt(int32_t cp) const {
    if (cp < 0 || cp >= length_ || textOut_)
        return 0;
    return (*blocks_[cp / kBlockChars])[cp % kBlockChars];
}

void DocWriterText::AddChpx(DocRun run) {
    if (!chpx_.empty()) {
        DocRun& last = chpx_.back();
        // A flagged last run is never extended. A merged run takes the new run's flag.
        if (!last.flag && last.end == run.start && last.sprms == run.sprms) {
            last.end = run.end;
            last.flag = run.flag;
            return;
        }
        // While streaming, only the newest run stays in memory.
        if (runsOut_) {
            // The last run can no longer grow.
            runsOut_->FinalChpx(last);
            chpx_.pop_back();
        }
    }
    chpx_.push_back(std::move(run));
}

void DocWriterText::AddChpx(int32_t start, int32_t end, const doc::ByteBuffer& sprms) {
    if (!chpx_.empty()) {
        DocRun& last = chpx_.back();
        if (!last.flag && last.end == start && last.sprms == sprms) {
            last.end = end;
            return;
        }
    }
    DocRun run;
    run.start = start;
    run.end = end;
    run.sprms = sprms;
    AddChpx(std::move(run));
}

// Runs already held stay in memory until FlushRuns passes them on.
void DocWriterText::StreamTo(DocStream& text, DocRunSink& runs) {
    textOut_ = &text;
    runsOut_ = &runs;
}

void DocWriterText::FlushRuns() {
    if (!runsOut_)
        return;
    // Character runs go first, then paragraph runs.
    for (const DocRun& run : chpx_)
        runsOut_->FinalChpx(run);
    chpx_.clear();
    for (const DocRun& run : papx_)
        runsOut_->FinalPapx(run);
    papx_.clear();
}

DocRun& DocWriterText::NewPapx() {
    // Any open paragraph run is replaced without being closed.
    openPapx_.emplace();
    openPapx_->start = length_;
    openPapx_->end = length_;
    return *openPapx_;
}

void DocWriterText::ClosePapx(const doc::ByteBuffer& defaultList) {
    if (openPapx_) {
        // A paragraph run with no properties takes the given defaults.
        if (openPapx_->sprms.empty())
            openPapx_->sprms = defaultList;
        openPapx_->end = length_;
        if (runsOut_)
            runsOut_->FinalPapx(*openPapx_);
        else
            papx_.push_back(std::move(*openPapx_));
    }
    // A new paragraph is always left open at the current length.
    NewPapx();
}

void DocWriterText::SetSection(doc::ByteBuffer sprms) {
    openSepx_.emplace();
    openSepx_->start = length_;
    openSepx_->end = length_;
    openSepx_->sprms = std::move(sprms);
}

void DocWriterText::CloseSepx() {
    if (!openSepx_)
        return;
    openSepx_->end = length_;
    sepx_.push_back(std::move(*openSepx_));
    openSepx_.reset();
}

void DocWriterText::ShiftCps(int32_t newStart) {
    // Every held run moves by the difference: going from start 0 to 5000 adds 5000, and a second
    // call with 5000 adds nothing.
    const int32_t delta = newStart - startCp_;
    for (auto* runs : {&chpx_, &papx_, &sepx_}) {
        for (DocRun& r : *runs) {
            r.start += delta;
            r.end += delta;
        }
    }
    startCp_ = newStart;
}

void DocWriterText::WriteText(DocStream& out) const {
    if (textOut_)
        return;
    std::vector<uint8_t> bytes;
    bytes.reserve(2 * kBlockChars);
    int32_t left = length_;
    for (const auto& block : blocks_) {
        // Only the used part of the last block is written.
        const int32_t n = std::min(left, kBlockChars);
        bytes.clear();
        for (int32_t i = 0; i < n; ++i) {
            bytes.push_back(static_cast<uint8_t>((*block)[i]));
            bytes.push_back(static_cast<uint8_t>((*block)[i] >> 8));
        }
        out.Bytes(bytes);
        left -= n;
        if (left == 0)
            break;
    }
}

void DocWriterText::Clear() {
    blocks_.clear();
    length_ = 0;
    startCp_ = 0;
    chpx_.clear();
    papx_.clear();
    sepx_.clear();
    openPapx_.reset();
    openSepx_.reset();
    textOut_ = nullptr;
    runsOut_ = nullptr;
}

// A run in a scratch file: start and end CP (32-bit little-endian), a byte of flags, the
// length of the property list (32-bit) and the list.
namespace {
// 13 bytes: start, end, flags, list length.
constexpr size_t kRunHeaderSize = 4 + 4 + 1 + 4;
constexpr uint8_t kRunFlag = 1;
constexpr uint8_t kRunFlag2 = 2;

void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return v;
}
}  // namespace

bool DocRunStore::SpillTo(const std::filesystem::path& folder) {
    return chpx_.SpillTo(folder) && papx_.SpillTo(folder);
}

void DocRunStore::Put(DocStream& to, const DocRun& run) {
    std::array<uint8_t, kRunHeaderSize> header;
    PutU32(header.data(), static_cast<uint32_t>(run.start));
    PutU32(header.data() + 4, static_cast<uint32_t>(run.end));
    header[8] = static_cast<uint8_t>((run.flag ? kRunFlag : 0) | (run.flag2 ? kRunFlag2 : 0));
    PutU32(header.data() + 9, static_cast<uint32_t>(run.sprms.size()));
    to.Bytes(header);
    to.Bytes(run.sprms);
}

bool DocRunStore::Send(DocStream& from, DocRunSink& sink, int32_t shift, bool chpx) {
    // The pieces read back split runs anywhere: a run's bytes are gathered in `pending`
    // until they are complete.
    std::vector<uint8_t> pending;
    DocRun run;
    const bool read = from.WriteTo([&](std::span<const uint8_t> piece) {
        pending.insert(pending.end(), piece.begin(), piece.end());
        size_t at = 0;
        // A record is handled only once its header and whole property list are in pending; a
        // partial one waits for the next piece.
        while (pending.size() - at >= kRunHeaderSize) {
            const uint8_t* h = pending.data() + at;
            const size_t listSize = GetU32(h + 9);
            if (pending.size() - at - kRunHeaderSize < listSize)
                break;
            // The shift moves the stored CPs: start 10 with shift 300 becomes 310.
            run.start = static_cast<int32_t>(GetU32(h)) + shift;
            run.end = static_cast<int32_t>(GetU32(h + 4)) + shift;
            run.flag = (h[8] & kRunFlag) != 0;
            run.flag2 = (h[8] & kRunFlag2) != 0;
            run.sprms.vector().assign(h + kRunHeaderSize, h + kRunHeaderSize + listSize);
            if (chpx)
                sink.FinalChpx(run);
            else
                sink.FinalPapx(run);
            at += kRunHeaderSize + listSize;
        }
        // Handled records are dropped from the front; a partial record stays for the next piece.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    });
    // Bytes left over: the file ended inside a run.
    return read && pending.empty();
}

std::string DocRunStore::Error() const {
    // The character-run store's error is reported first.
    std::string error = chpx_.Error();
    return error.empty() ? papx_.Error() : error;
}

void DocRunStore::Clear() {
    chpx_.Clear();
    papx_.Clear();
}

}  // namespace orvel::writers
