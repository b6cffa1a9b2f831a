/*
 * Rewrites objects held in object streams as plain objects in a text tail meant to follow the
 * file's last byte. The tail ends with a classic cross-reference table and trailer that place
 * every object, whether it stayed at its file offset or was copied, by its offset in file plus
 * tail. LooseObjectsTail builds the tail and the list of places from qpdf's view of the file.
 * JoinInputs presents file and tail as one input, and ParseObjectAt reads a single object back at
 * one of those places. The joined input borrows the tail string, so the string has to live as long
 * as that input.
 */
#include "platform/pdf/loose_objects.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFXRefEntry.hh>

namespace orvel::pdf {

namespace {

// The trailer entries that describe the file's own cross-reference sections: the tail's
// table replaces them.
const std::set<std::string, std::less<>> kSectionKeys = {
    "/Size",        "/Prev",   "/XRefStm", "/Type", "/W",       "/Index",        "/Filter",
    "/DecodeParms", "/Length", "/DL",      "/F",    "/FFilter", "/FDecodeParms", "/Encrypt"};

// A stream's decoded bytes, up to a limit; what comes beyond it is dropped and noted.
class BoundedBytes : public Pipeline {
public:
    explicit BoundedBytes(std::size_t limit) : Pipeline("bounded bytes", nullptr), limit_(limit) {}
    // Once a write would pass the limit, that whole write is dropped and over() stays true for
    // good; bytes_ never exceeds limit_, so limit_ - bytes_.size() cannot wrap.
    void write(const unsigned char* data, size_t len) override {
        if (over_ || len > limit_ - bytes_.size()) {
            over_ = true;
            return;
        }
        bytes_.append(reinterpret_cast<const char*>(data), len);
    }
    // Nothing to flush: the pipeline has no next stage.
    void finish() override {}
    bool over() const { return over_; }
    std::string_view bytes() const { return bytes_; }

private:
    std::size_t limit_;
    std::string bytes_;
    bool over_ = false;
};

struct IndexEntry {
    int number;
    std::size_t offset;  // in the decoded stream
};

// The index of an object stream with `count` objects whose first starts at `first`; the
// offsets rise, as a writer lays the objects out. std::nullopt for any other index.
std::optional<std::vector<IndexEntry>> ReadStreamIndex(std::string_view data, long long count,
                                                       long long first) {
    // Rejects negative counts and a /First past the decoded data; only the bytes before /First are
    // tokenized as the index.
    if (count < 0 || first < 0 || static_cast<unsigned long long>(first) > data.size())
        return std::nullopt;
    // Read as qpdf reads it: with its tokenizer.
    auto input = std::make_shared<BufferInputSource>(
        "object stream index", std::string(data.substr(0, static_cast<std::size_t>(first))));
    QPDFTokenizer tokenizer;
    // Each token must be a non-negative integer of at most 12 characters, so std::stoll cannot
    // overflow.
    const auto next = [&]() -> std::optional<long long> {
        const QPDFTokenizer::Token token = tokenizer.readToken(input, "object stream index", true);
        if (!token.isInteger() || token.getValue().size() > 12 || token.getValue()[0] == '-')
            return std::nullopt;
        return std::stoll(token.getValue());
    };
    std::vector<IndexEntry> entries;
    // The reservation is capped, so a huge /N does not allocate up front; a false count fails at
    // the first missing token.
    entries.reserve(static_cast<std::size_t>(std::min<long long>(count, 1 << 16)));
    std::set<int> numbers;
    for (long long i = 0; i < count; ++i) {
        const std::optional<long long> number = next();
        const std::optional<long long> offset = next();
        // Object numbers above 2^30, or repeated within the index, reject the stream.
        if (!number || !offset || *number > (1 << 30) || !numbers.insert(int(*number)).second)
            return std::nullopt;
        // Offsets are relative to /First and must rise strictly, e.g. /First 20 with offsets 0 and
        // 15 gives 20 and 35. Equal or falling offsets fail, so each object's bytes run up to the
        // next entry.
        const long long at = first + *offset;
        if (at >= static_cast<long long>(data.size()) ||
            (!entries.empty() && static_cast<std::size_t>(at) <= entries.back().offset))
            return std::nullopt;
        entries.push_back({int(*number), static_cast<std::size_t>(at)});
    }
    return entries;
}

// One line of a cross-reference table: 'n' for an object in use, 'f' for a free one.
void AppendXrefEntry(std::string& out, long long offset, int generation, char type) {
    // Each entry is exactly 20 bytes, e.g. offset 1234 and generation 0 give '0000001234 00000 n'
    // plus CR LF, the fixed width a cross-reference table needs.
    char line[32];
    std::snprintf(line, sizeof line, "%010lld %05d %c\r\n", offset, generation, type);
    out += line;
}

// Reads `head` up to `head_size`, then `tail`.
class JoinedInputSource : public InputSource {
public:
    // `tail` is held by reference, not copied, so the string must outlive this source.
    JoinedInputSource(std::shared_ptr<InputSource> head, qpdf_offset_t head_size,
                      const std::string& tail, std::string name)
        : head_(std::move(head)), head_size_(head_size), tail_(tail), name_(std::move(name)) {}

