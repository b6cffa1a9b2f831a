// A stand-in for the desktop in the user-interface tests: an xdg-open on PATH that writes
// its arguments, one per line, to a log; no session bus, so showing a file in its folder
// falls back to xdg-open.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"

namespace orvel::test {

class StubbedDesktop {
public:
    StubbedDesktop() {
        test::WriteFileBytes(dir_ / "xdg-open",
                             "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                                 (dir_ / "calls.log").string() + "\"\n");
        std::filesystem::permissions(dir_ / "xdg-open", std::filesystem::perms::owner_all);
        env_.Set("PATH", dir_.path().string() + ":" + std::getenv("PATH"));
        env_.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string());
    }
    // The arguments of the calls so far, waiting up to 5 s for `count` of them.
    std::vector<std::string> Calls(size_t count) const {
        std::vector<std::string> lines;
        for (int i = 0; i < 500; ++i) {
            lines.clear();
            if (std::filesystem::exists(dir_ / "calls.log")) {
                const std::string text = test::ReadFileBytes(dir_ / "calls.log");
                size_t start = 0;
                for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
                    lines.push_back(text.substr(start, nl - start));
            }
            if (lines.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lines;
    }

private:
    test::TempDir dir_;
    test::ScopedEnv env_;
};

}  // namespace orvel::test
