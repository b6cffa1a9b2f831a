/*
 * Holds a compound file's streams and property sets in memory and writes them all at once through
 * libgsf's MS-OLE writer. WriteCompound is the shared path: it adds each Stream as a child (from
 * its Source callback if set, otherwise from its buffer), then each property set under its
 * reserved name, and finally closes the container. BuildBytes runs that path into a memory sink.
 * Commit runs it into the temporary file's FILE and then lets AtomicFile move the result over the
 * target. After a successful Commit, committed_ blocks any further streams, sets or commits.
 */
#include "platform/storage/compound_file.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-utils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/storage/text_encoding.h"

namespace orvel::storage {
namespace {

// Stream names are limited in UTF-16 units, not UTF-8 bytes: a 31-character ASCII name passes, a
// 32-character one does not.
constexpr size_t kMaxNameUnits = 31;  // a directory entry holds 32 UTF-16 units with the NUL

// Every error argument may be null; the reason is then dropped.
void SetError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

std::string ErrnoText(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " \"" + path.string() + "\": " + std::strerror(err);
}

// call_once makes gsf_init run a single time even if several threads build files at once.
void InitGsf() {
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
}

// Owns one GObject reference.
template <typename T>
struct GObjectPtr {
    T* p = nullptr;
    explicit GObjectPtr(T* ptr) : p(ptr) {}
    ~GObjectPtr() {
        if (p)
            g_object_unref(p);
    }
    // Copying is deleted so each reference is released exactly once.
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
};

}  // namespace

std::string PropertySetStreamName(const Guid& formatId) {
    if (formatId == kFmtIdSummaryInformation) {
        return "\x05SummaryInformation";
    }
    if (formatId == kFmtIdDocSummaryInformation) {
        // Split into two literals because "\x05D" would be read as one hex escape, since D is a
        // hex digit.
        return "\x05"
               "DocumentSummaryInformation";
    }
    return {};
}

CompoundFile::~CompoundFile() = default;  // an uncommitted file is discarded

std::unique_ptr<CompoundFile> CompoundFile::Create(const std::filesystem::path& path,
                                                   std::string* error) {
    if (path.empty() || !path.has_filename()) {
        SetError(error, "no file name given");
        return nullptr;
    }
    struct stat st {};
    // Only an existing target is checked here; a missing target falls through to creating the
    // temporary file.
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            SetError(error, "\"" + path.string() + "\" is a folder");
            return nullptr;
        }
        if (::access(path.c_str(), W_OK) != 0) {
            SetError(error, ErrnoText("cannot replace", path, errno));
            return nullptr;
        }
    }
    // Uses plain new because the constructor is private and make_unique cannot reach it.
    std::unique_ptr<CompoundFile> file(new CompoundFile());
    if (!file->file_.Create(path)) {
        // The error names the folder, because the temporary file is what failed to be made there.
        const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
        SetError(error, ErrnoText("cannot create a file in", folder, file->file_.error()));
        return nullptr;
    }
    file->path_ = path;
    return file;
}

Stream* CompoundFile::CreateStream(std::string_view name) {
    const auto units = Utf8ToUtf16(name);
    // The two property-set names are reserved so that only CreatePropertySet can produce those
    // streams.
    if (committed_ || !units || units->empty() || units->size() > kMaxNameUnits ||
        name.find_first_of("/\\:!") != std::string_view::npos ||
        name == PropertySetStreamName(kFmtIdSummaryInformation) ||
        name == PropertySetStreamName(kFmtIdDocSummaryInformation)) {
        return nullptr;
    }
    // Any earlier stream of this name is freed, so pointers to it must not be used afterwards.
    DestroyStream(name);
    streams_.push_back(std::make_unique<Stream>(std::string(name)));
    return streams_.back().get();
}

Stream* CompoundFile::FindStream(std::string_view name) {
    for (auto& s : streams_) {
        if (s->Name() == name) {
            return s.get();
        }
    }
    return nullptr;
}

// Removes only the first match; CreateStream keeps names unique, so there is never a second one.
bool CompoundFile::DestroyStream(std::string_view name) {
    const auto it = std::find_if(streams_.begin(), streams_.end(),
                                 [&](const auto& s) { return s->Name() == name; });
    if (it == streams_.end()) {
        return false;
    }
    streams_.erase(it);
    return true;
}

std::vector<std::string> CompoundFile::StreamNames() const {
    std::vector<std::string> names;
    for (const auto& s : streams_) {
        names.push_back(s->Name());
    }
    return names;
}

PropertySet* CompoundFile::CreatePropertySet(const Guid& formatId, uint16_t codePage) {
    if (committed_ || PropertySetStreamName(formatId).empty()) {
        return nullptr;
    }
    // Replaces a set of the same format; earlier pointers to it become invalid.
    std::erase_if(propertySets_, [&](const auto& p) { return p->FormatId() == formatId; });
    propertySets_.push_back(std::make_unique<PropertySet>(formatId, codePage));
    return propertySets_.back().get();
}

PropertySet* CompoundFile::FindPropertySet(const Guid& formatId) {
    for (auto& p : propertySets_) {
        if (p->FormatId() == formatId) {
            return p.get();
        }
    }
    return nullptr;
}

