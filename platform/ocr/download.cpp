/*
 * Downloads a file over HTTP with libcurl opened at run time, and computes a file's SHA-256 in
 * hex. Curl::Get loads and binds the library once and is used by every entry point.
 * IsAllowedDownloadUrl accepts https, or http only to a loopback host. DownloadToFile calls
 * easy_perform in a loop, and each call is one attempt that resumes from the bytes already
 * written. The callbacks share one Transfer: OnData writes, after CheckAnswer has examined the
 * status, and OnTick lets the observer stop the transfer. The flags they set decide which error is
 * thrown after each attempt.
 */
#include "platform/ocr/download.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <nettle/sha2.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace orvel::ocr {
namespace {

// libcurl, loaded the first time a download needs it. The programs that can download
// language data convert documents far more often, and linking libcurl would load it and
// the libraries it needs (TLS, Kerberos, LDAP, SSH ...) at the start of every run.
class Curl {
public:
    // The loaded library with its global state set up; throws DownloadError when it
    // cannot be loaded.
    static const Curl& Get() {
        // A function-local static is built once, even with concurrent callers. A failed load is
        // kept in error_, so every later call throws the same error without trying again.
        static const Curl curl;
        if (!curl.error_.empty())
            throw DownloadError("HTTP connection failed: " + curl.error_);
        return curl;
    }

    // Each pointer is bound by name in the constructor and is left null when the symbol is
    // missing, in which case error_ is set and Get never returns the object.
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_free) free = nullptr;

private:
    Curl() {
        // Held to the end of the process: libcurl's global state must not be unloaded.
        void* library = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        // The text from dlerror is added when there is one.
        if (!library) {
            const char* why = ::dlerror();
            error_ =
                std::string(kLibrary) + " cannot be loaded" + (why ? std::string(": ") + why : "");
            return;
        }
        // Casts the dlsym result to the member's own pointer type. Only the first missing name is
        // recorded, although every bind still runs.
        auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                ::dlsym(library, name));
            if (!function && error_.empty())
                error_ = std::string(kLibrary) + " has no " + name;
        };
        decltype(&::curl_global_init) global_init = nullptr;
        bind(global_init, "curl_global_init");
        bind(easy_init, "curl_easy_init");
        bind(easy_cleanup, "curl_easy_cleanup");
        bind(easy_setopt, "curl_easy_setopt");
        bind(easy_getinfo, "curl_easy_getinfo");
        bind(easy_perform, "curl_easy_perform");
        bind(easy_strerror, "curl_easy_strerror");
        bind(url, "curl_url");
        bind(url_cleanup, "curl_url_cleanup");
        bind(url_set, "curl_url_set");
        bind(url_get, "curl_url_get");
        bind(free, "curl_free");
        // The library's global setup runs only when every function was found, and its failure also
        // ends in error_.
        if (error_.empty() && global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            error_ = "libcurl could not be set up";
    }

    // The run-time name of the library the headers describe.
    static constexpr char kLibrary[] = "libcurl.so.4";
    std::string error_;
};

