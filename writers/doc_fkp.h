// Packing of character and paragraph property runs into Word's 512-byte formatted disk pages
// (FKPs). Runs are packed as they become final, so a long document keeps only its finished
// pages, not every run with its own property list.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "writers/doc_bytes.h"
#include "writers/doc_stream.h"
#include "writers/doc_writer_text.h"

namespace orvel::writers {

class DocFkpPacker {
public:
    enum class Kind { kChpx, kPapx };
    // One finished page and the FCs it covers; `page` counts the packer's pages from 0.
    struct Bin {
        int32_t firstFc = 0;
        int32_t limitFc = 0;
        int32_t page = 0;
    };

    explicit DocFkpPacker(Kind kind);
    ~DocFkpPacker();
    DocFkpPacker(const DocFkpPacker&) = delete;
    DocFkpPacker& operator=(const DocFkpPacker&) = delete;

    // Adds a run over the file offsets [startFc, endFc). A paragraph list too large for a page
    // is stored in Data() and the page refers to it.
    void Add(const DocRun& run, int32_t startFc, int32_t endFc);
    // Completes the page being filled (nothing when it is empty).
    void Flush();

    // The finished pages, 512 bytes each. They stay final once made, so they can go to a
    // scratch file until the document's end (see SpillTo).
    DocStream& Pages() { return pages_; }
    // Sends the finished pages from now on to a scratch file in `folder`; false, with them
    // kept in memory, when the folder cannot take it.
    bool SpillTo(const std::filesystem::path& folder) { return pages_.SpillTo(folder); }
    const std::vector<Bin>& Bins() const { return bins_; }
    // The "Data" stream's bytes: paragraph lists too large for their page.
    const doc::ByteBuffer& Data() const { return data_; }

    void Clear();

    // The PapxInFkp bytes of a paragraph list that fits in a page, or nothing when it must
    // go to the "Data" stream.
    static std::optional<doc::ByteBuffer> PackPapx(const doc::ByteBuffer& sprms);

private:
    class Page;

    Kind kind_;
    std::unique_ptr<Page> page_;
    DocStream pages_;
    std::vector<Bin> bins_;
    doc::ByteBuffer record_;  // the record Add makes
    doc::ByteBuffer data_;
};

// The runs of every story, packed as they become final: character runs and paragraph runs
// into pages of their own. A story's CPs lie at textStartFc + 2 x CP in the WordDocument
// stream.
class DocRunPacker final : public DocRunSink {
public:
    explicit DocRunPacker(int32_t textStartFc) : textStartFc_(textStartFc) {}

    void FinalChpx(const DocRun& run) override { chpx_.Add(run, Fc(run.start), Fc(run.end)); }
    void FinalPapx(const DocRun& run) override { papx_.Add(run, Fc(run.start), Fc(run.end)); }

    DocFkpPacker& Chpx() { return chpx_; }
    DocFkpPacker& Papx() { return papx_; }
    // The pages of a long document take some kilobytes a page: they wait for the end in
    // scratch files in `folder` (in memory where none can be made there).
    void SpillTo(const std::filesystem::path& folder) {
        chpx_.SpillTo(folder);
        papx_.SpillTo(folder);
    }

    void Clear() {
        chpx_.Clear();
        papx_.Clear();
    }

private:
    int32_t Fc(int32_t cp) const { return textStartFc_ + 2 * cp; }

    int32_t textStartFc_;
    DocFkpPacker chpx_{DocFkpPacker::Kind::kChpx};
    DocFkpPacker papx_{DocFkpPacker::Kind::kPapx};
};

}  // namespace orvel::writers
