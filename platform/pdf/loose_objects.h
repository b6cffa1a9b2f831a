// Reading the objects of a file's object streams one by one.
//
// qpdf parses every object of an object stream the first time any of them is used, and
// keeps them all until the document closes. A file that packs its pages, annotations and
// outline into object streams thus holds most of its objects from the first look at the
// page tree. The helpers here copy the objects out of their streams into a tail placed
// after the file's bytes, with a cross-reference table that finds every object, so that a
// second qpdf reading the file and the tail parses an object only when it is used.
//
// The tail names each object by the number it has; the objects at their places in the
// file (streams among them) keep their offsets. Only a sound, unencrypted file is
// copied: encrypted objects of a stream are decrypted with the stream, and a repaired
// cross-reference table could find objects the copy misses.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qpdf/Types.h>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDFObjectHandle.hh>

class QPDF;

namespace orvel::pdf {

// Where an object of the file, or of the tail after it, starts.
struct ObjectPlace {
    int number = 0;
    int generation = 0;
    qpdf_offset_t offset = 0;
};

struct LooseObjects {
    // The objects of the object streams, each as "n 0 obj ... endobj", a cross-reference
    // table for every object of the file and a trailer with the file's entries (/Root,
    // /Info, /ID and the like).
    std::string tail;
    // Every object in use, in the order of their numbers.
    std::vector<ObjectPlace> places;
};

// The tail for a file of `file_size` bytes that `q` opened without a warning. std::nullopt
// when the file has no object stream, is encrypted, or a stream or its index does not read
// cleanly: the file is then read as it is. Reads the object streams through `q`, and no
// other object.
// The objects copied out of a file's object streams take at most `max_bytes`; a real
// document's take a few MB (20,000 objects in 2.5 MB), and a file whose streams decode to
// more (one that inflates without end among them) is read as stored. A stream is decoded
// only up to what the copy may still take.
constexpr std::size_t kMaxCopiedBytes = std::size_t{256} << 20;
std::optional<LooseObjects> LooseObjectsTail(QPDF& q, qpdf_offset_t file_size,
                                             std::size_t max_bytes = kMaxCopiedBytes);

// The object at `place` in `input` parsed anew, as a direct object whose references name
// objects of `q`; std::nullopt when the bytes there are not that object whole (a stream's
// dictionary among them). Throws what qpdf's parser throws on bad syntax.
std::optional<QPDFObjectHandle> ParseObjectAt(QPDF& q, const std::shared_ptr<InputSource>& input,
                                              const ObjectPlace& place);

// The file's bytes (`head`, whose size is `head_size`) followed by `tail`, as qpdf reads an
// input. `tail` must outlive the source.
std::shared_ptr<InputSource> JoinInputs(std::shared_ptr<InputSource> head, qpdf_offset_t head_size,
                                        const std::string& tail, std::string name);

}  // namespace orvel::pdf
