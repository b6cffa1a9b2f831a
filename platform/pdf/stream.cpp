#include "platform/pdf/stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>

#include "platform/pdf/error.h"
#include "platform/pdf/image_filters.h"
#include "platform/pdf/instance.h"

namespace orvel::pdf {

namespace {

// Streams decoded inside the decoding of another (JBIG2Globals) nest at
// most this deep; a globals stream that names itself would otherwise recurse
// until the stack runs out.
constexpr int kMaxDecodeNesting = 4;
thread_local int t_decode_depth = 0;

// A decoded stream larger than this is refused: a few kilobytes of Flate
// data can otherwise claim gigabytes.
constexpr std::size_t kMaxDecodedStreamBytes = std::size_t{1} << 30;

// What any stream may decode to, whatever its encoded size.
constexpr std::size_t kSmallStreamAllowance = std::size_t{64} << 20;

// How many times its encoded size a stream may grow when decoded. One layer
// of Flate gives at most about 1032:1, LZW about 2700:1 and RunLength 64:1;
// only filters stacked on filters (the way "zip bombs" are made) go past
// this, and a file of a kilobyte must not make us allocate a gigabyte.
constexpr std::size_t kMaxExpansion = 4096;

// Deflate's ceiling: a 258-byte match costs at least two bits, so no Flate stream puts out
// more than about 1032 bytes for each byte it holds.
constexpr double kMaxFlateExpansion = 1033;

enum class FilterKind { kGeneric, kCrypt, kDct, kCcitt, kJbig2, kJpx };

struct FilterStep {
    std::string name;  // full name without the slash
    FilterKind kind;
    CosObject parms;
};

std::optional<std::pair<std::string, FilterKind>> NormaliseFilter(const std::string& name) {
    struct Entry {
        const char* name;
        const char* abbreviation;
        FilterKind kind;
    };
    static const Entry kFilters[] = {
        {"FlateDecode", "Fl", FilterKind::kGeneric},
        {"LZWDecode", "LZW", FilterKind::kGeneric},
        {"ASCII85Decode", "A85", FilterKind::kGeneric},
        {"ASCIIHexDecode", "AHx", FilterKind::kGeneric},
        {"RunLengthDecode", "RL", FilterKind::kGeneric},
        {"Crypt", nullptr, FilterKind::kCrypt},
        {"DCTDecode", "DCT", FilterKind::kDct},
        {"CCITTFaxDecode", "CCF", FilterKind::kCcitt},
        {"JBIG2Decode", nullptr, FilterKind::kJbig2},
        {"JPXDecode", nullptr, FilterKind::kJpx},
    };
    for (const Entry& e : kFilters) {
        if (name == e.name || (e.abbreviation != nullptr && name == e.abbreviation)) {
            return std::make_pair(std::string(e.name), e.kind);
        }
    }
    return std::nullopt;
}

std::vector<FilterStep> ParseFilters(const CosObject& filters, const CosObject& parms) {
    std::vector<CosObject> names;
    if (filters.isName()) {
        names.push_back(filters);
    } else if (filters.isArray()) {
        names = filters.elements();
    } else if (!filters.isNull()) {
        throw Error(ErrorCode::kBadObject, "stream Filter is neither a name nor an array");
    }
    std::vector<FilterStep> steps;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!names[i].isName()) {
            throw Error(ErrorCode::kBadObject, "stream Filter array holds a non-name");
        }
        std::string name = names[i].nameValue();
        auto normal = NormaliseFilter(name);
        if (!normal)
            throw Error(ErrorCode::kUnsupportedFilter, "unsupported filter /" + name);
        CosObject p =
            parms.isArray() ? parms.at(static_cast<int>(i)) : (i == 0 ? parms : CosObject());
        if (!p.isDictionary())
            p = CosObject();
        steps.push_back({normal->first, normal->second, p});
    }
    // Image filters produce samples; nothing may follow them.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        FilterKind k = steps[i].kind;
        if (k != FilterKind::kGeneric && k != FilterKind::kCrypt) {
            throw Error(ErrorCode::kUnsupportedFilter,
                        "filter /" + steps[i].name + " must be the last of its chain");
        }
    }
    return steps;
}

