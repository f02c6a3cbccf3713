#pragma once

#include "error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <vector>

using SSL = struct ssl_st;

namespace ftp {

class SplicePipe;
class TlsContext;

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

/// A socket address of either family.
struct Address
{
    sockaddr_storage storage{};
    socklen_t length = 0;

    int family() const { return storage.ss_family; }
    uint16_t port() const;
    void setPort(uint16_t port);
    /// Numeric host text ("127.0.0.1", "::1").
    std::string host() const;
    /// True when both name the same host, ports aside.
    bool sameHost(const Address& other) const;
};

/// Called every few milliseconds while a socket waits or data streams, so that a window can
/// repaint and answer during a long transfer. Pass an empty function to stop. The hook is the
/// calling thread's: waits on other threads run without it. A thread that only looks for a
/// Cancel may call it less often.
void setWaitHook(std::function<void()> hook,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(2));
/// The calling thread's wait hook, so that one set for a while can give its place back.
struct WaitHook
{
    std::function<void()> hook;
    std::chrono::milliseconds interval{2};
};
WaitHook currentWaitHook();
/// Runs the wait hook, for loops that keep reading without ever waiting.
void runWaitHook();
/// Runs the wait hook when its interval has passed since it last ran.
void runWaitHookWhenDue();

/// Resolves a host name or numeric address. The lookup runs beside the caller so that a
/// resolver that never answers cannot outlast the deadline. Once `*interrupted` is set (the
/// wait hook may set it), the wait ends too (Cancelled).
std::vector<Address> resolve(const std::string& host, uint16_t port, Deadline deadline, Failure& err,
                             const bool* interrupted = nullptr);

/// A non-blocking TCP socket whose every wait ends at a deadline.
class Socket
{
  public:
    Socket() = default;
    explicit Socket(int fd);
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    /// Connects to the first address of the host that answers. An interrupt of `interruptedBy`
    /// (the connection this one is to replace) ends the lookup and the wait (Cancelled).
    static Socket connect(const std::string& host, uint16_t port, Deadline deadline, Failure& err,
                          const Socket* interruptedBy = nullptr);
    static Socket connect(const Address& address, Deadline deadline, Failure& err,
                          const Socket* interruptedBy = nullptr);

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    /// Reads what is there, waiting until the deadline for at least one byte.
    /// Returns the byte count, 0 at the peer's orderly end, -1 on failure (err set).
    std::ptrdiff_t readSome(char* buffer, std::size_t size, Deadline deadline, Failure& err);
    /// True when a read would not block (data, end of stream or an error is pending).
    bool readable();
    /// Waits until a read would not block; an interrupt of `interruptedBy` (another socket,
    /// such as the data connection whose answer this one brings) ends the wait too.
    bool waitReadable(Deadline deadline, const Socket& interruptedBy, Failure& err);
    bool writeAll(const char* data, std::size_t size, Deadline deadline, Failure& err);
    /// Moves what the connection brings, up to `max` bytes, into the file `fd` at its offset
    /// through `pipe`, without copying it through the program; waits until the deadline for the
    /// first byte only. The count, 0 at the peer's end, -1 on failure (err set); when the file
    /// failed rather than the network, err is Error::Local and `localError` holds errno.
    /// Plain TCP only.
    std::ptrdiff_t spliceInto(SplicePipe& pipe, int fd, std::size_t max, Deadline deadline, Failure& err,
                              int& localError);
    /// Sends up to `max` bytes of the file `fd` from `offset` on (advanced by what went),
    /// waiting until the deadline for room for the first byte only. The count, 0 where the
    /// file ends, -1 on failure as for spliceInto. Plain TCP only.
    std::ptrdiff_t sendFile(int fd, uint64_t& offset, std::size_t max, Deadline deadline, Failure& err,
                            int& localError);
    /// Makes the wait in progress, and every later one, fail at once with Error::Cancelled.
    /// Meant for the wait hook: the socket stays open until closed.
    void interrupt() { m_interrupted = true; }
    /// Ends TLS politely (close_notify), then closes.
    void close();
    /// Ends TLS both ways, as the end of an upload needs: our close_notify, then reading until the
    /// peer's close, taking in what it sent meanwhile (session tickets). False when the peer has
    /// not closed by the deadline. The socket stays open; without TLS there is nothing to do.
    bool finishTls(Deadline deadline, Failure& err);
    /// Closes at once with a reset and without close_notify, so that the peer cannot take the
    /// end of the stream for the end of a file.
    void reset();
    /// Waits until the peer has taken in everything written so far, failing when it takes
    /// nothing for `silence`. Calls the wait hook meanwhile, and may be interrupted.
    bool waitUntilSent(std::chrono::milliseconds silence, Failure& err);
    /// Sends the end of our stream (FIN) but keeps the socket, so that a reset from the peer
    /// can still be seen: some servers take a reset data connection for a whole upload.
    void endWrites();
    /// Whether the peer has reset the connection: seen while TLS was being ended, or waiting
    /// on a plain socket. Does not wait.
    bool peerReset();

    /// Runs the TLS handshake as a client on this connection, checking the certificate
    /// against `host`; `resume` offers one of the context's sessions (data connections).
    bool startTls(TlsContext& tls, const std::string& host, bool resume, Deadline deadline, Failure& err);
    SSL* tls() const { return m_ssl; }

    Address localAddress() const;
    Address peerAddress() const;

  private:
    bool waitFor(short events, Deadline deadline, Failure& err, const bool* interrupted = nullptr);
    /// Waits for what OpenSSL asked for after a call returned `result`; false on a real error.
    bool waitForTls(int result, Deadline deadline, Failure& err, const char* what);
    void takeInTickets(Deadline deadline);

    int m_fd = -1;
    SSL* m_ssl = nullptr;
    int m_ticketsBefore = 0; ///< the context's ticket count when the handshake ended
    bool m_interrupted = false;
    bool m_peerReset = false;
};

/// A listening socket for active-mode data connections.
class Listener
{
  public:
    /// Listens on an ephemeral port of the given local address.
    bool listen(const Address& local, Failure& err);
    Address address() const;
    /// Accepts the first connection that comes from `peer`'s host; others are closed and
    /// the wait goes on, so a third host cannot slip its data into the transfer.
    Socket accept(const Address& peer, Deadline deadline, Failure& err);
    void close() { m_socket.close(); }

  private:
    Socket m_socket;
};

} // namespace ftp
