// Repairs of damaged files that qpdf does not make by itself: a file whose cross-reference
// data is lost gets a copy that makes qpdf rebuild it from the objects, and a page tree with
// loops or absurd depth is flattened into one list of pages.
#pragma once

#include <optional>
#include <string>

class QPDF;

namespace orvel::pdf {

// Most the objects of a damaged file's object streams are unpacked to during a repair.
inline constexpr std::size_t kMaxRepairStreamBytes = 64u << 20;

// The bytes of a damaged file with what qpdf needs to rebuild its cross-reference table by
// scanning: the objects of its object streams written out as plain objects, a trailer
// naming the catalog, and enough padding that the old, broken "startxref" is not found.
// Null when no catalog can be found.
std::optional<std::string> MakeRepairCopy(const std::string& bytes);

// A copy of an encrypted file whose strings and streams no crypt filter protects (/StmF and
// /StrF /Identity: only attachments are encrypted, or nothing) with its /Encrypt entries
// renamed, so that it opens without a password as other readers open it. Null for any other
// file, and when the file does not allow its text to be copied.
std::optional<std::string> MakeCopyWithoutIdentityEncryption(const std::string& bytes);

// Collects the pages of the catalog's page tree once each, in order, skipping any node
// met before (loops) and nodes that are not dictionaries, and makes them the direct kids
// of the tree's root, each carrying the attributes it inherited. A tree that leads to no
// page takes every object that says /Type /Page instead. False when the tree has no root
// dictionary or no page is found.
bool FlattenPageTree(QPDF& qpdf);

}  // namespace orvel::pdf