// Collects decoded bytes; stops collecting past the limit.
class LimitedSink : public Pipeline {
public:
    LimitedSink(std::vector<std::uint8_t>& out, std::size_t limit)
        : Pipeline("decoded", nullptr), out_(out), limit_(limit) {}
    void write(unsigned char const* data, size_t len) override {
        if (overflow_)
            return;
        if (out_.size() + len > limit_) {
            overflow_ = true;
            throw std::runtime_error("decoded stream too large");
        }
        out_.insert(out_.end(), data, data + len);
    }
    void finish() override {}
    bool overflow() const { return overflow_; }

    std::size_t limit() const { return limit_; }

private:
    std::vector<std::uint8_t>& out_;
    std::size_t limit_;
    bool overflow_ = false;
};

std::string TooLarge(const std::string& what, std::size_t encoded, std::size_t limit) {
    return what + ": decoded data too large (more than " + std::to_string(limit) +
           " bytes from " + std::to_string(encoded) + " encoded bytes)";
}

void Warn(const std::string& text) {
    if (Instance* inst = Instance::Current())
        inst->addWarning(text);
}

// Decodes the generic filters of `stream` with qpdf. Partial data of a
// damaged stream is kept (with a warning), as readers do.
std::vector<std::uint8_t> PipeDecoded(QPDFObjectHandle stream, std::size_t encoded,
                                      const std::string& what, std::size_t size_hint) {
    std::vector<std::uint8_t> out;
    LimitedSink sink(out, detail::DecodedStreamLimit(encoded));
    out.reserve(std::min(size_hint, sink.limit()));
    bool attempted = false;
    bool ok = false;
    try {
        ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
    } catch (const std::exception& e) {
        if (!sink.overflow())
            throw Error(ErrorCode::kStreamDecode, what + ": " + e.what());
    }
    if (sink.overflow()) {
        std::string text = TooLarge(what, encoded, sink.limit());
        Warn(text + "; left out");
        throw Error(ErrorCode::kLimit, text);
    }
    if (!attempted) {
        throw Error(ErrorCode::kUnsupportedFilter, what + ": filters or parameters not supported");
    }
    if (!ok)
        Warn(what + ": data damaged, decoded " + std::to_string(out.size()) + " bytes");
    return out;
}

// qpdf's predictor stages set aside their row buffers, sized from the parameters alone,
// before reading a byte: a damaged /Columns or /Colors would have them clear hundreds of
// megabytes for a stream of a few kilobytes. A row longer than all the data the stage
// before the predictor can put out can never be whole, so such a stream is refused before
// it is decoded. `reachable` is that bound: the decoding limit, and for Flate data also
// deflate's own ceiling of about 1032 bytes out for every byte in.
void CheckPredictorRows(const FilterStep& step, double reachable, const std::string& what) {
    auto value = [&step](const char* key, long long fallback) {
        return step.parms.get(key).asInteger().value_or(fallback);
    };
    if (value("Predictor", 1) < 2)
        return;
    const double row_bytes = static_cast<double>(value("Columns", 1)) *
                             static_cast<double>(value("Colors", 1)) *
                             static_cast<double>(value("BitsPerComponent", 8)) / 8;
    if (row_bytes <= reachable)
        return;
    std::string text = what + ": predictor rows longer than the " +
                       std::to_string(static_cast<std::uint64_t>(reachable)) +
                       " bytes the data may decode to";
    Warn(text + "; left out");
    throw Error(ErrorCode::kLimit, text);
}

// The most bytes one generic stage can put out for `in` bytes in, within `limit`.
double StageOutputBound(const FilterStep& step, double in, std::size_t limit) {
    const double expansion =
        step.name == "FlateDecode" ? kMaxFlateExpansion : static_cast<double>(kMaxExpansion);
    return std::min(in * expansion, static_cast<double>(limit));
}

// The scratch document of the calling thread, in which each decoding gets a stream of its
// own. Making a document costs more than decoding a page's content, so one serves a
// number of decodings before a fresh one takes its place (its streams stay in it).
class ScratchDocument {
public:
    QPDFObjectHandle NewStream(const std::string& bytes) {
        if (!qpdf_ || streams_ >= kStreamsPerDocument) {
            qpdf_ = std::make_unique<QPDF>();
            qpdf_->emptyPDF();
            qpdf_->setSuppressWarnings(true);
            streams_ = 0;
        }
        ++streams_;
        return QPDFObjectHandle::newStream(qpdf_.get(), bytes);
    }

private:
    static constexpr int kStreamsPerDocument = 256;
    std::unique_ptr<QPDF> qpdf_;
    int streams_ = 0;
};

