/*
 * Tests that install OCR language data from a loopback HTTP server run on its own thread, which
 * counts requests and records the Range headers it receives. The fixture makes a random
 * 300000-byte body, serves it, and gets its checksum from the `sha256sum` program, so the check
 * does not depend on the code under test. An `Observer` records the order of the download and
 * unpack steps, checks that the progress percentages never fall, and can ask for a stop once
 * enough bytes have arrived. The cases cover a normal install, resuming after a dropped
 * connection, failures and stops that leave no files, copying from system folders, the orientation
 * file, and the URL allow-list.
 */
#include "platform/ocr/language_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace orvel::ocr {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A download server on the loopback interface for one test. Paths:
//   /data       the body, with ranges
//   /drop       the first answer stops after a third of the body, later ones serve ranges
//   /drop-whole like /drop, but the server ignores ranges and always sends the whole body
//   /stall      the first answer stops after a third, every later one sends nothing
//   /slow       the body in small pieces with pauses (to stop in the middle)
//   other       404
class LoopbackServer {
public:
    // `address` is value-initialised, so its port is 0 and the system picks a free port;
    // `getsockname` then reads back the chosen port. The server thread starts only after `port_`
    // is set.
    explicit LoopbackServer(std::string body) : body_(std::move(body)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    // `stop_` is set before the socket is shut down. The blocked `accept4` then fails, `Serve`
    // returns, and `join` can finish.
    ~LoopbackServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string Url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // Returns a copy under the lock, because the server thread appends to `ranges_` while the test
    // reads it.
    std::vector<std::string> Ranges() {
        std::lock_guard guard(lock_);
        return ranges_;
    }
    int Requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    // `send` may write only part of the data, so this loops until everything is sent. It gives up
    // when the client has gone, and `MSG_NOSIGNAL` stops a closed peer from raising SIGPIPE.
    static void SendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(std::size_t(n));
        }
    }

    // Handles one connection at a time, in order. Every answer says `Connection: close`, so each
    // request gets a fresh connection.
    void Serve() {
        while (!stop_) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            Answer(client);
            ::close(client);
        }
    }

    // Reads until the blank line that ends the headers. Anything after that is ignored.
    void Answer(int client) {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, std::size_t(n));
        }
        // Assumes a three-letter method followed by a space: "GET /data HTTP/1.1" gives "/data".
        const std::string path = request.substr(4, request.find(' ', 4) - 4);
        std::size_t from = 0;
        int number = 0;
        {
            std::lock_guard guard(lock_);
            // Every request is counted, including 404s. `number` is the request's position across
            // all paths on this server.
            number = ++requests_;
            if (const auto at = request.find("Range: bytes="); at != std::string::npos) {
                // `stoul` stops at the '-': "Range: bytes=100000-" gives `from` 100000, and
                // "100000-" is recorded.
                from = std::stoul(request.substr(at + 13));
                ranges_.push_back(request.substr(at + 13, request.find("\r\n", at) - at - 13));
            }
        }
        // `/drop-whole` records the range but resets `from`, so it answers 200 with the whole
        // body.
        const bool ranges = path != "/drop-whole";
        if (!ranges)
            from = 0;
        if (path != "/data" && path != "/drop" && path != "/drop-whole" && path != "/stall" &&
            path != "/slow") {
            SendAll(client,
                    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::ostringstream head;
        // For a 300000-byte body asked from 100000, this sends Content-Length 200000 and
        // Content-Range bytes 100000-299999/300000.
        head << (from > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n")
             << "Content-Length: " << body_.size() - from << "\r\nConnection: close\r\n";
        if (from > 0)
            head << "Content-Range: bytes " << from << "-" << body_.size() - 1 << "/"
                 << body_.size() << "\r\n";
        head << "\r\n";
        SendAll(client, head.str());
        std::string_view rest = std::string_view(body_).substr(from);
        // "First" means the first request this server has seen, not the first on this path.
        const bool first = number == 1;
        if ((path == "/drop" || path == "/drop-whole" || path == "/stall") && first) {
            // Sends 100000 of the promised bytes for a 300000-byte body and then closes. The
            // client sees the body end early.
            SendAll(client, rest.substr(0, body_.size() / 3));
            return;  // the connection drops
        }
        // The headers have already gone out, but no body follows, so the retry gets no new bytes.
        if (path == "/stall")
            return;  // nothing new after the first drop
        if (path == "/slow") {
            // Sends 4096-byte pieces 5 ms apart, about 74 pieces for 300000 bytes, so the client
            // can stop part-way. Checking `stop_` keeps the destructor from waiting for the whole
            // body.
            while (!rest.empty() && !stop_) {
                SendAll(client, rest.substr(0, 4096));
                rest.remove_prefix(std::min<std::size_t>(4096, rest.size()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return;
        }
        SendAll(client, rest);
    }

    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    // Atomic because the test thread writes it and the server thread reads it.
    std::atomic<bool> stop_{false};
    // Guards `ranges_` and `requests_`.
    std::mutex lock_;
    std::vector<std::string> ranges_;
    int requests_ = 0;
};

// The fixed seed gives the same body on every run, and each generator output is cut down to one
// char.
std::string RandomBody(std::size_t size) {
    std::mt19937 random(7);
    std::string body(size, '\0');
    for (char& c : body)
        c = char(random());
    return body;
}

// The checksum as an independent program computes it.
std::string Sha256Sum(const std::string& bytes) {
    // `sha256sum` prints the hex digest first, so the first 64 characters are the digest without
    // the file name.
    TempDir dir;
    test::WriteFileBytes(dir / "body", bytes);
    const auto result = test::RunCommand({"sha256sum", (dir / "body").string()});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output.substr(0, 64);
}

// `steps` gets "D" and "U" in the order the calls happen. `percents_rise` turns false as soon as a
// percentage falls below the highest seen so far.
class Observer final : public InstallObserver {
public:
    void OnDownloading() override { steps += "D"; }
    void OnUnpacking() override { steps += "U"; }
    void OnProgress(std::uint64_t received, int percent) override {
        last_received = received;
        last_percent = percent;
        percents_rise &= percent >= highest;
        highest = std::max(highest, percent);
    }
    // A `stop_after` of 0 means never ask for a stop.
    bool StopRequested() override { return stop_after > 0 && last_received >= stop_after; }

    std::string steps;
    std::uint64_t last_received = 0;
    std::uint64_t stop_after = 0;
    int last_percent = -1;
    int highest = 0;
    bool percents_rise = true;
};

// Nothing but the target may be left in the folder that receives it.
std::vector<std::string> FolderNames(const fs::path& folder) {
    std::vector<std::string> names;
    // With an error code, a missing folder gives an empty list instead of throwing. That lets the
    // tests check the parent folder even when it was never created.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

class LanguageDataTest : public ::testing::Test {
protected:
    // Members are built in declaration order, and `server_` needs `body_`, so `body_` must stay
    // declared before `server_`. `parent_` is not created here.
    LanguageDataTest() : body_(RandomBody(300000)), server_(body_), sum_(Sha256Sum(body_)) {
        parent_ = dir_ / "OCR_Languages";
        target_ = parent_ / "OCR3";
    }
    // An empty `sum` falls back to the fixture's checksum, so an empty checksum cannot be passed
    // through this helper.
    LanguageDataSource Download(std::string_view path, std::string sum = {}) const {
        LanguageDataSource source;
        source.url = server_.Url(path);
        source.sha256 = sum.empty() ? sum_ : sum;
        return source;
    }

    TempDir dir_;
    std::string body_;
    LoopbackServer server_;
    std::string sum_;
    fs::path parent_;
    fs::path target_;
    Observer observer_;
};

TEST_F(LanguageDataTest, DownloadsChecksAndInstallsInOneStep) {
    InstallLanguageData(target_, Download("/data"), observer_);
    EXPECT_EQ(test::ReadFileBytes(target_ / kLanguageDataFile), body_);
    EXPECT_EQ(FolderNames(parent_), std::vector<std::string>{"OCR3"});
    // "DU" means one download followed by one unpack.
    EXPECT_EQ(observer_.steps, "DU");
    EXPECT_EQ(observer_.last_percent, 100);
    EXPECT_TRUE(observer_.percents_rise);
    // Installed once, never fetched again.
    const int requests = server_.Requests();
    InstallLanguageData(target_, Download("/data"), observer_);
    EXPECT_EQ(server_.Requests(), requests);
}

TEST_F(LanguageDataTest, DroppedConnectionsResumeFromTheByteReached) {
    struct Case {
        const char* path;
        bool range_asked;
    };
    // Each case gets its own server, so its first request is the one that drops.
    for (const Case c : {Case{"/drop", true}, Case{"/drop-whole", true}}) {
        SCOPED_TRACE(c.path);
        TempDir dir;
        const fs::path target = dir / "OCR3";
        LoopbackServer server(body_);
        LanguageDataSource source;
        source.url = server.Url(c.path);
        source.sha256 = sum_;
        InstallLanguageData(target, source, observer_);
        // The server that ignores the range sends the whole file again, which starts the
        // file over: either way the installed data is the body, byte for byte.
        EXPECT_EQ(test::ReadFileBytes(target / kLanguageDataFile), body_);
        ASSERT_EQ(server.Ranges().size(), 1u);
        // Exactly one resumed request, asked from byte 100000 (300000 / 3), the point where the
        // drop happened.
        EXPECT_EQ(server.Ranges()[0], std::to_string(body_.size() / 3) + "-");
    }
}

TEST_F(LanguageDataTest, FailuresLeaveNothingInstalled) {
    struct Case {
        const char* name;
        LanguageDataSource source;
        std::string message;
    };
    const std::string wrong(64, '0');
    LanguageDataSource no_address;
    LanguageDataSource no_sum = Download("/data");
    // Cleared after `Download`, because `Download` would put the fixture checksum back.
    no_sum.sha256 = "";
    LanguageDataSource plain_http = Download("/data");
    // Plain HTTP to a host that is not loopback.
    plain_http.url = "http://example.org/eng.traineddata";
    const Case cases[] = {
        {"wrong checksum", Download("/data", wrong), "SHA-256"},
        {"second drop without new bytes", Download("/stall"), "download failed"},
        {"not found", Download("/missing"), "denied"},
        {"no address", no_address, "No download address"},
        {"no checksum", no_sum, "SHA-256"},
        {"plain http to a remote host", plain_http, "https://"},
    };
    // The same `target_` is reused for every case, and after each one nothing may be left, not
    // even in the parent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            InstallLanguageData(target_, c.source, observer_);
            // Reached only if the install did not throw.
            ADD_FAILURE() << "installed";
        } catch (const DownloadError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(target_));
        EXPECT_TRUE(FolderNames(parent_).empty());
    }
}

TEST_F(LanguageDataTest, StopInTheMiddleLeavesNothing) {
    // Stops at 75000 bytes. `/slow` sends in pieces, so the observer sees that count well before
    // the end.
    observer_.stop_after = body_.size() / 4;
    EXPECT_THROW(InstallLanguageData(target_, Download("/slow"), observer_), DownloadStopped);
    EXPECT_LT(observer_.last_received, body_.size());
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_TRUE(FolderNames(parent_).empty());
}

TEST_F(LanguageDataTest, SystemDataIsCopiedWithoutDownload) {
    const fs::path system = dir_ / "tessdata";
    fs::create_directories(system);
    test::WriteFileBytes(system / kLanguageDataFile, "system data");
    LanguageDataSource source = Download("/data");
    // The absent folder comes first, so a missing system folder is skipped and the next one is
    // used.
    source.system_folders = {dir_ / "absent", system};
    InstallLanguageData(target_, source, observer_);
    EXPECT_EQ(test::ReadFileBytes(target_ / kLanguageDataFile), "system data");
    // No request at all, and only the unpack step is reported.
    EXPECT_EQ(server_.Requests(), 0);
    EXPECT_EQ(observer_.steps, "U");
}

// The orientation data comes only from the system, with a download too, and an older
// installation without it gets it added whole (no partial file is left).
TEST_F(LanguageDataTest, OrientationDataComesFromTheSystemOnly) {
    const fs::path system = dir_ / "tessdata";
    fs::create_directories(system);
    test::WriteFileBytes(system / kOrientationDataFile, "orientation");
    LanguageDataSource source = Download("/data");
    source.system_folders = {system};
    // The language data is downloaded, while the orientation file is copied from the system
    // folder.
    InstallLanguageData(target_, source, observer_);
    EXPECT_EQ(test::ReadFileBytes(target_ / kLanguageDataFile), body_);
    EXPECT_EQ(test::ReadFileBytes(target_ / kOrientationDataFile), "orientation");

    fs::remove(target_ / kOrientationDataFile);
    const int requests = server_.Requests();
    // Reinstalling over an existing install adds the missing orientation file without a new
    // request.
    InstallLanguageData(target_, source, observer_);
    EXPECT_EQ(server_.Requests(), requests);
    EXPECT_EQ(test::ReadFileBytes(target_ / kOrientationDataFile), "orientation");
    // Only the two data files are there, with no partial or temporary file left beside them.
    EXPECT_THAT(FolderNames(target_), ::testing::UnorderedElementsAre(kLanguageDataFile,
                                                                      kOrientationDataFile));
    // Without it on the system, pages are read as they lie: no error.
    fs::remove_all(target_);
    source.system_folders.clear();
    // The target was removed, so this downloads again; with no system folder there is no
    // orientation file, and no error.
    InstallLanguageData(target_, source, observer_);
    EXPECT_FALSE(fs::exists(target_ / kOrientationDataFile));
}

// HTTPS is allowed for any host, plain HTTP only for loopback names. "127.example.org" starts with
// 127 but is a remote host, so it is rejected.
TEST(DownloadUrl, OnlyHttpsOrLoopbackHttp) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.org/eng.traineddata", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://localhost/x", true},
        {"http://example.org/x", false},
        {"http://127.example.org/x", false},
        {"ftp://example.org/x", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(IsAllowedDownloadUrl(url), allowed) << url;
}

}  // namespace
}  // namespace orvel::ocr
