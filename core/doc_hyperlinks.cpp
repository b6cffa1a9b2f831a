/*
 * Finds a Word-type document's hyperlinks by running a Python script that talks to the office
 * suite inside an office session. The script writes a "count N" line and N tab-separated "record"
 * lines, which ReadResult checks strictly, together with a recoloured copy of the document. On
 * success the copy is moved to a reserved temporary name and the records are kept for
 * GetHyperlinksInfo and GetCount. WriteLinkSideFile later serialises those records atomically into
 * the temp folder under the printed file's name.
 */
#include "core/doc_hyperlinks.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "core/doc_hyperlinks_script.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/tasks.h"
#include "platform/office/office_session.h"
#include "platform/system/atomic_file.h"
#include "platform/system/hex_digit.h"

namespace orvel {

namespace fs = std::filesystem;

namespace {

// The script's exit code for a document without hyperlinks.
constexpr int kNoHyperlinks = 3;

// The bytes of hexadecimal text; nullopt for anything else.
std::optional<std::string> FromHex(std::string_view hex) {
    // An odd length cannot be whole bytes. Example: "2a" gives high 2 and low 10, so one byte of
    // value 2 << 4 | 10 = 42.
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = system::HexDigitValue(static_cast<unsigned char>(hex[i]));
        const int low = system::HexDigitValue(static_cast<unsigned char>(hex[i + 1]));
        // A negative value marks a character that is not a hex digit, and it rejects the whole
        // field.
        if (high < 0 || low < 0)
            return std::nullopt;
        out += char(high << 4 | low);
    }
    return out;
}

// When from_chars cannot parse the text, value stays 0, so a bad numeric field reads as 0 rather
// than failing. Larger values are truncated to 32 bits.
int32_t ToInt(const std::string& text) {
    long long value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return int32_t(value);
}

// The records the script wrote; nullopt when the file is not what the script writes.
std::optional<std::vector<HyperlinkRecord>> ReadResult(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line.rfind("count ", 0) != 0)
        return std::nullopt;
    // Skips the six characters of "count ". Example: "count 3" gives 3. "count -1" gives -1, which
    // becomes a huge size_t and fails the limit check below.
    const size_t count = size_t(ToInt(line.substr(6)));
    // Beyond the side file's limit the print goes on without links.
    if (count > kMaxLinkSideFileBytes / HyperlinkRecord::kBytes)
        return std::nullopt;
    std::vector<HyperlinkRecord> records;
    records.reserve(count);
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t'))
            fields.push_back(field);
        // Any line that is not exactly ten fields starting with "record" rejects the whole file;
        // this includes a blank line, which splits into no fields.
        if (fields.size() != 10 || fields[0] != "record")
            return std::nullopt;
        std::optional<std::string> text = FromHex(fields[1]);
        std::optional<std::string> address = FromHex(fields[2]);
        std::optional<std::string> name = FromHex(fields[3]);
        if (!text || !address || !name)
            return std::nullopt;
        HyperlinkRecord r;
        r.text = std::move(*text);
        r.address = std::move(*address);
        r.name = std::move(*name);
        // Only the three text fields are validated. The six numbers pass through ToInt, so
        // malformed ones become 0.
        r.originalColour = ToInt(fields[4]);
        r.markerColour = ToInt(fields[5]);
        r.internal = ToInt(fields[6]);
        r.targetOwner = ToInt(fields[7]);
        r.targetOriginalColour = ToInt(fields[8]);
        r.targetMarkerColour = ToInt(fields[9]);
        records.push_back(std::move(r));
    }
    // Fewer or more records than the header announced also rejects the file.
    if (records.size() != count)
        return std::nullopt;
    return records;
}

// The interpreter the office suite's Python bridge (python3-uno) is built for: the
// system's own; a python3 found first on PATH (a virtual environment, pyenv) lacks it.
std::string PythonWithUno() {
    constexpr char kSystemPython[] = "/usr/bin/python3";
    // Uses the system interpreter only when it exists and is executable. Otherwise the name is
    // left for a PATH lookup.
    return ::access(kSystemPython, X_OK) == 0 ? kSystemPython : "python3";
}

std::string RandomPipeName() {
    std::random_device random;
    // Two random_device draws make the name differ from run to run.
    return "orvel-links-" + std::to_string(random()) + std::to_string(random());
}

}  // namespace