// Each decoding runs on a fresh copy of the data in a stream of its own: qpdf remembers a
// failed decoding of a document's stream and would refuse to decode it a second time.
// The stream's data is dropped once decoded, so the scratch document keeps little.
std::vector<std::uint8_t> ApplyGeneric(std::vector<std::uint8_t> data,
                                       const std::vector<FilterStep>& steps,
                                       const std::string& what, std::size_t size_hint = 0) {
    QPDFObjectHandle filters = QPDFObjectHandle::newArray();
    QPDFObjectHandle parms = QPDFObjectHandle::newArray();
    const std::size_t limit = detail::DecodedStreamLimit(data.size());
    double reachable = static_cast<double>(data.size());
    for (const FilterStep& s : steps) {
        if (s.kind == FilterKind::kCrypt)
            continue;  // decryption happened already
        reachable = StageOutputBound(s, reachable, limit);
        CheckPredictorRows(s, reachable, what);
        filters.appendItem(QPDFObjectHandle::newName("/" + s.name));
        // A direct copy of the parameters the generic filters use: the
        // original may be an object of another document.
        QPDFObjectHandle p = QPDFObjectHandle::newDictionary();
        for (const char* key :
             {"Predictor", "Colors", "BitsPerComponent", "Columns", "EarlyChange"}) {
            if (auto v = s.parms.get(key).asInteger()) {
                p.replaceKey(std::string("/") + key, QPDFObjectHandle::newInteger(*v));
            }
        }
        // /Columns defaults to 1, which qpdf's predictor stages do not assume.
        if (p.hasKey("/Predictor") && !p.hasKey("/Columns"))
            p.replaceKey("/Columns", QPDFObjectHandle::newInteger(1));
        parms.appendItem(p.getKeys().empty() ? QPDFObjectHandle::newNull() : p);
    }
    if (filters.getArrayNItems() == 0)
        return data;
    thread_local ScratchDocument scratch;
    std::size_t encoded = data.size();
    QPDFObjectHandle stream;
    {
        const std::string bytes(data.begin(), data.end());
        data = {};
        stream = scratch.NewStream(bytes);
    }
    QPDFObjectHandle dict = stream.getDict();
    dict.replaceKey("/Filter", filters);
    dict.replaceKey("/DecodeParms", parms);
    struct DropData {
        QPDFObjectHandle& stream;
        ~DropData() {
            try {
                stream.replaceStreamData(std::string(), QPDFObjectHandle::newNull(),
                                         QPDFObjectHandle::newNull());
            } catch (...) {
                // The stream stays with its data until its document goes.
            }
        }
    } drop{stream};
    return PipeDecoded(stream, encoded, what, size_hint);
}

// `wanted`: the decoded bytes the caller reads, 0 for all.
std::vector<std::uint8_t> ApplyImage(const FilterStep& step, const std::vector<std::uint8_t>& in,
                                     std::size_t wanted = 0) {
    switch (step.kind) {
        case FilterKind::kDct:
            return detail::DecodeDct(in, step.parms, wanted);
        case FilterKind::kCcitt:
            return detail::DecodeCcitt(in, step.parms, wanted);
        case FilterKind::kJbig2:
            return detail::DecodeJbig2(in, step.parms, wanted);
        case FilterKind::kJpx:
            return detail::DecodeJpx(in, step.parms);
        default:
            return in;
    }
}

std::string Describe(const CosObject& stream) {
    if (stream.objectNumber() > 0)
        return "stream " + std::to_string(stream.objectNumber());
    return "stream";
}

}  // namespace

std::size_t detail::DecodedStreamLimit(std::size_t encoded) {
    std::size_t by_ratio = encoded > kMaxDecodedStreamBytes / kMaxExpansion
                               ? kMaxDecodedStreamBytes
                               : encoded * kMaxExpansion;
    return std::clamp(by_ratio, kSmallStreamAllowance, kMaxDecodedStreamBytes);
}

