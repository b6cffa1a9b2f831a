#include "writers/doc_fkp.h"

#include <algorithm>

#include "writers/doc_sprm.h"

namespace orvel::writers {

using doc::ByteBuffer;

namespace {

constexpr int kPageSize = 512;
// A page's last byte holds its run count.
constexpr int kPageFree = 511;
// Largest PapxInFkp that is stored in a page; larger lists go to the "Data" stream.
constexpr size_t kMaxPapxInPage = 488;

}  // namespace

// One formatted disk page being filled: the runs' FCs, one offset byte per run (plus
// `extraPerRun` zero bytes after it), the stored property records from byte 511 down.
class DocFkpPacker::Page {
public:
    explicit Page(int extraPerRun) : extra_(extraPerRun) { Reset(); }

    void Reset() {
        bytes_.assign(kPageSize, 0);
        fcs_.clear();
        offsets_.clear();
        storedAt_.clear();
        free_ = kPageFree;
    }
    int RunCount() const { return static_cast<int>(offsets_.size()); }
    // Bytes the header takes once one more run is added.
    int HeaderAfterAdd() const { return (RunCount() + 2) * 4 + (RunCount() + 1) * (1 + extra_); }

    // Offset of a stored record equal to `rec`, or -1.
    int Find(const ByteBuffer& rec) const {
        for (const auto& [off, size] : storedAt_) {
            if (size == rec.size() &&
                std::equal(rec.span().begin(), rec.span().end(), bytes_.begin() + off))
                return off;
        }
        return -1;
    }
    bool LastRunHas(int offset) const { return !offsets_.empty() && offsets_.back() == offset; }
    void ExtendLast(int32_t endFc) { fcs_.back() = endFc; }

    // Stores `rec` and adds a run for it; false when the page has no room.
    bool StoreAndAdd(const ByteBuffer& rec, int32_t startFc, int32_t endFc) {
        const int offset = (free_ - static_cast<int>(rec.size())) & ~1;
        if (offset < HeaderAfterAdd())
            return false;
        std::copy(rec.span().begin(), rec.span().end(), bytes_.begin() + offset);
        storedAt_.emplace_back(offset, rec.size());
        Add(offset, startFc, endFc);
        return true;
    }
    bool AddShared(int offset, int32_t startFc, int32_t endFc) {
        if (free_ < HeaderAfterAdd())
            return false;
        Add(offset, startFc, endFc);
        return true;
    }

    // Completes the page; returns its bytes and the FC range it covers.
    const std::vector<uint8_t>& Finish(int32_t* firstFc, int32_t* limitFc) {
        const int n = RunCount();
        ByteBuffer head;
        for (int32_t fc : fcs_)
            head.I32(fc);
        for (int off : offsets_) {
            head.U8(static_cast<uint32_t>(off / 2));
            head.Zeros(static_cast<size_t>(extra_));
        }
        std::copy(head.span().begin(), head.span().end(), bytes_.begin());
        bytes_[kPageFree] = static_cast<uint8_t>(n);
        *firstFc = fcs_.front();
        *limitFc = fcs_.back();
        return bytes_;
    }

private:
    void Add(int offset, int32_t startFc, int32_t endFc) {
        if (fcs_.empty())
            fcs_.push_back(startFc);
        else
            fcs_.back() = startFc;
        fcs_.push_back(endFc);
        offsets_.push_back(offset);
        free_ = std::min(free_, offset);
    }

    int extra_;
    std::vector<uint8_t> bytes_;
    std::vector<int32_t> fcs_;
    std::vector<int> offsets_;
    std::vector<std::pair<int, size_t>> storedAt_;
    int free_ = kPageFree;
};

DocFkpPacker::DocFkpPacker(Kind kind)
    : kind_(kind), page_(std::make_unique<Page>(kind == Kind::kPapx ? 12 : 0)) {}

DocFkpPacker::~DocFkpPacker() = default;

std::optional<ByteBuffer> DocFkpPacker::PackPapx(const ByteBuffer& sprms) {
    const size_t l = sprms.size();
    const bool odd = l % 2 == 1;
    if ((odd ? l + 3 : l + 4) > kMaxPapxInPage)
        return std::nullopt;
    ByteBuffer rec;
    if (odd) {
        rec.U8(static_cast<uint32_t>((l + 3) / 2));
    } else {
        rec.U8(0);
        rec.U8(static_cast<uint32_t>((l + 2) / 2));
    }
    rec.U16(0);  // style: Normal
    rec.Bytes(sprms);
    return rec;
}

void DocFkpPacker::Flush() {
    if (page_->RunCount() == 0)
        return;
    Bin bin;
    const auto& bytes = page_->Finish(&bin.firstFc, &bin.limitFc);
    bin.page = static_cast<int32_t>(pages_.size() / kPageSize);
    bins_.push_back(bin);
    pages_.Bytes(bytes);
    page_->Reset();
}

void DocFkpPacker::Add(const DocRun& run, int32_t startFc, int32_t endFc) {
    // The record is made in storage kept from one run to the next.
    ByteBuffer& rec = record_;
    rec.clear();
    if (kind_ == Kind::kChpx) {
        // A character list is stored with a one-byte length.
        const size_t n = std::min<size_t>(run.sprms.size(), 255);
        rec.U8(static_cast<uint32_t>(n));
        rec.Bytes(run.sprms.span().first(n));
    } else if (std::optional<ByteBuffer> packed = PackPapx(run.sprms)) {
        rec = std::move(*packed);
    } else {
        // Too large for a page: the list goes to the "Data" stream.
        const uint32_t pos = static_cast<uint32_t>(data_.size());
        data_.U16(static_cast<uint32_t>(run.sprms.size()));
        data_.Bytes(run.sprms);
        rec.U8(0);
        rec.U8(4);
        rec.U16(0);
        doc::Sprm32(rec, doc::sprmPHugePapx, pos);
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int found = page_->Find(rec);
        bool done;
        if (found < 0) {
            done = page_->StoreAndAdd(rec, startFc, endFc);
        } else if (kind_ == Kind::kChpx && page_->LastRunHas(found)) {
            // Character runs with the same list in a row share one entry.
            page_->ExtendLast(endFc);
            done = true;
        } else {
            done = page_->AddShared(found, startFc, endFc);
        }
        if (done)
            break;
        Flush();
    }
}

void DocFkpPacker::Clear() {
    page_->Reset();
    pages_.Clear();
    bins_.clear();
    data_ = ByteBuffer{};
}

}  // namespace orvel::writers
