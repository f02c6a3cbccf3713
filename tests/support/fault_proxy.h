#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

/// An FTP proxy on a free loopback port, in front of a real server, that adds the faults of a
/// network on demand: connections reset after so many bytes, a dropped control connection, and
/// latency on every round trip and handshake. The tests and the benchmarks share it.
///
/// Plain FTP in passive mode only. 227 and 229 replies are rewritten to point at a listener of
/// the proxy, which forwards the data connection to the port the server named (on the host of
/// the control connection: the address in a 227 is often wrong behind NAT, and clients ignore
/// it for that reason). PORT and EPRT pass through unchanged, so an active data connection
/// goes straight to the client, without faults. Under TLS the passive replies cannot be read,
/// so data connections go straight to the server as well.
///
/// One thread of the proxy's own serves every connection; the setters and counters may be used
/// from any thread, before or during a session.
class FaultProxy
{
  public:
    /// Which way bytes go: Download is server to client, Upload is client to server.
    enum class Direction
    {
        Download,
        Upload,
    };

    struct Counters
    {
        uint64_t downloaded = 0;    ///< data-connection bytes delivered to the client
        uint64_t uploaded = 0;      ///< data-connection bytes delivered to the server
        int dataConnections = 0;    ///< data connections accepted from the client
        int controlConnections = 0; ///< control connections accepted from the client
        int resets = 0;             ///< connections reset by a fault
    };

    /// Listens on 127.0.0.1 (`listenPort`, or a free port when 0) and forwards to the server at
    /// `host` (an address, or a name taken at its first address) and `port`. Throws
    /// std::runtime_error when it cannot.
    FaultProxy(const std::string& host, uint16_t port, uint16_t listenPort = 0);
    /// Stops the thread and closes every connection.
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    uint16_t port() const { return m_port; }

    /// Each chunk is delivered half the round trip after it was read, each way. A new connection
    /// is charged TCP's handshake: the client's first byte reaches the server no sooner than one
    /// and a half round trips after the connect, the server's first byte the client no sooner
    /// than two (the client's connect itself returns at once, as the proxy's kernel accepts it).
    /// At most 16 MiB are in flight each way of a connection, as a TCP window would allow.
    /// Takes effect for bytes read and connections accepted from now on.
    void setRoundTrip(std::chrono::milliseconds rtt);

    /// Resets the next `connections` data connections that carry bytes the given way, each once
    /// `bytes` of them have been delivered (0: before any). A connection that ends sooner is
    /// left whole but still counts. Replaces an earlier such rule.
    /// With Tail::Swallowed, what comes after the `bytes` is taken in and thrown away until
    /// the sender ends its stream, and only then is the connection reset: the sender's kernel
    /// has seen every byte acknowledged, as behind a middlebox that drops the link.
    enum class Tail
    {
        Held,
        Swallowed,
    };
    void resetData(Direction direction, uint64_t bytes, int connections = 1, Tail tail = Tail::Held);
    /// Resets every open control connection, and returns once they are reset.
    void resetControlNow();
    /// Resets the next control connection to carry bytes the given way once `bytes` more of
    /// them have been delivered (0: before any).
    void resetControlAfter(Direction direction, uint64_t bytes);
    /// Resets the control connection that sends the next command with this verb (any letter
    /// case), right after the server has received the command.
    void resetControlOnCommand(std::string verb);
    /// Drops every fault rule that has not fired yet (the round trip stays).
    void clearFaults();

    Counters counters() const;
    /// Every command line the clients sent, in order, without its line end.
    std::vector<std::string> commands() const;

  private:
    struct Loop;

    void wake() const;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // The loop's settings and counters, guarded by m_mutex.
    std::chrono::milliseconds m_rtt{0};
    Direction m_dataDirection = Direction::Download;
    uint64_t m_dataBytes = 0;
    int m_dataResets = 0;
    Tail m_dataTail = Tail::Held;
    bool m_controlAfterBytes = false;
    Direction m_controlDirection = Direction::Download;
    uint64_t m_controlBytes = 0;
    std::string m_controlVerb;
    uint64_t m_resetNowAsked = 0; ///< resetControlNow calls so far
    uint64_t m_resetNowDone = 0;  ///< of those, how many the loop has carried out
    bool m_stopping = false;
    Counters m_counters;
    std::vector<std::string> m_commands;

    uint16_t m_port = 0;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::unique_ptr<Loop> m_loop; ///< the sockets, touched by the thread alone
    std::thread m_thread;
};

} // namespace testing_support
