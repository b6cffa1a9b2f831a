// Byte-level readers of damaged files, shared by the repairs of repair.h: they look at the
// file's text itself, since its cross-reference data cannot be trusted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::pdf::scan {

// Object numbers above this are no object of a real file (the largest any reader has to
// accept); a header with one is damage.
inline constexpr long long kMaxObjectNumber = 8'388'607;
// The largest generation number a cross-reference entry can hold.
inline constexpr long long kMaxGeneration = 65'535;

bool IsSpace(char c);
bool IsDigit(char c);

// "N G obj": where it begins in the file, and its object and generation numbers.
struct ObjectHeader {
    std::size_t offset = 0;
    int number = 0;
    int generation = 0;
};

// Every "N G obj" header of `bytes` in file order, wherever it stands: at the start of a
// line, after other text on its line, or right after binary bytes. Numbers out of range
// (0, above kMaxObjectNumber, generations above kMaxGeneration) are left out.
std::vector<ObjectHeader> FindObjectHeaders(std::string_view bytes);

// The start of "N G obj" that opens the object holding `at`, within the last few
// kilobytes; npos when there is none. `ref` receives "N G R".
std::size_t ObjectHeaderBefore(std::string_view bytes, std::size_t at, std::string* ref);

// "N G R" of the last object whose dictionary says /Type /Catalog. A plain scan, linear in
// the file size.
std::optional<std::string> FindCatalogReference(std::string_view bytes);

// The integer value of a direct "/Key N" entry in a dictionary's text.
std::optional<long long> DirectInteger(std::string_view dict, std::string_view key);

// The object "N G R" of a "/Key N G R" entry in a dictionary's text.
std::optional<std::pair<int, int>> IndirectReference(std::string_view dict, std::string_view key);

// An object packed in an object stream, as the stream's data holds it.
struct PackedObject {
    long long number = 0;           // as the stream says: may be out of range
    std::size_t stream_offset = 0;  // where its object stream begins in the file
    std::string text;
};

// The objects of every object stream whose data can be read, in file order. What can be
// read of a damaged stream is taken: the Flate data up to where it breaks off, the header
// pairs up to the first that is not one, each object that lies within the data. The text
// is held to about `budget` bytes, and a stream repeated byte for byte is unpacked once:
// damaged files repeat their object streams, and zlib packs a megabyte of blanks into a
// kilobyte.
std::vector<PackedObject> UnpackObjectStreams(std::string_view bytes, std::size_t budget);

// The text of an object as a plain object of the file: "\nN 0 obj\n" TEXT "\nendobj\n".
std::string PlainObjectText(const PackedObject& object);

}  // namespace orvel::pdf::scan