std::vector<std::uint8_t> DecodeWithFilters(std::vector<std::uint8_t> data,
                                            const CosObject& filters, const CosObject& parms,
                                            std::size_t size_hint) {
    std::vector<FilterStep> steps = ParseFilters(filters, parms);
    if (steps.empty())
        return data;
    bool has_image =
        steps.back().kind != FilterKind::kGeneric && steps.back().kind != FilterKind::kCrypt;
    std::vector<FilterStep> generic(steps.begin(), has_image ? steps.end() - 1 : steps.end());
    data = ApplyGeneric(std::move(data), generic, "inline data");
    if (has_image)
        data = ApplyImage(steps.back(), data, size_hint);
    return data;
}

// A JPEG is decoded no further than the rows that give `size_hint` bytes: the caller reads
// no more.
std::vector<std::uint8_t> DecodeStream(const CosObject& stream, std::size_t size_hint) {
    if (!stream.isStream())
        throw Error(ErrorCode::kBadObject, "not a stream");
    if (t_decode_depth >= kMaxDecodeNesting) {
        throw Error(ErrorCode::kLimit, Describe(stream) + ": streams nested too deeply");
    }
    struct Depth {
        Depth() { ++t_decode_depth; }
        ~Depth() { --t_decode_depth; }
    } depth;
    CosObject dict = stream.streamDict();
    CosObject filters = dict.get("Filter");
    CosObject parms = dict.has("DecodeParms") ? dict.get("DecodeParms") : dict.get("DP");
    std::vector<FilterStep> steps = ParseFilters(filters, parms);
    bool has_image = !steps.empty() && steps.back().kind != FilterKind::kGeneric &&
                     steps.back().kind != FilterKind::kCrypt;
    std::vector<FilterStep> generic(steps.begin(), has_image ? steps.end() - 1 : steps.end());
    std::vector<std::uint8_t> data = ApplyGeneric(stream.rawData(), generic, Describe(stream),
                                                  has_image ? 0 : size_hint);
    if (has_image)
        return ApplyImage(steps.back(), data, size_hint);
    return data;  // moved, where the conditional operator would copy it
}

std::vector<std::uint8_t> DecodeJpegStreamReduced(const CosObject& stream, int denominator,
                                                  int width, int height, int components) {
    if (!stream.isStream())
        return {};
    CosObject dict = stream.streamDict();
    CosObject parms = dict.has("DecodeParms") ? dict.get("DecodeParms") : dict.get("DP");
    std::vector<FilterStep> steps = ParseFilters(dict.get("Filter"), parms);
    if (steps.empty() || steps.back().kind != FilterKind::kDct)
        return {};
    std::vector<FilterStep> generic(steps.begin(), steps.end() - 1);
    const std::vector<std::uint8_t> data =
        ApplyGeneric(stream.rawData(), generic, Describe(stream), 0);
    return detail::DecodeDctReduced(data, steps.back().parms, denominator, width, height,
                                    components);
}

std::vector<std::uint8_t> CosObject::decodedData() const {
    return DecodeStream(*this);
}

std::vector<std::uint8_t> CosObject::rawData() const {
    if (!handle_.isStream())
        throw Error(ErrorCode::kBadObject, "not a stream");
    try {
        std::shared_ptr<Buffer> buf = handle_.getRawStreamData();
        const std::uint8_t* p = buf->getBuffer();
        return std::vector<std::uint8_t>(p, p + buf->getSize());
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(ErrorCode::kStreamDecode, std::string("cannot read stream: ") + e.what());
    }
}

std::size_t CosObject::rawLength() const {
    return rawData().size();
}

StreamReader::StreamReader(const CosObject& stream) : data_(DecodeStream(stream)) {}

std::size_t StreamReader::read(std::span<std::uint8_t> out) {
    std::size_t n = std::min(out.size(), data_.size() - pos_);
    if (n > 0)
        std::memcpy(out.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
}

std::size_t ReadCosStream(const CosObject& stream, std::uint8_t* buffer, std::size_t capacity) {
    if (!stream.isStream())
        return 0;
    try {
        StreamReader reader(stream);
        std::vector<std::uint8_t> block(StreamReader::kBlockSize);
        std::size_t total = 0;
        for (;;) {
            std::size_t n = reader.read(block);
            if (n == 0)
                break;
            if (buffer != nullptr && total < capacity) {
                std::memcpy(buffer + total, block.data(), std::min(n, capacity - total));
            }
            total += n;
        }
        return total;
    } catch (const Error&) {
        return 0;
    }
}

}  // namespace orvel::pdf
