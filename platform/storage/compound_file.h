// A compound file (OLE structured storage) being written: streams of the root storage held
// in memory, any number open at once, plus property sets. Nothing is written until Commit,
// which builds the file with libgsf's MS-OLE writer in a private temporary file beside the
// target and renames it over the target, so a failed write never replaces a good file.
//
//   auto file = CompoundFile::Create(path, &error);           // nullptr + reason on failure
//   Stream* text = file->CreateStream("WordDocument");
//   text->WriteU32(...); text->Seek(0); text->WriteBytes(...); text->SeekEnd();
//   PropertySet* si = file->CreatePropertySet(kFmtIdSummaryInformation);
//   si->SetString(summary::kTitle, "Title");
//   if (!file->Commit(&error)) ...                              // target left as it was
//
// Destroying a CompoundFile that was not committed removes the temporary file and leaves the
// target untouched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/byte_buffer.h"
#include "platform/storage/guid.h"
#include "platform/storage/property_set.h"
#include "platform/system/atomic_file.h"

namespace orvel::storage {

// One stream of the root storage. Its position is where the next bytes go (writes at a
// position inside the stream overwrite, so a caller can seek back and patch).
class Stream : public ByteBuffer {
public:
    // Hands the bytes of a stream to `write` in order, piece by piece; false when they could
    // not all be produced (or `write` returned false).
    using Source = std::function<bool(const std::function<bool(std::span<const uint8_t>)>& write)>;

    explicit Stream(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }

    // The stream's bytes come from `source` when the file is written, not from the buffer:
    // for a stream too large to hold in memory. Whatever the source reads must stay valid
    // until Commit (or BuildBytes) has run.
    void SetSource(Source source) { source_ = std::move(source); }
    const Source& GetSource() const { return source_; }

private:
    std::string name_;
    Source source_;
};

class CompoundFile {
public:
    // Prepares a new compound file for `path`: checks that the target is not a folder and
    // makes the private temporary file in the target's folder now, so that a folder that
    // cannot take the file fails here. Returns nullptr (with a reason in *error) on failure.
    static std::unique_ptr<CompoundFile> Create(const std::filesystem::path& path,
                                                std::string* error = nullptr);
    ~CompoundFile();
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    const std::filesystem::path& Path() const { return path_; }

    // Creates an empty stream (replacing one of the same name). Names are UTF-8, 1 to 31
    // UTF-16 units, without '/', '\\', ':' or '!', and not those of the property-set streams;
    // nullptr otherwise. The pointer stays valid until the stream is destroyed or the file
    // object goes away.
    Stream* CreateStream(std::string_view name);
    Stream* FindStream(std::string_view name);
    // Removes a stream; false when there is none of that name.
    bool DestroyStream(std::string_view name);
    std::vector<std::string> StreamNames() const;

    // Creates the property set of the SummaryInformation or DocumentSummaryInformation
    // format (replacing an existing one); nullptr for another format id. Stored as the
    // streams "\x05SummaryInformation" and "\x05DocumentSummaryInformation".
    PropertySet* CreatePropertySet(const Guid& formatId,
                                   uint16_t codePage = kCodePageWindowsLatin1);
    PropertySet* FindPropertySet(const Guid& formatId);

    // Class id of the root storage (null by default).
    void SetClassId(const Guid& classId) { classId_ = classId; }

    // Writes the compound file and moves it over the target. Returns false with a reason
    // when anything fails; the target is then left as it was. Only one Commit succeeds;
    // after it the object holds nothing more to write.
    bool Commit(std::string* error = nullptr);
    bool IsCommitted() const { return committed_; }

    // The compound-file bytes that Commit would write (for tests and in-memory use).
    bool BuildBytes(std::vector<uint8_t>& out, std::string* error = nullptr) const;

private:
    CompoundFile() = default;

    std::filesystem::path path_;
    system::AtomicFile file_;
    bool committed_ = false;
    Guid classId_;
    std::vector<std::unique_ptr<Stream>> streams_;
    std::vector<std::unique_ptr<PropertySet>> propertySets_;
};

// Stream name of a property set's format id ("\x05SummaryInformation", ...); empty for
// other ids.
std::string PropertySetStreamName(const Guid& formatId);

}  // namespace orvel::storage