namespace {

bool WriteChild(GsfOutfile* ole, const std::string& name, const Stream::Source& source,
                std::string* error) {
    GObjectPtr<GsfOutput> child(gsf_outfile_new_child(ole, name.c_str(), FALSE));
    if (!child.p) {
        SetError(error, "cannot add the stream \"" + name + "\"");
        return false;
    }
    bool writeFailed = false;
    // The source calls the lambda once per piece. produced turns false either when a libgsf write
    // fails (writeFailed is set) or when the source itself gives up, and the two cases get
    // different messages.
    const bool produced = source([&](std::span<const uint8_t> bytes) {
        // libgsf writes in pieces itself; hand it at most 1 MB per call.
        constexpr size_t kPiece = 1 << 20;
        for (size_t done = 0; done < bytes.size();) {
            const size_t n = std::min(kPiece, bytes.size() - done);
            if (!gsf_output_write(child.p, n, bytes.data() + done)) {
                writeFailed = true;
                return false;
            }
            done += n;
        }
        return true;
    });
    if (!produced) {
        SetError(error, writeFailed ? "cannot write the stream \"" + name + "\""
                                    : "cannot read back the stream \"" + name + "\"");
        // The child is still closed after a failure, so the container does not keep an open
        // member.
        gsf_output_close(child.p);
        return false;
    }
    if (!gsf_output_close(child.p)) {
        SetError(error, "cannot close the stream \"" + name + "\"");
        return false;
    }
    return true;
}

bool WriteChild(GsfOutfile* ole, const std::string& name, std::span<const uint8_t> bytes,
                std::string* error) {
    // Wraps in-memory bytes as a Source that delivers them in a single call.
    return WriteChild(
        ole, name, [&](const auto& write) { return write(bytes); }, error);
}

}  // namespace

// Writes every stream and property set into `sink` as a compound file and closes it.
static bool WriteCompound(GsfOutput* sink, const Guid& classId,
                          const std::vector<std::unique_ptr<Stream>>& streams,
                          const std::vector<std::unique_ptr<PropertySet>>& sets,
                          std::string* error) {
    GObjectPtr<GsfOutfile> ole(gsf_outfile_msole_new(sink));
    if (!ole.p) {
        SetError(error, "cannot start the compound file");
        return false;
    }
    bool ok = true;
    // A null class id is left unset in the container.
    if (!classId.IsNull()) {
        const auto clsid = classId.ToBytes();
        gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(ole.p), clsid.data());
    }
    for (const auto& s : streams) {
        if (s->GetSource()) {
            // ok && short-circuits, so after the first failed child no further children are
            // written and the error keeps that first reason.
            ok = ok && WriteChild(ole.p, s->Name(), s->GetSource(), error);
        } else {
            ok = ok && WriteChild(ole.p, s->Name(), s->View(), error);
        }
    }
    for (const auto& p : sets) {
        // Property sets are serialized at this moment and follow all plain streams in the
        // container.
        ok = ok && WriteChild(ole.p, PropertySetStreamName(p->FormatId()), p->Serialize(), error);
    }
    // The container is closed even after a failure, but a close error only sets the message when
    // nothing failed earlier.
    if (!gsf_output_close(GSF_OUTPUT(ole.p)) && ok) {
        SetError(error, "cannot finish the compound file");
        ok = false;
    }
    return ok;
}

bool CompoundFile::BuildBytes(std::vector<uint8_t>& out, std::string* error) const {
    InitGsf();
    // BuildBytes uses the same writer as Commit but sends the output to memory, so no file is
    // touched.
    GObjectPtr<GsfOutput> sink(gsf_output_memory_new());
    if (!WriteCompound(sink.p, classId_, streams_, propertySets_, error)) {
        return false;
    }
    if (!gsf_output_is_closed(sink.p)) {
        gsf_output_close(sink.p);
    }
    const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(sink.p));
    // The copy takes gsf_output_size bytes from the memory sink's buffer.
    const auto size = static_cast<size_t>(gsf_output_size(sink.p));
    out.assign(bytes, bytes + size);
    return true;
}

bool CompoundFile::Commit(std::string* error) {
    // One message covers both a repeated Commit and a temporary file that is not open.
    if (committed_ || !file_.IsOpen()) {
        SetError(error, "the compound file was already written");
        return false;
    }
    InitGsf();
    const std::filesystem::path tempPath = file_.temp_path();
    FILE* file = file_.Stream();
    if (!file) {
        SetError(error, ErrnoText("cannot write", tempPath, file_.error()));
        file_.Discard();
        return false;
    }
    bool ok;
    {
        // keep_open is TRUE, so libgsf leaves the FILE to file_. The enclosing block releases the
        // sink before file_ commits or discards.
        GObjectPtr<GsfOutput> sink(gsf_output_stdio_new_FILE(tempPath.c_str(), file, TRUE));
        ok = sink.p && WriteCompound(sink.p, classId_, streams_, propertySets_, error);
        // A write can look successful yet leave an error on the sink, so both the close result and
        // gsf_output_error are checked.
        if (sink.p && ok &&
            ((!gsf_output_is_closed(sink.p) && !gsf_output_close(sink.p)) ||
             gsf_output_error(sink.p) != nullptr)) {
            SetError(error, "cannot write \"" + tempPath.string() + "\"");
            ok = false;
        }
    }
    if (!ok) {
        file_.Discard();
        return false;
    }
    // failed_step tells a failed move over the target apart from a failed write of the temporary
    // file, and the message names the matching path.
    if (!file_.Commit()) {
        if (file_.failed_step() == system::AtomicFile::Step::kReplace) {
            SetError(error, ErrnoText("cannot replace", path_, file_.error()));
        } else {
            SetError(error, ErrnoText("cannot write", tempPath, file_.error()));
        }
        return false;
    }
    // The in-memory data is freed; committed_ then makes CreateStream and CreatePropertySet return
    // nullptr and a second Commit fail.
    committed_ = true;
    streams_.clear();
    propertySets_.clear();
    return true;
}

}  // namespace orvel::storage
