/*
 * Keeps the PDF profile in the settings store and its two passwords in a separate private file.
 * LoadSave opens one key, exchanges the three blocks field by field, then exchanges the passwords
 * through a fresh ProfilePasswordStore under that same key name, so the profile and its backup
 * keep separate password entries. The store reads the file only after checking its type, owner and
 * mode, and holds the entries in a map keyed "key\name". passwordError_, set when the store cannot
 * be read, is what CheckPasswordsAvailable later reports.
 */
#include "core/print_pdf_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/log.h"
#include "platform/system/atomic_file.h"
#include "platform/system/known_folders.h"
#include "platform/system/registry.h"

namespace orvel {
namespace {

// Password names, joined to the profile key by EntryName.
constexpr char kOpenPasswordValue[] = "Passwd1";
constexpr char kPermissionsPasswordValue[] = "Passwd2";

// Keeps at most kMaxProfilePasswordLength characters, e.g. a 40-character password keeps its first
// 31.
std::string CutPassword(std::string_view password) {
    return std::string(password.substr(0, kMaxProfilePasswordLength));
}

}  // namespace

// ---- ProfilePasswordStore ----

std::filesystem::path ProfilePasswordStore::DefaultPath() {
    return system::ConfigFolder() / "orvel" / "profile-passwords";
}

// E.g. key "K" and name "Passwd1" give "K\Passwd1"; RemoveKey relies on this prefix.
std::string ProfilePasswordStore::EntryName(std::string_view key, std::string_view name) {
    return std::string(key) + "\\" + std::string(name);
}

bool ProfilePasswordStore::Load() {
    entries_.clear();
    error_.clear();
    // O_NOFOLLOW makes the open fail when the path is a symbolic link, and O_NONBLOCK keeps it
    // from waiting on a FIFO, which the S_ISREG test then refuses.
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file counts as an empty, readable store; the entries were already cleared.
        if (errno == ENOENT)
            return true;
        error_ = "the password file " + path_.string() + " cannot be opened (" +
                 std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    std::string text;
    bool ok = ::fstat(fd, &st) == 0;
    // fstat checks the descriptor that is actually read, so the checks cover that very file.
    if (ok && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
        error_ = "the password file " + path_.string() + " does not belong to this user";
        ok = false;
    } else if (ok && (st.st_mode & 077) != 0) {
        error_ = "the password file " + path_.string() +
                 " can be read or changed by other users (its mode must be 0600)";
        ok = false;
    }
    if (ok) {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                text.append(buffer, static_cast<size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                error_ = "the password file " + path_.string() + " cannot be read (" +
                         std::strerror(errno) + ")";
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    if (!ok)
        return false;
    // Only string entries are kept, each cut at its first NUL, which strips the terminator that
    // Save appends; a repeated name keeps its last value.
    for (const system::RegistryEntry& e : system::ParseRegistryEntries(text)) {
        if (e.value.type != system::RegistryType::String)
            continue;
        std::string value(e.value.data.begin(), e.value.data.end());
        entries_[e.name] = value.substr(0, value.find('\0'));
    }
    return true;
}

bool ProfilePasswordStore::Save() {
    std::vector<system::RegistryEntry> list;
    for (const auto& [name, password] : entries_) {
        system::RegistryEntry e;
        e.name = name;
        e.value.type = system::RegistryType::String;
        e.value.data.assign(password.begin(), password.end());
        e.value.data.push_back(0);
        list.push_back(std::move(e));
    }
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    system::AtomicFile file;
    // Stops at the first failing step, and error() then holds the AtomicFile's error text.
    if (!file.Create(path_, system::AtomicFile::Mode::kPrivate) ||
        !file.Write(system::SerializeRegistryEntries(list)) || !file.Commit()) {
        error_ = "the password file " + path_.string() + " cannot be written (" +
                 std::strerror(file.error()) + ")";
        return false;
    }
    return true;
}

std::optional<std::string> ProfilePasswordStore::Get(std::string_view key,
                                                     std::string_view name) const {
    auto it = entries_.find(EntryName(key, name));
    if (it == entries_.end())
        return std::nullopt;
    return it->second;
}

void ProfilePasswordStore::Set(std::string_view key, std::string_view name,
                               std::string_view password) {
    // An empty password erases its entry.
    if (password.empty())
        entries_.erase(EntryName(key, name));
    else
        entries_[EntryName(key, name)] = std::string(password);
}

void ProfilePasswordStore::RemoveKey(std::string_view key) {
    // The trailing backslash keeps key "K" from matching the entries of "K2".
    std::string prefix = std::string(key) + "\\";
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->first.starts_with(prefix))
            it = entries_.erase(it);
        else
            ++it;
    }
}

// ---- PrintPdfSettings ----

void PrintPdfSettings::ExchangeBlocks(CRegistryHelper& key) {
    // Each Exchange reads or writes according to the save flag given when the key was opened, and
    // the value names are shared with every other reader of the profile.
    key.ExchangeString("[0] Title", description.title);
    key.ExchangeString("[0] Author", description.author);
    key.ExchangeString("[0] Subject", description.subject);
    key.ExchangeString("[0] Keywords", description.keywords);

    key.ExchangeBool("Commenting", security.commenting);
    key.ExchangeBool("ContentCopyingOrExtraction", security.contentCopying);
    key.ExchangeBool("DocumentAssembly", security.documentAssembly);
    key.ExchangeBool("ModifyDoc", security.modify);
    key.ExchangeBool("Printing", security.printing);
    key.ExchangeBool("ReqPasswd1", security.requireOpenPassword);
    key.ExchangeBool("ReqPasswd2", security.requirePermissionsPassword);
    key.ExchangeBool("FormFieldFillInOrSigning", security.formFill);
    key.ExchangeInt("EncryptLevel", security.encryptLevel);

    key.ExchangeInt("[0] Document Compression", advanced.documentCompression);
    key.ExchangeInt("[0] Images Compression", advanced.imagesCompression);
    key.ExchangeInt("[0] JPEG Quality", advanced.jpegQuality);
    key.ExchangeInt("[0] PDF Version", advanced.pdfVersion);
    key.ExchangeInt("[0] Page Layout", advanced.pageLayout);
    key.ExchangeInt("[0] Page Mode", advanced.pageMode);
    key.ExchangeBool("[0] Alternate EMF Rendering", advanced.alternateEmfRendering);
}

void PrintPdfSettings::ExchangePasswords(bool save, std::string_view key) {
    // Cut first, so both the saved and the in-memory passwords stay within the limit.
    security.openPassword = CutPassword(security.openPassword);
    security.permissionsPassword = CutPassword(security.permissionsPassword);
    ProfilePasswordStore store;
    // Loaded for a save as well: Save rewrites the whole file, so the entries of other keys must
    // be read first.
    bool readable = store.Load();
    if (!save) {
        // A successful load clears the error left by an earlier one.
        passwordError_ = readable ? std::string() : store.error();
        if (!readable) {
            LogMessage("PDF profile passwords not read: %s", store.error().c_str());
            return;
        }
        if (auto p = store.Get(key, kOpenPasswordValue))
            security.openPassword = CutPassword(*p);
        if (auto p = store.Get(key, kPermissionsPasswordValue))
            security.permissionsPassword = CutPassword(*p);
        return;
    }
    if (!readable) {
        // Not replaced: the passwords it holds would be lost without the user knowing.
        passwordError_ = store.error();
        LogMessage("PDF profile passwords not saved: %s", store.error().c_str());
        return;
    }
    store.Set(key, kOpenPasswordValue, security.openPassword);
    store.Set(key, kPermissionsPasswordValue, security.permissionsPassword);
    // A failed save is only logged, and passwordError_ stays as it was.
    if (!store.Save())
        LogMessage("PDF profile passwords not saved: %s", store.error().c_str());
}

bool PrintPdfSettings::LoadSave(bool save, bool restoreKey) {
    // The same name serves as the settings key and as the prefix of the password entries.
    const char* keyName = restoreKey ? kRestoreKey : kPdfProfilesKey;
    CRegistryHelper key(keyName, save);
    // Returns before any field or password is touched.
    if (!key.IsOpen())
        return false;
    ExchangeBlocks(key);
    ExchangePasswords(save, keyName);
    return true;
}

void PrintPdfSettings::BackupOrRestore(bool backup) {
    if (backup) {
        if (LoadSave(false, false))
            LoadSave(true, true);
        return;
    }
    // No backup key: nothing is restored or deleted.
    if (!LoadSave(false, true))
        return;
    // The passwords loaded from the backup's entries are written under the profile key here.
    LoadSave(true, false);
    system::RegistryKey::DeleteKey(system::RegistryRoot::CurrentUser, kRestoreKey);
    ProfilePasswordStore store;
    // When the store cannot be read, the backup's password entries stay in the file.
    if (store.Load()) {
        store.RemoveKey(kRestoreKey);
        store.Save();
    }
}

bool PrintPdfSettings::NeedsPassword() const {
    return security.requireOpenPassword || security.requirePermissionsPassword;
}

void PrintPdfSettings::CheckPasswordsAvailable() const {
    // Only a required password that is empty counts, e.g. an open password required but "" throws,
    // while a profile that requires none returns even after a failed store load.
    bool missing = (security.requireOpenPassword && security.openPassword.empty()) ||
                   (security.requirePermissionsPassword && security.permissionsPassword.empty());
    if (!missing)
        return;
    // A non-empty passwordError_ means the store was unreadable, so the message says how to repair
    // the file rather than asking for a password.
    if (!passwordError_.empty())
        throw ProfilePasswordError("The PDF profile asks for a password, but " + passwordError_ +
                                   ". No PDF was written. Make the file private to you "
                                   "(chmod 600, owned by you) and print again.");
    throw ProfilePasswordError(
        "The PDF profile asks for a password, but none is set. No PDF was written. Enter the "
        "password in the PDF profile and print again.");
}

// ---- CPrintPdfSettingsSheet ----

void CPrintPdfSettingsSheet::ExchangeSettings(PrintPdfSettings& settings, bool fromPages) {
    // The blocks move in the order of kPageTitles.
    description_.Exchange(settings.description, fromPages);
    security_.Exchange(settings.security, fromPages);
    advanced_.Exchange(settings.advanced, fromPages);
}

}  // namespace orvel