struct CurlDeleter {
    // The handle exists only if Get succeeded earlier, so this Get returns the same loaded
    // library.
    void operator()(CURL* curl) const { Curl::Get().easy_cleanup(curl); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { Curl::Get().url_cleanup(url); }
};
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The state of one download across its attempts.
struct Transfer {
    // The observer and file are not owned; both outlive the transfer in DownloadToFile.
    DownloadObserver* observer = nullptr;
    std::FILE* file = nullptr;
    CURL* curl = nullptr;
    std::uint64_t received = 0;       // bytes in the file
    std::uint64_t attempt_start = 0;  // bytes in the file when this attempt began
    std::uint64_t total = 0;          // the whole file's length, 0 while unknown
    // The limit on the whole file across attempts, compared with received in OnData.
    std::uint64_t max_bytes = 0;
    bool checked_answer = false;  // this attempt's status has been looked at
    // This flag and the two after it are set by the callbacks and read after easy_perform to pick
    // the error thrown.
    bool write_failed = false;
    bool too_large = false;
    bool stopped = false;
};

int Percent(std::uint64_t received, std::uint64_t total) {
    // Returns 0 while the total is unknown. For example, 50 of 200 gives 25.
    return total == 0 ? 0 : int(received * 100 / total);
}

// Called once per attempt before its first bytes are written: a server that answers a
// range request with the whole file starts the file over.
bool CheckAnswer(Transfer& t) {
    t.checked_answer = true;
    const Curl& curl = Curl::Get();
    long code = 0;
    curl.easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    curl_off_t length = -1;
    curl.easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // A 200 answer to a request that resumed partway means the whole file is coming again, so the
    // file is emptied first.
    if (t.attempt_start > 0 && code == 200) {
        if (std::fseek(t.file, 0, SEEK_SET) != 0 || ::ftruncate(fileno(t.file), 0) != 0)
            return false;
        t.received = 0;
        t.attempt_start = 0;
    }
    // The reported length covers only this response's body. Resuming at 1000 with 500 more bytes
    // gives a total of 1500.
    if (length >= 0)
        t.total = t.attempt_start + std::uint64_t(length);
    return true;
}

size_t OnData(char* data, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // Returning any count other than this makes libcurl end the attempt with a write error. The
    // flags record why.
    const size_t bytes = size * count;
    if (!t.checked_answer && !CheckAnswer(t)) {
        t.write_failed = true;
        return 0;
    }
    // Counts the bytes already in the file, so the limit holds across resumed attempts.
    if (t.received + bytes > t.max_bytes) {
        t.too_large = true;
        return 0;
    }
    if (std::fwrite(data, 1, bytes, t.file) != bytes) {
        t.write_failed = true;
        return 0;
    }
    t.received += bytes;
    t.observer->OnProgress(t.received, Percent(t.received, t.total));
    return bytes;
}

int OnTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    // A non-zero return makes libcurl abort the attempt. `stopped` is checked first after
    // easy_perform returns.
    if (t.observer->StopRequested()) {
        t.stopped = true;
        return 1;
    }
    return 0;
}

