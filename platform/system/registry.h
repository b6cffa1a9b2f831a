// The settings store that takes the registry's place: keys in two roots, each key holding
// named values of type DWORD, string or binary. The store lives under
// $XDG_CONFIG_HOME/orvel/registry, one folder per key and one "values" file per folder.
//
// Key and value names compare without regard to ASCII letter case, as the registry's do.
// Every change is a read-modify-write of the key's file under an exclusive lock on the
// store, and the new file replaces the old one by rename, so a reader in another process
// (the main program and Helper share keys) sees either the old or the new set, never a
// torn one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::system {

enum class RegistryRoot { CurrentUser, LocalMachine };

// The registry's own type numbers, so stored files read the same as the values they replace.
enum class RegistryType : uint32_t { String = 1, Binary = 3, Dword = 4 };

struct RegistryValue {
    RegistryType type = RegistryType::Binary;
    std::vector<uint8_t> data;  // DWORD: 4 bytes little-endian; string: the text and its NUL

    bool operator==(const RegistryValue&) const = default;
};

// The folder of the store: $XDG_CONFIG_HOME/orvel/registry (read anew on every call).
std::filesystem::path RegistryFolder();

class RegistryKey {
public:
    // Opens an existing key; nullopt when it does not exist.
    static std::optional<RegistryKey> Open(RegistryRoot root, std::string_view subkey);
    // Opens a key, creating it and its parents when missing; nullopt when that fails.
    static std::optional<RegistryKey> Create(RegistryRoot root, std::string_view subkey);
    // Deletes a key with its values. Like the registry, refuses a key that has subkeys.
    // False when the key does not exist or cannot be deleted.
    static bool DeleteKey(RegistryRoot root, std::string_view subkey);

    std::optional<RegistryValue> Query(std::string_view name) const;
    bool Set(std::string_view name, RegistryType type, std::span<const uint8_t> data);
    bool SetDword(std::string_view name, uint32_t value);
    bool SetString(std::string_view name, std::string_view text);  // stored with its NUL
    bool DeleteValue(std::string_view name);
    std::vector<std::string> ValueNames() const;

    const std::filesystem::path& folder() const { return folder_; }

private:
    explicit RegistryKey(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

// The text form of one key's values file (exposed for tests of damaged files).
struct RegistryEntry {
    std::string name;
    RegistryValue value;
};
std::string SerializeRegistryEntries(const std::vector<RegistryEntry>& entries);
std::vector<RegistryEntry> ParseRegistryEntries(std::string_view text);

}  // namespace orvel::system
