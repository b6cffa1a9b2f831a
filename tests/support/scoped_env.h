// Environment overrides for one test: ScopedEnv sets or unsets variables and puts the old
// values back when it goes.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvel::test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* name, const std::string& value) {
        // Each change first records the value it replaces, so the destructor can put it back.
        Remember(name);
        ::setenv(name, value.c_str(), 1);
    }
    void Unset(const char* name) {
        Remember(name);
        ::unsetenv(name);
    }
    ~ScopedEnv() {
        // Restoring in reverse brings back the oldest saved value last. If X was unset and
        // Set("X","a") then Set("X","b") ran, X is first set back to "a" and then unset.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

private:
    void Remember(const char* name) {
        const char* v = std::getenv(name);
        // nullopt marks a variable that was unset, which is different from one set to an empty
        // string.
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace orvel::test
