// Statistics compared between runs that must count the same.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace orvel::test {

// The counters with the table recognizer's run-time buckets ("table grid: run up to
// 100 ms", "... run above 200 ms", ...) summed into one count of runs: which bucket a run
// falls in follows the machine's load (a sanitizer build under load crosses 100 ms), not
// what was converted or on how many threads.
inline std::map<std::string, int, std::less<>> WithoutRunTimes(
    const std::map<std::string, int, std::less<>>& counters) {
    std::map<std::string, int, std::less<>> kept;
    int runs = 0;
    for (const auto& [key, value] : counters) {
        if (key.starts_with("table grid: run up to ") || key.starts_with("table grid: run above "))
            runs += value;
        else
            kept.emplace(key, value);
    }
    kept.emplace("(table grid runs timed)", runs);
    return kept;
}

}  // namespace orvel::test
