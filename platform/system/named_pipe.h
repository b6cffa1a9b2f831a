// One end of a named message pipe between two processes of the same user. A name such as
// "\\.\Pipe\Some Pipe" becomes the socket "Some Pipe" in RuntimeFolder() (a private 0700
// folder of the user's own); the "\\.\Pipe\" prefix is optional.
//
// The pipe is an AF_UNIX SOCK_SEQPACKET socket, so every Write arrives as one message and
// every Read takes one message. Both ends check the other's user id (SO_PEERCRED): a server
// ignores clients of another user, and a client refuses a server of another user (it then
// behaves as if no server were listening).
//
//   server                                   client
//   NamedPipe p = NamedPipe::CreateServer(n)  NamedPipe c = NamedPipe::OpenClient(n)
//   p.Connect();      // accepts a client     if (!c.IsValid()) ... no server listening
//   p.Write(...);                             c.Read(...);
//   p.Close();                                c.Close();
//
// A client that opens the pipe before the server calls Connect is accepted by that Connect.
// Messages written before an end is closed stay readable by the other end.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::system {

class NamedPipe {
public:
    // How long one wait step lasts before a give-up test is asked again.
    static constexpr std::chrono::milliseconds kPollStep{100};
    // Largest message ReadString takes (the size of a path message on the Windows pipes).
    static constexpr size_t kStringMessageSize = 65536;

    NamedPipe() = default;
    ~NamedPipe() { Close(); }
    NamedPipe(NamedPipe&& other) noexcept;
    NamedPipe& operator=(NamedPipe&& other) noexcept;
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;

    // The socket path of a pipe name (the folder is made on demand). Throws
    // std::system_error when no private folder can be had or the path would be too long.
    static std::string SocketPath(std::string_view name);

    // Starts listening under the name. A stale socket left by a dead server is replaced; a
    // name a live server listens on is refused. Invalid on failure (error() says why).
    static NamedPipe CreateServer(std::string_view name);
    // Connects to a listening server of the same user; invalid when there is none.
    static NamedPipe OpenClient(std::string_view name);

    bool IsValid() const { return listenFd_ >= 0 || fd_ >= 0; }
    bool IsServer() const { return listenFd_ >= 0; }
    bool IsConnected() const { return fd_ >= 0; }
    int error() const { return error_; }  // errno of the last failure

    // Server: waits for a client of this user (disconnecting the one before). giveUp, when
    // given, is asked every kPollStep; true from it ends the wait. False when the wait was
    // given up or failed. A client already waiting is accepted before giveUp is asked.
    bool Connect(const std::function<bool()>& giveUp = {});
    // Server: ends the connection with the current client.
    void Disconnect();
    // Both ends: closes everything; a server removes its socket name.
    void Close();

    // One message of up to n bytes: the bytes read, 0 when the other end closed, -1 on failure.
    int Read(void* buffer, size_t n);
    // One message of n bytes: the bytes written or -1.
    int Write(const void* buffer, size_t n);
    // One message; the text up to its first NUL (or the whole message when it has none).
    // nullopt when the read failed or the other end closed.
    std::optional<std::string> ReadString();
    // The text and its NUL as one message.
    bool WriteString(std::string_view text);

    enum class WaitResult { Readable, TimedOut, Failed };
    // Waits until a message (or the other end's close) can be read, up to timeout.
    WaitResult WaitReadable(std::chrono::milliseconds timeout);

private:
    std::string SocketPathOrError(std::string_view name);  // "" with error_ set on failure

    int listenFd_ = -1;  // server: the listening socket
    int fd_ = -1;        // the connection (server: the accepted client; client: its socket)
    std::string path_;   // server: the socket name it removes on Close
    unsigned long inode_ = 0;
    int error_ = 0;
};

}  // namespace orvel::system
