#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

using SSL = struct ssl_st;
using SSL_CTX = struct ssl_ctx_st;

namespace testing_support {

/// A loopback server that accepts one control connection and hands it to a script running on
/// its own thread. For faults real servers will not produce on demand (silence, dripped bytes,
/// a 421 mid-session).
class ScriptedServer
{
  public:
    /// The script gets the accepted connection; helpers below read commands and send replies.
    using Script = std::function<void(ScriptedServer&)>;

    explicit ScriptedServer(Script script);
    ~ScriptedServer();

    uint16_t port() const { return m_port; }

    /// Sends text as it stands; false once the client has gone.
    bool send(const std::string& text);
    /// Reads one command line (without CR LF); empty when the client went away or 5 s passed.
    std::string readCommand();
    /// A whole command line came in with the ones read so far: the client sent it without
    /// waiting for their answers.
    bool commandWaiting() const { return m_pending.find("\r\n") != std::string::npos; }
    /// Forgets what came in after the last command read, as a server that handles one command
    /// per read would.
    void dropWaiting() { m_pending.clear(); }
    /// Closes the control connection and takes the client's next one (bounded to 5 s); false
    /// when none came.
    bool acceptAnother();
    /// Logs in whoever asks: greeting, USER, PASS, FEAT (none), TYPE.
    void acceptLogin();
    /// The same over explicit TLS: AUTH TLS, the handshake with `tls`, then USER, PASS, PBSZ,
    /// PROT, FEAT (none), TYPE. False when the handshake fails.
    bool acceptTlsLogin(SSL_CTX* tls);
    /// Waits until the client closes the connection, answering QUIT (bounded).
    void waitForClose();

    /// Opens a loopback listener for a passive data connection and returns its port.
    uint16_t listenForData();
    /// Accepts the client's data connection (bounded to 5 s), with a TLS handshake when `tls`
    /// is given; false when none came or the handshake failed.
    bool acceptData(SSL_CTX* tls = nullptr);
    bool sendData(const std::string& bytes);
    /// Reads the data connection to its end (bounded to 10 s).
    std::string receiveData();
    void closeData();

  private:
    /// Reads what the connection has (TLS when `tls` is set), bounded by the socket's time-out.
    static long receive(int fd, SSL* tls, char* buffer, int size);

    int m_listener = -1;
    std::atomic<int> m_client{-1};
    uint16_t m_port = 0;
    int m_dataListener = -1;
    int m_data = -1;
    SSL* m_tls = nullptr;
    SSL* m_dataTls = nullptr;
    std::string m_pending;
    std::thread m_thread;
};

/// Logs in whoever asks, then answers the first RETR with `sent` bytes and a 426: a download
/// that breaks off in the middle of the file.
ScriptedServer::Script breaksOffMidFile(const std::string& sent);

/// What serveOne sends for one RETR: the data, then the reply.
struct Retr
{
    std::string data;
    std::string answer = "226 Done\r\n";
};

/// Logs in whoever asks and serves one file: answers FEAT with `features`, SIZE and MDTM with
/// what `size` and `time` say for the number of RETRs so far (an empty size refuses SIZE), REST,
/// and each RETR with what `retr(count, restAt)` says, counting from 0. Listings are refused.
ScriptedServer::Script serveOne(std::string features, std::function<std::string(int)> size,
                                std::function<std::string(int)> time,
                                std::function<Retr(int, uint64_t)> retr);

} // namespace testing_support
