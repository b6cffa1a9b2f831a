// The printer's PDF profile: document information, security, compression, PDF version,
// page layout and page mode of the PDF files the virtual printer makes. The main program
// and Helper read and write the same profile through this class.
//
// Where it lives: the settings store (CRegistryHelper) under the current user, key
// kPdfProfilesKey, with a backup copy under kRestoreKey. The two passwords are not kept in
// the settings store: they live in ProfilePasswordStore, a file of the user's own with mode
// 0600 whose owner and mode are checked before it is read.
//
//   PrintPdfSettings s;
//   s.LoadSave(false, false);              // read the profile (defaults where values miss)
//   s.security.printing = false;
//   s.LoadSave(true, false);               // write it back
//   s.CheckPasswordsAvailable();           // before producing a PDF: throws when the
//                                          // profile asks for a password it cannot read
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/registry_helper.h"

namespace orvel {

inline constexpr char kPdfProfilesKey[] =
    "Software\\Orvel Soft\\OrvelSoft PDF Printer\\PDF Profiles";
inline constexpr char kRestoreKey[] = "Software\\Orvel Soft\\OrvelSoft PDF Printer\\Restore";
// Longest password the profile keeps; longer ones are cut.
inline constexpr size_t kMaxProfilePasswordLength = 31;

// Encryption levels ("EncryptLevel").
enum PdfEncryptLevel : int32_t {
    kEncryptNone = 0,
    kEncryptRc4Low = 1,   // 40-bit RC4
    kEncryptRc4High = 2,  // 128-bit RC4
    kEncryptAesHigh = 3,  // 128-bit AES
};

struct PdfDescriptionBlock {
    std::string author, keywords, subject, title;
    bool operator==(const PdfDescriptionBlock&) const = default;
};

// Permissions: true = the action is allowed in the PDF.
struct PdfSecurityBlock {
    bool commenting = true;
    bool contentCopying = true;
    bool documentAssembly = true;
    bool modify = true;
    bool printing = true;
    bool requireOpenPassword = false;
    bool requirePermissionsPassword = false;
    bool formFill = true;
    std::string openPassword;
    std::string permissionsPassword;
    int32_t encryptLevel = kEncryptNone;
    bool operator==(const PdfSecurityBlock&) const = default;
};

// List values are positions in the lists of the profile pages.
struct PdfAdvancedBlock {
    bool alternateEmfRendering = false;
    int32_t documentCompression = 1;  // 0 None, 1 Flate
    int32_t imagesCompression = 0;    // 0 Flate, 1 JPEG, 2 CCITT3, 3 CCITT32d, 4 CCITT4
    int32_t jpegQuality = 80;         // 0..100
    int32_t pageLayout = 1;  // 0 Single Page, 1 Continuous, 2 Facing, 3 Continuous - Facing
    int32_t pageMode = 0;    // 0 Normal, 1 Outlines, 2 Thumbnails, 3 Full Screen
    int32_t pdfVersion = 0;  // 0 PDF 1.3, 1 PDF 1.4
    bool operator==(const PdfAdvancedBlock&) const = default;
};

// Thrown when a PDF must be protected with a password that cannot be read.
class ProfilePasswordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The profile passwords: "$XDG_CONFIG_HOME/orvel/profile-passwords", one entry per profile
// key and password name. The file is written in one step with mode 0600; before it is read,
// it must be a regular file owned by this user with no access for others, else it is
// refused (Load fails and says why) and nothing in it is used.
class ProfilePasswordStore {
public:
    static std::filesystem::path DefaultPath();
    ProfilePasswordStore() : path_(DefaultPath()) {}
    explicit ProfilePasswordStore(std::filesystem::path path) : path_(std::move(path)) {}

    // Reads the store. A missing file is an empty, readable store. False (with error()) when
    // the file is unsafe or cannot be read.
    bool Load();
    // Writes the entries in one step with mode 0600. False (with error()) on failure.
    bool Save();

    std::optional<std::string> Get(std::string_view key, std::string_view name) const;
    void Set(std::string_view key, std::string_view name, std::string_view password);  // "" removes
    void RemoveKey(std::string_view key);

    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }

private:
    static std::string EntryName(std::string_view key, std::string_view name);
    std::filesystem::path path_;
    std::map<std::string, std::string> entries_;
    std::string error_;
};

class PrintPdfSettings {
public:
    PrintPdfSettings() = default;
    virtual ~PrintPdfSettings() = default;

    PdfDescriptionBlock description;
    PdfSecurityBlock security;
    PdfAdvancedBlock advanced;

    // Reads (save false) or writes the profile under kPdfProfilesKey, or kRestoreKey when
    // restoreKey is true. Values that are missing or unreadable leave their fields as they
    // were. False only when the key cannot be opened or created. Passwords go to and come
    // from ProfilePasswordStore; when the store cannot be read (or is unsafe), passwords are
    // neither read nor written and passwordError() says why.
    bool LoadSave(bool save, bool restoreKey);
    // backup true: loads the profile and, when its key exists, saves it as the backup.
    // backup false: loads the backup and, when it exists, saves it as the profile and
    // deletes the backup. The loaded values stay in the object either way.
    void BackupOrRestore(bool backup);

    // True when the PDF needs an open or a permissions password.
    bool NeedsPassword() const;
    // Why the last load could not read the passwords (empty when it could).
    const std::string& passwordError() const { return passwordError_; }
    // Throws ProfilePasswordError with a message for the user when the profile asks for a
    // password that it does not have (not set, or the store could not be read). Every
    // step that produces a PDF under this profile calls it first.
    void CheckPasswordsAvailable() const;

    bool operator==(const PrintPdfSettings& o) const {
        return description == o.description && security == o.security && advanced == o.advanced;
    }

private:
    void ExchangeBlocks(CRegistryHelper& key);
    void ExchangePasswords(bool save, std::string_view key);
    std::string passwordError_;
};

// The pages of the profile sheet. The UI implements them; each moves its block to its
// controls (fromPage false) or back from them (fromPage true).
class PdfDescriptionPage {
public:
    virtual ~PdfDescriptionPage() = default;
    virtual void Exchange(PdfDescriptionBlock& block, bool fromPage) = 0;
};
class PdfSecurityPage {
public:
    virtual ~PdfSecurityPage() = default;
    virtual void Exchange(PdfSecurityBlock& block, bool fromPage) = 0;
};
class PdfAdvancedPage {
public:
    virtual ~PdfAdvancedPage() = default;
    virtual void Exchange(PdfAdvancedBlock& block, bool fromPage) = 0;
};

// The profile sheet: three pages in this order, "Description", "Security", "Advanced".
// The sheet does not own its pages.
class CPrintPdfSettingsSheet {
public:
    static constexpr const char* kPageTitles[3] = {"Description", "Security", "Advanced"};

    CPrintPdfSettingsSheet(PdfDescriptionPage& description, PdfSecurityPage& security,
                           PdfAdvancedPage& advanced)
        : description_(description), security_(security), advanced_(advanced) {}

    // Moves each block to its page (fromPages false) or back from it (true).
    void ExchangeSettings(PrintPdfSettings& settings, bool fromPages);

private:
    PdfDescriptionPage& description_;
    PdfSecurityPage& security_;
    PdfAdvancedPage& advanced_;
};

}  // namespace orvel
