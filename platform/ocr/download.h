// Fetching one file over HTTPS with libcurl: progress, stop, and resumption after a
// dropped connection. Plain HTTP is accepted only from the loopback interface (the tests'
// servers); redirects may only lead to HTTPS.
//
//   DownloadObserver observer;  // progress and stop
//   DownloadToFile("https://example.org/eng.traineddata", staging / "eng.part", observer);
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvel::ocr {

// A download that could not be finished; what() says why in the user's words.
class DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user (or the host) stopped the download.
class DownloadStopped : public std::runtime_error {
public:
    DownloadStopped() : std::runtime_error("Stop") {}
};

class DownloadObserver {
public:
    virtual ~DownloadObserver() = default;
    // Bytes received of the whole file; `percent` is 0 while the server gives no length.
    virtual void OnProgress(std::uint64_t received, int percent) {}
    // Polled while the download runs; true ends it with DownloadStopped.
    virtual bool StopRequested() { return false; }
};

// Named limits of one download.
struct DownloadLimits {
    // Longer than any language data file; a larger answer is refused, not written out.
    std::uint64_t max_bytes = 512ull << 20;
    long connect_timeout_seconds = 15;
    // A connection that delivers nothing for this long counts as dropped.
    long stall_seconds = 30;
    // Connections opened for one file, resumptions included.
    int max_attempts = 20;
};

// Writes the file at `url` to `target` (created or truncated). A connection that drops
// after new bytes arrived is opened again and continues from the byte reached (a server
// that ignores the range starts the file over); one that drops without new bytes ends the
// download. Throws DownloadError or DownloadStopped; `target` may then hold a part of
// the file, which the caller removes.
void DownloadToFile(std::string_view url, const std::filesystem::path& target,
                    DownloadObserver& observer, const DownloadLimits& limits = {});

// Whether `url` may be fetched: https, or http to a loopback address.
bool IsAllowedDownloadUrl(std::string_view url);

// The SHA-256 of a file as 64 lower-case hexadecimal digits; throws DownloadError when the
// file cannot be read.
std::string Sha256OfFile(const std::filesystem::path& path);

}  // namespace orvel::ocr
