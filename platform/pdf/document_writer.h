// Saving a document: a full save (every object reachable from the catalog
// written again, unused ones dropped), optionally encrypted with the
// Standard security handler, with the document information set first.
//
//   SaveOptions options;
//   options.security = StandardSecurity{SecurityLevel::kAes128, "user", "owner",
//                                       kPermitPrint | kPermitCopy};
//   SetInfoText(*doc, "Title", "Report");
//   SaveDocument(*doc, "/home/me/report.pdf", options);
//
// The file is written to a temporary file in the target's folder and renamed
// over the target only when it is complete: a failed save leaves the target
// as it was (or absent) and no temporary file behind. Saving over the file
// the document was opened from is allowed; the document stays usable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pdf/document.h"

namespace orvel::pdf {

// Permission bits of the Standard security handler (the /P entry).
inline constexpr std::uint32_t kPermitPrint = 0x804;  // print, also in high quality
inline constexpr std::uint32_t kPermitPrintLowQuality = 0x4;
inline constexpr std::uint32_t kPermitModify = 0x8;
inline constexpr std::uint32_t kPermitCopy = 0x10;
inline constexpr std::uint32_t kPermitAnnotate = 0x20;
inline constexpr std::uint32_t kPermitFillForms = 0x100;
inline constexpr std::uint32_t kPermitAccessibility = 0x200;
inline constexpr std::uint32_t kPermitAssemble = 0x400;
// Every permission: what a document without owner password grants anyway.
inline constexpr std::uint32_t kPermitAll = kPermitPrint | kPermitModify | kPermitCopy |
                                            kPermitAnnotate | kPermitFillForms |
                                            kPermitAccessibility | kPermitAssemble;

enum class SecurityLevel {
    kRc4_40,   // revision 2, 40-bit RC4 (only print, modify, copy and annotate exist)
    kRc4_128,  // revision 3, 128-bit RC4
    kAes128,   // revision 4, 128-bit AES
};

struct StandardSecurity {
    SecurityLevel level = SecurityLevel::kAes128;
    // Passwords as bytes (Latin-1 / PDFDocEncoding, as revisions 2-4 use
    // them; UTF-8 text is converted where it fits). An empty user password
    // opens the document without asking; an empty owner password makes the
    // user password the owner password, so the permissions then bind only
    // readers that honour them without the owner's rights.
    std::string user_password;
    std::string owner_password;
    std::uint32_t permissions = kPermitAll;  // kPermit* bits; others are ignored
    bool encrypt_metadata = true;
};

struct SaveOptions {
    // Encryption; none when empty. A document opened encrypted is saved
    // without its old encryption unless this is set.
    std::optional<StandardSecurity> security;
    // Content and other streams compressed with Flate where they are not
    // compressed yet.
    bool compress_streams = true;
    // The same /ID and no time-dependent values for the same document, for
    // tests and reproducible output.
    bool deterministic_id = false;
};

// Saves fully to `path`. Throws Error: kFileOpen when the target's folder
// cannot take the file (the text names the path and the system's reason),
// kGeneral when writing fails; kNoDocument for a locked document or one
// without pages.
void SaveDocument(Document& doc, const std::filesystem::path& path,
                  const SaveOptions& options = {});

// ---- Document information ---------------------------------------------------

// Sets /Info /key to the string of exactly these bytes (creating /Info when
// needed); an empty optional removes the key.
void SetInfoBytes(Document& doc, std::string_view key, const std::optional<std::string>& bytes);
// Sets /Info /key to UTF-8 text: PDFDocEncoding where it fits, else UTF-16BE
// with the FE FF mark.
void SetInfoText(Document& doc, std::string_view key, std::string_view utf8);

}  // namespace orvel::pdf
