/*
 * Reads a damaged PDF's bytes directly instead of through its cross-reference data. It finds "N G
 * obj" headers by scanning back from each "obj" keyword over a generation and an object number,
 * finds the header that opens the object around any offset, and pulls direct integers and "N G R"
 * references out of a dictionary's raw text. UnpackObjectStreams combines these: for each
 * "/ObjStm" it finds the holding object's header, reads /N, /First, /Length and /Filter from the
 * text between that header and "stream", inflates Flate data within the remaining budget, and
 * splits the data at the offsets its header gives. No function keeps state between calls.
 */
#include "platform/pdf/repair_scan.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <zlib.h>

namespace orvel::pdf::scan {

namespace {

// How far back from a keyword the header of the object holding it is looked for.
constexpr std::size_t kHeaderReach = 4096;
// Digits of an object or generation number; more is no number of a real file.
constexpr std::size_t kMaxNumberDigits = 10;

// The decimal number that ends right before `q` (spaces skipped), moving q to its start.
std::optional<std::string_view> NumberBefore(std::string_view bytes, std::size_t& q) {
    // Skips white space back from q, then takes the run of digits: for "12 0 obj" with q at the
    // "o" it returns "0" and leaves q on that digit. An empty run or one longer than
    // kMaxNumberDigits gives null, and q has moved anyway.
    while (q > 0 && IsSpace(bytes[q - 1]))
        --q;
    const std::size_t e = q;
    while (q > 0 && IsDigit(bytes[q - 1]))
        --q;
    if (q == e || e - q > kMaxNumberDigits)
        return std::nullopt;
    return bytes.substr(q, e - q);
}

// The digits come from NumberBefore, so there is no sign and at most kMaxNumberDigits of them,
// which always fit a long long.
long long ToInteger(std::string_view digits) {
    long long v = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v);
    return v;
}

// Whether `c` ends a keyword: white space, a delimiter or the end of the data.
bool EndsToken(std::string_view bytes, std::size_t at) {
    // Past the end counts as an end, so a keyword on the last bytes of the data is still accepted.
    if (at >= bytes.size())
        return true;
    const char c = bytes[at];
    return IsSpace(c) || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' ||
           c == '/' || c == '%' || c == '{' || c == '}';
}

// Inflates zlib data, at most `limit` bytes; null when the data is not zlib or too large. A
// stream cut short gives what could be decoded.
std::optional<std::string> Inflate(std::string_view in, std::size_t limit) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    std::string out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    // Decodes in 64 KiB steps until zlib reports the end of the stream or stops. The limit is
    // checked before each step. A truncated or corrupt stream ends the loop with Z_BUF_ERROR or
    // Z_DATA_ERROR, and what was decoded by then is kept; only an empty result becomes null.
    while (rc == Z_OK) {
        if (out.size() >= limit) {
            inflateEnd(&z);
            return std::nullopt;
        }
        const std::size_t old = out.size();
        out.resize(old + 65536);
        z.next_out = reinterpret_cast<Bytef*>(out.data() + old);
        z.avail_out = 65536;
        rc = inflate(&z, Z_NO_FLUSH);
        // Shrinks back to what zlib actually wrote, so out.size() is the decoded length when the
        // limit is checked next.
        out.resize(out.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END && out.empty())
        return std::nullopt;
    return out;
}

// The generation is always 0, as for every object packed in an object stream.
std::string WrapperHead(long long number) {
    return "\n" + std::to_string(number) + " 0 obj\n";
}

constexpr std::string_view kWrapperTail = "\nendobj\n";

}  // namespace

bool IsSpace(char c) {
    // NUL counts as white space, as in PDF's own set of white-space characters.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::vector<ObjectHeader> FindObjectHeaders(std::string_view bytes) {
    std::vector<ObjectHeader> out;
    // Every "obj" is tried, including the tail of "endobj", which fails the white-space test
    // before it. For "7 0 obj" the generation "0" is read first. It must be set off by white space
    // from the object number "7", and the recorded offset is where "7" begins.
    for (std::size_t at = bytes.find("obj"); at != std::string_view::npos;
         at = bytes.find("obj", at + 3)) {
        // "obj" as a keyword of its own, after white space.
        if (at == 0 || !IsSpace(bytes[at - 1]) || !EndsToken(bytes, at + 3))
            continue;
        std::size_t q = at;
        const auto gen = NumberBefore(bytes, q);
        if (!gen || q == 0 || !IsSpace(bytes[q - 1]))
            continue;
        const auto num = NumberBefore(bytes, q);
        if (!num)
            continue;
        // A number that goes on to the left is part of a real number or a name: no header.
        if (q > 0 && (bytes[q - 1] == '.' || bytes[q - 1] == '-' || bytes[q - 1] == '+' ||
                      bytes[q - 1] == '/' || bytes[q - 1] == '#'))
            continue;
        const long long n = ToInteger(*num);
        // No sign is ever read, so g cannot be negative and only its upper bound is checked; after
        // this check both values fit the int casts below.
        const long long g = ToInteger(*gen);
        if (n < 1 || n > kMaxObjectNumber || g > kMaxGeneration)
            continue;
        out.push_back({q, static_cast<int>(n), static_cast<int>(g)});
    }
    return out;
}