bool IsLoopbackHost(const char* host) {
    const std::string_view name(host);
    // The host is compared as given, with or without brackets.
    if (name == "localhost" || name == "[::1]" || name == "::1")
        return true;
    in_addr address{};
    // Any 127.x.x.x address counts, for example 127.0.0.2.
    return ::inet_pton(AF_INET, host, &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

bool IsAllowedDownloadUrl(std::string_view url) {
    const Curl* loaded = nullptr;
    try {
        loaded = &Curl::Get();
    } catch (const DownloadError&) {
        return false;  // nothing could be downloaded from any address
    }
    const Curl& curl = *loaded;
    // A string that libcurl cannot parse as a URL is refused.
    std::unique_ptr<CURLU, UrlDeleter> handle(curl.url());
    const std::string text(url);
    if (!handle || curl.url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return false;
    char* scheme = nullptr;
    char* host = nullptr;
    bool allowed = false;
    // The URL is allowed only if both scheme and host can be read.
    if (curl.url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl.url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        const std::string_view s(scheme);
        allowed = s == "https" || (s == "http" && IsLoopbackHost(host));
    }
    curl.free(scheme);
    curl.free(host);
    return allowed;
}

void DownloadToFile(std::string_view url, const std::filesystem::path& target,
                    DownloadObserver& observer, const DownloadLimits& limits) {
    // Loading comes first, so a missing library reports its own reason instead of a refused
    // address.
    const Curl& lib = Curl::Get();
    if (!IsAllowedDownloadUrl(url))
        throw DownloadError("The download address must be an https:// address.");
    // Opening with "wb" empties an existing file at the target.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(target.c_str(), "wb"));
    if (!file)
        throw DownloadError("The downloaded file cannot be written: " + target.string());
    std::unique_ptr<CURL, CurlDeleter> curl(lib.easy_init());
    if (!curl)
        throw DownloadError("HTTP connection failed");

    Transfer t;
    t.observer = &observer;
    t.file = file.get();
    t.curl = curl.get();
    t.max_bytes = limits.max_bytes;
    const std::string address(url);
    std::array<char, CURL_ERROR_SIZE> error{};

    CURL* c = curl.get();
    lib.easy_setopt(c, CURLOPT_URL, address.c_str());
    // Plain http is allowed here only because IsAllowedDownloadUrl passed it for loopback.
    // Redirects are limited to https, at most 5 of them.
    lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
    lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    lib.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Makes an HTTP error status end the attempt with CURLE_HTTP_RETURNED_ERROR instead of saving
    // the error page.
    lib.easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib.easy_setopt(c, CURLOPT_USERAGENT, "OrvelOcrData/1.0");
    lib.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_seconds);
    // Ends an attempt that stays below 1 byte per second for stall_seconds. That counts as a
    // dropped connection and is retried only if the attempt added bytes.
    lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
    lib.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.max_bytes));
    lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &OnData);
    lib.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Must be 0, or libcurl never calls OnTick.
    lib.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    lib.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &OnTick);
    lib.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    lib.easy_setopt(c, CURLOPT_ERRORBUFFER, error.data());

    observer.OnProgress(0, 0);
    for (int attempt = 1;; ++attempt) {
        if (attempt > limits.max_attempts)
            throw DownloadError("The download failed: the connection dropped too often.");
        // Resets per attempt so CheckAnswer runs before this attempt's first write. Resuming from
        // `received` continues after the last byte written.
        t.checked_answer = false;
        t.attempt_start = t.received;
        lib.easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, curl_off_t(t.received));
        error[0] = '\0';
        const CURLcode rc = lib.easy_perform(c);
        if (t.stopped)
            throw DownloadStopped();
        if (rc == CURLE_OK) {
            // A body without a single byte still needs its status looked at.
            if (!t.checked_answer && !CheckAnswer(t))
                throw DownloadError("The downloaded file cannot be written: " + target.string());
            // Fewer bytes than announced: another attempt is made if this one added bytes, and
            // otherwise the download has ended early.
            if (t.total != 0 && t.received != t.total) {
                if (t.received > t.attempt_start)
                    continue;
                throw DownloadError("The download ended early.");
            }
            break;
        }
        // A refusal in OnData because of size also surfaces as a write error, which is why
        // too_large is excluded here and handled by the next check.
        if (t.write_failed || (rc == CURLE_WRITE_ERROR && !t.too_large))
            throw DownloadError("The downloaded file cannot be written: " + target.string());
        if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
            throw DownloadError("The download is larger than any language data.");
        if (rc == CURLE_HTTP_RETURNED_ERROR)
            throw DownloadError("URL was denied by server");
        if (rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_CONNECT ||
            rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) {
            throw DownloadError(std::string("HTTP connection failed: ") +
                                (error[0] ? error.data() : lib.easy_strerror(rc)));
        }
        // Still counts as an attempt, so max_attempts bounds restarts too.
        if (rc == CURLE_RANGE_ERROR) {
            // The server cannot continue a file: start it over.
            if (std::fseek(t.file, 0, SEEK_SET) != 0 || ::ftruncate(fileno(t.file), 0) != 0)
                throw DownloadError("The downloaded file cannot be written: " + target.string());
            t.received = 0;
            continue;
        }
        // The connection dropped: go on from the byte reached while it still brings
        // something new.
        if (t.received > t.attempt_start)
            continue;
        throw DownloadError(std::string("The download failed: ") +
                            (error[0] ? error.data() : lib.easy_strerror(rc)));
    }
    // Buffered data is pushed out here so a late write error is reported. The file is closed by
    // its unique_ptr on every exit.
    if (std::fflush(file.get()) != 0 || std::ferror(file.get()))
        throw DownloadError("The downloaded file cannot be written: " + target.string());
    observer.OnProgress(t.received, 100);
}

std::string Sha256OfFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw DownloadError("The downloaded file cannot be read: " + path.string());
    // Nettle, which the PDF library's TLS library already maps into every process: no
    // further library to load and bind at each start.
    sha256_ctx ctx;
    sha256_init(&ctx);
    // Reads in 64 KiB blocks. The final short read at end of file is still hashed through gcount.
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        if (in.gcount() > 0)
            sha256_update(&ctx, std::size_t(in.gcount()),
                          reinterpret_cast<const std::uint8_t*>(buffer.data()));
    }
    // End of file also sets failbit, so only badbit means a read error.
    if (in.bad())
        throw DownloadError("The downloaded file cannot be read: " + path.string());
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&ctx, digest.size(), digest.data());
    // Two lowercase hex digits per byte, high nibble first, 64 characters in all.
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += hex[byte >> 4];
        text += hex[byte & 15];
    }
    return text;
}

}  // namespace orvel::ocr
