// One settings key opened for reading or created for writing, with exchange operations that
// move a member to the key (writing) or the key's value into the member (reading).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/system/registry.h"

namespace orvel {

// The main program's own key under the current user.
inline constexpr char kProgramKey[] = "Software\\Orvel Soft\\Orvel PDF Creator Pro";

class CRegistryHelper {
public:
    CRegistryHelper(std::string_view subkey, system::RegistryRoot root, bool write);
    CRegistryHelper(std::string_view subkey, bool write)
        : CRegistryHelper(subkey, system::RegistryRoot::CurrentUser, write) {}
    virtual ~CRegistryHelper() = default;

    bool IsOpen() const { return key_.has_value(); }
    bool IsWriting() const { return write_; }

    // Writing stores a DWORD. Reading accepts a DWORD, or a string holding an unsigned
    // decimal number; anything else (or a missing value) fails and leaves the member as it was.
    bool ExchangeDword(std::string_view name, uint32_t& value);
    bool ExchangeInt(std::string_view name, int32_t& value);
    bool ExchangeBool(std::string_view name, bool& value);  // non-zero reads as true
    // Writing stores a string with its NUL. Reading needs a string value; the member takes
    // the text up to the first NUL (an empty value gives the empty text).
    bool ExchangeString(std::string_view name, std::string& value);
    // Writing stores exactly bytes.size() bytes; reading succeeds only for a binary value of
    // exactly that size.
    bool ExchangeBinary(std::string_view name, std::span<uint8_t> bytes);

private:
    bool write_;
    std::optional<system::RegistryKey> key_;
};

}  // namespace orvel