std::size_t ObjectHeaderBefore(std::string_view bytes, std::size_t at, std::string* ref) {
    // Only the nearest "obj" at or before `at` is tried, and no further back than kHeaderReach. If
    // it is the tail of an "endobj", no digit stands before it and npos comes back, so a keyword
    // lying between objects has no holder.
    const std::size_t lo = at > kHeaderReach ? at - kHeaderReach : 0;
    const std::size_t obj = bytes.rfind("obj", at);
    if (obj == std::string_view::npos || obj < lo)
        return std::string_view::npos;
    std::size_t q = obj;
    auto gen = NumberBefore(bytes, q);
    auto num = gen ? NumberBefore(bytes, q) : std::nullopt;
    if (!num)
        return std::string_view::npos;
    if (ref)
        *ref = std::string(*num) + " " + std::string(*gen) + " R";
    return q;
}

std::optional<std::string> FindCatalogReference(std::string_view bytes) {
    std::optional<std::string> found;
    // Only "/Type /Catalog" counts, with nothing but white space between the two names. A later
    // match overwrites an earlier one, so the last catalog in the file wins. A match with no
    // header within reach keeps the earlier result.
    for (std::size_t at = bytes.find("/Catalog"); at != std::string_view::npos;
         at = bytes.find("/Catalog", at + 1)) {
        std::size_t p = at;
        while (p > 0 && IsSpace(bytes[p - 1]))
            --p;
        if (p < 5 || bytes.compare(p - 5, 5, "/Type") != 0)
            continue;
        std::string ref;
        if (ObjectHeaderBefore(bytes, at, &ref) != std::string_view::npos)
            found = ref;
    }
    return found;
}

std::optional<long long> DirectInteger(std::string_view dict, std::string_view key) {
    // The first occurrence of `key` that is followed by white space decides. "/N" inside "/Name"
    // is passed over because a letter follows, but once a spaced match is found, its value or null
    // is returned and no later match is tried. "/Length 120" gives 120; "/Length 9 0 R" gives null
    // because a digit follows the first number; a negative value also gives null.
    std::size_t at = dict.find(key);
    while (at != std::string_view::npos) {
        std::size_t p = at + key.size();
        if (p < dict.size() && IsSpace(dict[p])) {
            while (p < dict.size() && IsSpace(dict[p]))
                ++p;
            long long v = 0;
            auto [end, ec] = std::from_chars(dict.data() + p, dict.data() + dict.size(), v);
            // "N G R" is indirect: not a direct value.
            std::size_t e = static_cast<std::size_t>(end - dict.data());
            while (e < dict.size() && IsSpace(dict[e]))
                ++e;
            const bool indirect = e < dict.size() && IsDigit(dict[e]);
            if (ec == std::errc() && v >= 0 && !indirect)
                return v;
            return std::nullopt;
        }
        at = dict.find(key, at + 1);
    }
    return std::nullopt;
}

std::optional<std::pair<int, int>> IndirectReference(std::string_view dict, std::string_view key) {
    // Unlike DirectInteger, the key must end at a token boundary, and the first such occurrence
    // decides. "/Root 3 0 R" gives (3, 0). A missing "R" or a number out of range gives null.
    for (std::size_t at = dict.find(key); at != std::string_view::npos;
         at = dict.find(key, at + 1)) {
        std::size_t p = at + key.size();
        if (!EndsToken(dict, p))
            continue;  // a longer name
        long long v[2] = {0, 0};
        for (long long& x : v) {
            while (p < dict.size() && IsSpace(dict[p]))
                ++p;
            auto [end, ec] = std::from_chars(dict.data() + p, dict.data() + dict.size(), x);
            if (ec != std::errc())
                return std::nullopt;
            p = static_cast<std::size_t>(end - dict.data());
        }
        while (p < dict.size() && IsSpace(dict[p]))
            ++p;
        if (p >= dict.size() || dict[p] != 'R' || !EndsToken(dict, p + 1) || v[0] < 1 ||
            v[0] > kMaxObjectNumber || v[1] < 0 || v[1] > kMaxGeneration)
            return std::nullopt;
        return std::pair<int, int>(static_cast<int>(v[0]), static_cast<int>(v[1]));
    }
    return std::nullopt;
}

