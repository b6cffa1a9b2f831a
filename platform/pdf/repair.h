// Repairs of damaged files that qpdf does not make by itself: a file whose cross-reference
// data is lost gets a copy that makes qpdf rebuild it from the objects, or a copy with a
// table of our own made from a scan of the file; a page tree with loops or absurd depth is
// flattened into one list of pages, and one that lost all its pages gets empty ones.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

class QPDF;

namespace orvel::pdf {

// Most the objects of a damaged file's object streams are unpacked to during a repair.
inline constexpr std::size_t kMaxRepairStreamBytes = 64u << 20;

// What the objects unpacked from the object streams of a damaged file of this size may take
// (at most kMaxRepairStreamBytes).
std::size_t RepairUnpackBudget(std::size_t file_size);

// The bytes of a damaged file with what qpdf needs to rebuild its cross-reference table by
// scanning: the objects of its object streams written out as plain objects, a trailer
// naming the catalog, and enough padding that the old, broken "startxref" is not found.
// Null when no catalog can be found.
std::optional<std::string> MakeRepairCopy(const std::string& bytes);

// The bytes of a damaged file followed by a cross-reference table of our own, made from a
// scan of the file for the repairs MakeRepairCopy leaves to qpdf, which finds an object only
// where its "N G obj" starts a line and gives up on a number it cannot hold. The table holds
// every header wherever it stands, the last of each number winning as in an update, and the
// objects of the object streams written out as plain objects, each ranked where its stream
// stands; the trailer names the catalog (the last trailer's /Root when that object is
// found, else the last object of /Type /Catalog) with that trailer's /Info, /Encrypt and
// /ID. qpdf then reads every object where the table says. Null when no catalog is found.
std::optional<std::string> MakeRebuiltCopy(const std::string& bytes);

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

// Makes every object of /Type /Page, in the order of their object numbers, a page of the
// catalog's page tree (a new tree when the catalog has none), each keeping what it
// inherited from its old parents. For a file whose page tree is lost or leads nowhere while
// its pages are still in the file. False when there is no such object.
bool CollectPageObjects(QPDF& qpdf);

// Gives a page tree that leads to no page, in a file without any object of /Type /Page, as
// many empty pages as the tree's /Count says, but no more than the file has objects: other
// readers show such a file as that many blank pages rather than refuse it. False when the
// catalog's /Pages is no dictionary or its /Count is below 1.
bool AddStandInPages(QPDF& qpdf);

}  // namespace orvel::pdf