    // Example: over 'ab\r\nc' from 0 it returns 2 and leaves the position at 4, on 'c'. With no
    // end of line before the end, it returns the final position.
    qpdf_offset_t findAndSkipNextEOL() override {
        // The offset of the next end of line, then past every end-of-line byte after it.
        char c = 0;
        qpdf_offset_t eol = -1;
        while (readOne(c)) {
            if (c == '\r' || c == '\n') {
                if (eol < 0)
                    eol = pos_ - 1;
            } else if (eol >= 0) {
                --pos_;
                return eol;
            }
        }
        return eol >= 0 ? eol : pos_;
    }
    const std::string& getName() const override { return name_; }
    qpdf_offset_t tell() override { return pos_; }
    // There is no upper bound: a position past the end is allowed, and reads there return 0.
    void seek(qpdf_offset_t offset, int whence) override {
        qpdf_offset_t base = 0;
        if (whence == SEEK_CUR)
            base = pos_;
        else if (whence == SEEK_END)
            base = size();
        if (base + offset < 0)
            throw std::runtime_error(name_ + ": seek before the start of the file");
        pos_ = base + offset;
    }
    void rewind() override { pos_ = 0; }
    // Serves the head part first, seeking the head source each time so that source's own position
    // never matters, and returns early on a short head read; the rest comes from the tail.
    // last_offset records where this read began.
    size_t read(char* buffer, size_t length) override {
        last_offset = pos_;
        std::size_t done = 0;
        if (pos_ < head_size_ && length > 0) {
            const auto want = static_cast<std::size_t>(
                std::min<qpdf_offset_t>(head_size_ - pos_, qpdf_offset_t(length)));
            head_->seek(pos_, SEEK_SET);
            done = head_->read(buffer, want);
            pos_ += qpdf_offset_t(done);
            if (done < want)
                return done;
        }
        if (done < length && pos_ >= head_size_) {
            const auto at = static_cast<std::size_t>(pos_ - head_size_);
            if (at < tail_.size()) {
                const std::size_t n = std::min(length - done, tail_.size() - at);
                std::copy_n(tail_.data() + at, n, buffer + done);
                done += n;
                pos_ += qpdf_offset_t(n);
            }
        }
        return done;
    }
    void unreadCh(char) override {
        if (pos_ > 0)
            --pos_;
    }

private:
    qpdf_offset_t size() const { return head_size_ + qpdf_offset_t(tail_.size()); }
    bool readOne(char& c) { return read(&c, 1) == 1; }