std::string PlainObjectText(const PackedObject& object) {
    return WrapperHead(object.number) + object.text + std::string(kWrapperTail);
}

std::vector<PackedObject> UnpackObjectStreams(std::string_view bytes, std::size_t budget) {
    std::vector<PackedObject> out;
    std::size_t used = 0;  // the size of all of it as plain objects
    // Keyed by the stream's data: string_view compares content, so a byte-for-byte copy elsewhere
    // in the file is caught. The views point into `bytes`, which outlives the set.
    std::set<std::string_view> unpacked;
    for (std::size_t at = bytes.find("/ObjStm"); at != std::string_view::npos && used < budget;
         at = bytes.find("/ObjStm", at + 1)) {
        const std::size_t head = ObjectHeaderBefore(bytes, at, nullptr);
        const std::size_t keyword = bytes.find("stream", at);
        if (head == std::string_view::npos || keyword == std::string_view::npos)
            continue;
        // The dictionary is the text from the holding object's header to the first "stream" after
        // "/ObjStm", and keys are found by plain text search within it.
        const std::string_view dict = bytes.substr(head, keyword - head);
        // Skips the end of line after "stream": CR LF, LF, or a lone CR.
        std::size_t data = keyword + 6;
        if (data < bytes.size() && bytes[data] == '\r')
            ++data;
        if (data < bytes.size() && bytes[data] == '\n')
            ++data;
        const auto n = DirectInteger(dict, "/N");
        const auto first = DirectInteger(dict, "/First");
        if (!n || !first)
            continue;
        std::size_t end = bytes.find("endstream", data);
        if (end == std::string_view::npos)
            end = bytes.size();
        // /Length is used only when it is direct and fits in the rest of the file. Otherwise the
        // data runs to "endstream", or to the end of the file when there is none.
        if (auto length = DirectInteger(dict, "/Length");
            length && static_cast<unsigned long long>(*length) <= bytes.size() - data)
            end = data + static_cast<std::size_t>(*length);
        if (!unpacked.insert(bytes.substr(data, end - data)).second)
            continue;
        std::string body(bytes.substr(data, end - data));
        if (dict.find("/FlateDecode") != std::string_view::npos) {
            // The loop condition keeps used below budget here, so the remaining budget cannot
            // wrap.
            auto inflated = Inflate(body, budget - used);
            if (!inflated)
                continue;
            body = std::move(*inflated);
        } else if (dict.find("/Filter") != std::string_view::npos) {
            continue;  // other filters are not worth a repair
        }
        // The header: N pairs of object number and offset from /First.
        std::vector<std::pair<long long, long long>> index;
        const char* p = body.data();
        // Pairs are read only from the first /First bytes of the decoded data. Reading stops at
        // the first pair that is not two non-negative integers, and the pairs before it are kept.
        const char* stop = body.data() + std::min<std::size_t>(body.size(), *first);
        for (long long i = 0; i < *n; ++i) {
            long long pair[2] = {0, 0};
            bool ok = true;
            for (long long& v : pair) {
                while (p < stop && IsSpace(*p))
                    ++p;
                auto [next, ec] = std::from_chars(p, stop, v);
                ok = ok && ec == std::errc() && v >= 0;
                p = next;
            }
            if (!ok)
                break;
            index.push_back({pair[0], pair[1]});
        }
        // Each object runs from its offset to the next object's offset, or to the end of the data
        // for the last. With /First 10 and pairs "5 0 7 12", object 5 is bytes 10 to 22 and object
        // 7 is bytes 22 to the end. Offsets out of order give an empty range and are skipped, as
        // is object number 0.
        for (std::size_t i = 0; i < index.size(); ++i) {
            const auto from = static_cast<unsigned long long>(*first + index[i].second);
            auto to = i + 1 < index.size()
                          ? static_cast<unsigned long long>(*first + index[i + 1].second)
                          : body.size();
            to = std::min<unsigned long long>(to, body.size());
            if (from >= to || index[i].first == 0)
                continue;
            // This check counts only the text, while used also adds the wrapper, so the total can
            // pass budget slightly before the outer loop stops.
            if (used + (to - from) > budget)
                break;
            // stream_offset is the header of the holding object stream.
            PackedObject object{
                index[i].first, head,
                body.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from))};
            used += WrapperHead(object.number).size() + object.text.size() + kWrapperTail.size();
            out.push_back(std::move(object));
        }
    }
    return out;
}

}  // namespace orvel::pdf::scan