std::string CDocHyperlinksManager::GetHyperlinksFromDoc(const std::string& documentPath) {
    LogMessage("CDocHyperlinksManager::GetHyperlinksFromDoc with file: %s", documentPath.c_str());
    // Cleared first, so every early return below leaves a count of 0 and no records.
    count_ = 0;
    records_.clear();
    if (!office::IsOfficeInstalled()) {
        LogMessage("[hyperlinks] the office suite is not installed");
        return {};
    }
    try {
        std::error_code ec;
        const fs::path document = fs::absolute(documentPath, ec);
        // An error from either call counts as a missing document.
        if (ec || !fs::is_regular_file(document, ec)) {
            LogMessage("[hyperlinks] no such document: %s", documentPath.c_str());
            return {};
        }
        office::OfficeSession session(office::DefaultTimeLimit());
        const fs::path script = session.folder() / "doc_hyperlinks.py";
        const fs::path result = session.folder() / "links.txt";
        const fs::path copy = session.folder() / "copy.doc";
        {
            // The script is written into the session folder. A failed write returns "" without a
            // log line.
            std::ofstream out(script, std::ios::binary);
            out << kDocHyperlinksScript;
            if (!out)
                return {};
        }
        // Argument order for the script: result file, document, copy path and pipe name, then "--"
        // and the office command line.
        std::vector<std::string> argv = {PythonWithUno(), script.string(), result.string(),
                                         document.string(), copy.string(), RandomPipeName(),
                                         "--"};
        const std::vector<std::string> officeCommand = session.OfficeCommand({});
        argv.insert(argv.end(), officeCommand.begin(), officeCommand.end());
        LogMessage("Open MS WORD");
        const office::OfficeRun run =
            session.Run(argv, [] { return GetStopFlag().load(); });
        // Exit code 3 counts only for a run that started, finished in time and was not stopped. It
        // is tested before the general check so it gets its own log line.
        if (run.started && !run.timedOut && !run.stopped && run.exitCode == kNoHyperlinks) {
            LogMessage("No hyperlinks in this DOC");
            return {};
        }
        if (!run.ok()) {
            LogMessage("[hyperlinks] %s\n%s", run.Describe().c_str(), run.output.c_str());
            return {};
        }
        std::optional<std::vector<HyperlinkRecord>> records = ReadResult(result);
        // A result with zero records is treated like a failure, and so is a missing copy.
        if (!records || records->empty() || !fs::is_regular_file(copy, ec)) {
            LogMessage("Error saving the temp DOC file");
            return {};
        }
        // The copy's name is drawn like every temporary file of the program: the reserved
        // "__XXXXXXXX__" made exclusively, with ".doc" added; the reservation goes with the copy.
        TempFileGuard reserved(CreateUniqueTempFile());
        const std::string target = reserved.path() + ".doc";
        LogMessage("Save file in temp folder");
        // Renaming is tried first; if it fails, for instance across file systems, the copy is
        // written atomically instead.
        fs::rename(copy, target, ec);
        if (ec) {
            std::string error;
            if (!office::CopyFileAtomically(copy, target, error)) {
                LogMessage("Error saving the temp DOC file: %s", error.c_str());
                return {};
            }
        }
        // The records are stored only after the copy sits at its final path, so the count and the
        // returned path always belong together.
        records_ = std::move(*records);
        count_ = int(records_.size());
        return target;
    } catch (const std::exception& e) {
        LogMessage("[hyperlinks] %s", e.what());
        return {};
    }
}

const std::vector<HyperlinkRecord>& CDocHyperlinksManager::GetHyperlinksInfo() const {
    LogMessage("CDocHyperlinksManager::GetHyperlinksInfo");
    return records_;
}

int CDocHyperlinksManager::GetCount() const {
    LogMessage("CDocHyperlinksManager::GetCount");
    return count_;
}

std::string WriteLinkSideFile(const std::string& printedCopy,
                              const std::vector<HyperlinkRecord>& records) {
    // No records means no side file, and "" lets the print go on without links.
    if (records.empty())
        return {};
    const std::string name(FindFileName(printedCopy));
    if (name.empty())
        return {};
    // Helper looks for the job title (the printed file's name) with ".tmp" for its extension.
    const std::string path = AppendPath(TempFolder(), RenameExtension(name, ".tmp"));
    system::AtomicFile file;
    // The conditions short-circuit in order: create privately, write the serialised records, then
    // commit; a failure at any step leaves no path returned.
    if (!file.Create(path, system::AtomicFile::Mode::kPrivate) ||
        !file.Write(SerializeLinkSideFile(records)) || !file.Commit()) {
        LogMessage("[hyperlinks] could not write the link side file %s", path.c_str());
        return {};
    }
    return path;
}

}  // namespace orvel