    std::shared_ptr<InputSource> head_;
    qpdf_offset_t head_size_;
    const std::string& tail_;
    std::string name_;
    qpdf_offset_t pos_ = 0;
};

}  // namespace

std::optional<LooseObjects> LooseObjectsTail(QPDF& q, qpdf_offset_t file_size,
                                             std::size_t max_bytes) {
    // Encrypted files, and any qpdf has already warned about, are not rewritten.
    if (q.isEncrypted() || q.anyWarnings())
        return std::nullopt;
    QPDFObjectHandle trailer = q.getTrailer();
    if (trailer.hasKey("/Encrypt"))
        return std::nullopt;
    // Where each object number stands: one generation per number.
    std::map<int, ObjectPlace> table;
    // Each object stream's numbers, as the cross-reference table puts them there.
    std::map<int, std::set<int>> members;
    // Only in-use entries are accepted: type 1 keeps its file offset, and type 2 with generation 0
    // is marked -1 until it is copied. Free or other entries, duplicate numbers and numbers below
    // 1 give up entirely.
    for (const auto& [og, entry] : q.getXRefTable()) {
        ObjectPlace placed{og.getObj(), og.getGen(), 0};
        if (entry.getType() == 1) {
            placed.offset = entry.getOffset();
        } else if (entry.getType() == 2 && og.getGen() == 0) {
            members[entry.getObjStreamNumber()].insert(og.getObj());
            placed.offset = -1;  // placed in the tail below
        } else {
            return std::nullopt;
        }
        if (og.getObj() <= 0 || !table.emplace(og.getObj(), placed).second)
            return std::nullopt;
    }
    // Without object streams there is nothing to loosen.
    if (members.empty())
        return std::nullopt;

    // The leading newline ends the file's last line before the first copied object.
    std::string tail = "\n";
    for (const auto& [stream_number, numbers] : members) {
        const auto found = table.find(stream_number);
        // The object stream itself must be a generation-0 object at a file offset.
        if (found == table.end() || found->second.offset < 0 || found->second.generation != 0)
            return std::nullopt;
        QPDFObjectHandle stream = q.getObjectByID(stream_number, 0);
        if (!stream.isStream())
            return std::nullopt;
        QPDFObjectHandle dict = stream.getDict();
        if (!dict.getKey("/Type").isNameAndEquals("/ObjStm") || !dict.getKey("/N").isInteger() ||
            !dict.getKey("/First").isInteger())
            return std::nullopt;
        // This stream's decoded bytes are limited to what max_bytes leaves after the tail so far.
        // Exceeding that, or failing to decode, drops the whole tail.
        BoundedBytes decoded(max_bytes - std::min(max_bytes, tail.size()));
        if (!stream.pipeStreamData(&decoded, 0, qpdf_dl_generalized, true) || decoded.over())
            return std::nullopt;
        const std::string_view data = decoded.bytes();
        const auto index = ReadStreamIndex(data, dict.getKey("/N").getIntValue(),
                                           dict.getKey("/First").getIntValue());
        if (!index)
            return std::nullopt;
        std::size_t copied = 0;
        for (std::size_t i = 0; i < index->size(); ++i) {
            const IndexEntry& entry = (*index)[i];
            // An object the table places elsewhere is an older copy: qpdf reads it there.
            if (!numbers.contains(entry.number))
                continue;
            // An object's bytes run to the next index entry's offset, or to the end of the decoded
            // data for the last one. Its table offset becomes its start in file plus tail.
            const std::size_t end = i + 1 < index->size() ? (*index)[i + 1].offset : data.size();
            table[entry.number].offset = file_size + qpdf_offset_t(tail.size());
            tail += std::to_string(entry.number);
            tail += " 0 obj\n";
            tail.append(data.substr(entry.offset, end - entry.offset));
            tail += "\nendobj\n";
            ++copied;
        }
        // Every object the table places in this stream must be in it.
        if (copied != numbers.size())
            return std::nullopt;
    }
    if (q.anyWarnings())
        return std::nullopt;  // a stream decoded with a complaint

    // One subsection per run of numbers in use: the table grows with the objects, not
    // with the highest number (a file may declare, or use, numbers far apart).
    const qpdf_offset_t xref_offset = file_size + qpdf_offset_t(tail.size());
    // Object 0 is the one free entry, with generation 65535.
    tail += "xref\n0 1\n";
    AppendXrefEntry(tail, 0, 65535, 'f');
    // Example: numbers 1, 2, 3, 7 and 8 give the subsections '1 3' and '7 2', with three and two
    // entries.
    for (auto run = table.begin(); run != table.end();) {
        auto end = std::next(run);
        while (end != table.end() && end->first == std::prev(end)->first + 1)
            ++end;
        tail += std::to_string(run->first) + " " + std::to_string(std::distance(run, end)) + "\n";
        for (; run != end; ++run)
            AppendXrefEntry(tail, run->second.offset, run->second.generation, 'n');
    }
    const long long declared =
        trailer.getKey("/Size").isInteger() ? trailer.getKey("/Size").getIntValue() : 0;
    // /Size is at least one past the highest number placed, and a larger declared value is kept.
    const long long size = std::max(declared, static_cast<long long>(table.rbegin()->first) + 1);
    tail += "trailer\n<< /Size " + std::to_string(size);
    // The file's other trailer entries are copied as written; the section keys are dropped because
    // this table replaces them.
    for (const std::string& key : trailer.getKeys()) {
        if (kSectionKeys.contains(key))
            continue;
        tail +=
            " " + QPDFObjectHandle::newName(key).unparse() + " " + trailer.getKey(key).unparse();
    }
    tail += " >>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
    tail.shrink_to_fit();  // kept as long as the document
    // Places come out in ascending object number, as the map holds them.
    LooseObjects loose{std::move(tail), {}};
    loose.places.reserve(table.size());
    for (const auto& [number, placed] : table)
        loose.places.push_back(placed);
    return loose;
}

std::optional<QPDFObjectHandle> ParseObjectAt(QPDF& q, const std::shared_ptr<InputSource>& input,
                                              const ObjectPlace& place) {
    const std::string description =
        "object " + std::to_string(place.number) + " " + std::to_string(place.generation);
    // The object is accepted only when the tokens at the offset read exactly 'number generation
    // obj' as stored, e.g. '12 0 obj' for place 12/0, and the parsed value is followed by endobj;
    // otherwise the result is nullopt.
    input->seek(place.offset, SEEK_SET);
    QPDFTokenizer tokenizer;
    const QPDFTokenizer::Token number = tokenizer.readToken(input, description, true);
    const QPDFTokenizer::Token generation = tokenizer.readToken(input, description, true);
    const QPDFTokenizer::Token keyword = tokenizer.readToken(input, description, true);
    if (!number.isInteger() || number.getValue() != std::to_string(place.number) ||
        !generation.isInteger() || generation.getValue() != std::to_string(place.generation) ||
        !keyword.isWord("obj"))
        return std::nullopt;
    bool empty = false;
    QPDFObjectHandle object =
        QPDFObjectHandle::parse(input, description, tokenizer, empty, nullptr, &q);
    if (empty || !tokenizer.readToken(input, description, true).isWord("endobj"))
        return std::nullopt;
    return object;
}

// The tail is passed by reference into the source, which keeps referring to it.
std::shared_ptr<InputSource> JoinInputs(std::shared_ptr<InputSource> head, qpdf_offset_t head_size,
                                        const std::string& tail, std::string name) {
    return std::make_shared<JoinedInputSource>(std::move(head), head_size, tail, std::move(name));
}

}  // namespace orvel::pdf
