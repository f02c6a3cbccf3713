#pragma once

#include "digest.h"
#include "error.h"
#include "listing.h"
#include "reply.h"
#include "socket.h"
#include "tls.h"
#include "trace.h"
#include "zerocopy.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ftp {

class Transfer;

/// Where the control connection stands. Changed only through Client::setState.
enum class ControlState
{
    Disconnected, ///< no connection yet, or QUIT done
    Connecting,   ///< TCP connect and greeting
    LoggingIn,    ///< USER / PASS / FEAT
    Ready,        ///< logged in, no command waiting
    Transferring, ///< a file or listing transfer holds the connection
    Dead,         ///< 421, a dropped connection or a lost reply: every later call fails at once
};

const char* stateName(ControlState s);

/// How the connection is protected.
enum class Security
{
    None,     ///< plain FTP
    Explicit, ///< AUTH TLS on the usual port, then protected data connections (RFC 4217)
    Implicit, ///< TLS from the first byte (port 990 by custom)
};

struct Options
{
    std::chrono::milliseconds timeout{30000}; ///< longest silence on any wait
    bool passive = true;
    Security security = Security::None;
    /// TLS 1.2 as the highest version: for servers that insist that each data connection
    /// resumes a session, yet take a TLS 1.3 session once and hand out new ones only now and
    /// then (ProFTPD), so that a run of uploads has none left to offer.
    bool tls12Only = false;
    /// Asked when a certificate is not trusted by itself (unknown authority, self-signed,
    /// expired, another host); true accepts it for this connection.
    std::function<bool(const Certificate&)> trustCertificate;
    std::size_t maxListingEntries = 2'000'000;
    std::size_t maxListingBytes = 512u * 1024 * 1024;
};

/// One FTP control connection (RFC 959, 2428, 3659): login, folder and file commands,
/// listings, and file transfers through Transfer. Blocking, with a deadline on every wait.
class Client
{
  public:
    /// Receives protocol traces: commands sent (passwords masked), replies, state changes,
    /// TLS and data-connection events.
    using Trace = std::function<void(TraceKind, std::string_view)>;

    explicit Client(Options options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void setTrace(Trace trace) { m_trace = std::move(trace); }
    const Options& options() const { return m_options; }

    /// Connects and reads the greeting.
    bool connect(const std::string& host, uint16_t port);
    /// USER/PASS, then FEAT, OPTS UTF8 ON when offered, and TYPE I. FEAT and TYPE I go out
    /// together, and OPTS with the next command, unless this server lost commands sent together
    /// before: then the login starts again on a new connection, one command at a time.
    bool login(const std::string& user, const std::string& password);
    /// Sends QUIT (briefly waiting for its answer) and closes the connection.
    void quit();

    /// The server's current folder (PWD).
    std::optional<std::string> currentFolder();
    bool changeFolder(const std::string& path);
    bool makeFolder(const std::string& path);
    bool removeFolder(const std::string& path);
    bool deleteFile(const std::string& path);
    /// RNFR, then RNTO. `targetRefused`, when given, tells whether the server took the first and
    /// refused the second: a target it will not replace, rather than a source it cannot find.
    bool rename(const std::string& from, const std::string& to, bool* targetRefused = nullptr);
    /// SIZE; nullopt when refused or unreadable.
    std::optional<uint64_t> fileSize(const std::string& path);
    /// MDTM: the file's time as the server writes it ("20261217093000"), to tell whether a file
    /// changed between two looks; nullopt when refused or unreadable.
    std::optional<std::string> modificationTime(const std::string& path);
    /// A digest of a remote file, computed by the server, in the strongest kind it offers
    /// (HASH, else XSHA256, XSHA1, XMD5, XCRC); nullopt when it offers none or refuses.
    std::optional<std::pair<DigestKind, std::string>> remoteDigest(const std::string& path);

    /// Sends a command that changes nothing (NOOP, PWD or TYPE I) on an idle connection, so that
    /// the server and the firewalls between keep it open. Any answer will do. False, with
    /// nothing sent, while a transfer holds the connection (Busy) or for another command
    /// (BadArgument); false when the connection turns out to be gone.
    bool keepAlive(std::string_view line);
    /// How long since the server last answered anything, keep-alives included.
    Clock::duration sinceLastReply() const { return Clock::now() - m_lastReplyAt; }
    /// How long since the server last answered a command other than a keep-alive.
    Clock::duration sinceLastCommand() const { return Clock::now() - m_lastCommandAt; }

    /// Lists a folder: MLSD when the server offers MLST, else LIST.
    bool list(const std::string& folder, std::vector<Entry>& out);
    /// The latest listing came from MLSD, whose size facts are the files' exact sizes in octets
    /// (RFC 3659), where LIST's are whatever the server's format shows.
    bool listedExactSizes() const { return m_listedExactSizes; }

    /// Opens a remote file for reading (RETR) or writing (STOR). Only one transfer at a time.
    /// A read from `offset` on asks the server to restart there first (REST); a server that
    /// refuses the restart fails the open.
    std::unique_ptr<Transfer> openRead(const std::string& path, uint64_t offset = 0);
    /// A write that appends (APPE) adds to the end of the remote file instead of replacing it.
    std::unique_ptr<Transfer> openWrite(const std::string& path, bool append = false);

    /// Makes the wait in progress on the control connection, and every later one, fail at once
    /// (Cancelled): for a wait hook, to give up a connection the user no longer wants.
    void interrupt() { m_control.interrupt(); }

    ControlState state() const { return m_state; }
    bool alive() const { return m_state == ControlState::Ready || m_state == ControlState::Transferring; }
    const Failure& failure() const { return m_failure; }
    const Reply& lastReply() const { return m_lastReply; }
    /// How many commands have gone out (or started to) since the connection was made: a
    /// caller compares two counts to know whether the server may have acted on something.
    uint64_t commandsSent() const { return m_commandsSent; }
    bool hasFeature(std::string_view name) const;
    /// The server's certificate, once a TLS connection stands.
    const Certificate& certificate() const { return m_certificate; }
    /// True when the server refused the latest data connection (425, 450 or 522) after its TLS
    /// handshake was a full one, not a resumed session: a server that insists on resumption.
    bool dataRefusedAfterFullHandshake() const { return m_dataRefusedAfterFullHandshake; }

  private:
    friend class Transfer;

    void setState(ControlState s);
    void trace(TraceKind kind, std::string_view text) const;
    bool fail(Error code, std::string detail);
    bool failReply(const Reply& r);
    Deadline deadline() const { return Clock::now() + m_options.timeout; }
    bool ready();
    void dropBufferedReplies();
    void drainUnsolicited();
    bool send(std::string_view verb, std::string_view argument);
    /// A command line as it goes out, traced (passwords masked) and counted.
    std::string line(std::string_view verb, std::string_view argument);
    bool sendLines(const std::string& lines);
    /// FEAT and TYPE I sent together, their answers read in turn. Nullopt when the connection
    /// failed, or, with m_together set to Lost, when the server did not answer the second in time.
    std::optional<std::pair<Reply, Reply>> featuresAndType();
    std::optional<Reply> readReply(Deadline deadline);
    std::optional<Reply> command(std::string_view verb, std::string_view argument = {});
    /// Sends a command and expects a 2xx reply.
    bool commandDone(std::string_view verb, std::string_view argument);
    /// The same, once the connection is ready for a command.
    bool simple(std::string_view verb, const std::string& argument);
    void readFeatures(const Reply& r);
    std::optional<Socket> openPassive();
    bool openActive(Listener& listener);
    std::unique_ptr<Transfer> openTransfer(std::string_view verb, const std::string& path, bool writing,
                                           uint64_t offset = 0);
    void markDead(Error code, std::string detail);
    bool startControlTls();
    bool sameServer(const Certificate& data);
    /// The folder CWD last made current, or PWD named, is `path` (with or without a last slash).
    bool inFolder(const std::string& path) const;

    Options m_options;
    Trace m_trace;
    ControlState m_state = ControlState::Disconnected;
    Socket m_control;
    ReplyReader m_reader;
    Reply m_lastReply;
    Failure m_failure;
    std::vector<std::string> m_features;
    std::string m_hashAlgorithms; ///< FEAT's HASH line: "SHA-1;SHA-256*;MD5", upper case
    bool m_epsvRefused = false;
    uint16_t m_port = 0;
    /// Whether this server answers commands sent together (without waiting for each answer):
    /// learnt at the first login, kept for the client's later connections.
    enum class Together
    {
        Unknown,
        Answered,
        Lost,
    };
    Together m_together = Together::Unknown;
    /// Commands that wait to go out with the next one; their answers are read and logged first.
    std::vector<std::string> m_deferred;
    uint64_t m_commandsSent = 0;
    bool m_keepingAlive = false; ///< the reply awaited answers a keep-alive, not the user
    Clock::time_point m_lastReplyAt = Clock::now();
    Clock::time_point m_lastCommandAt = Clock::now();
    int m_owedReplies = 0; ///< answers to transfers we ended, dropped before the next command
    SplicePipe m_pipe;     ///< carries plain downloads into their files, kept from one to the next
    std::string m_host;
    std::unique_ptr<TlsContext> m_tls;
    Certificate m_certificate;
    /// The quickest answer to a command so far: how long an answer takes at best.
    Clock::duration m_shortestRoundTrip = std::chrono::seconds(1);
    bool m_dataRefusedAfterFullHandshake = false;
    /// The server's current folder as CWD set it or PWD named it; unknown after a failed CWD.
    std::optional<std::string> m_folder;
    bool m_listedExactSizes = false;
};

/// One open data transfer. Reads are served from a large buffer, so small reads cost a copy;
/// the bulk calls move a plain connection's bytes between socket and file in the kernel. The
/// end of the file is told apart from a failure.
class Transfer
{
  public:
    Transfer(Client& client, Socket data, bool writing);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    /// Fills `size` bytes unless the file ends first; `got` tells how many came. False when
    /// the transfer failed (dropped, silent past the deadline, an error reply at the end).
    bool read(char* buffer, std::size_t size, std::size_t& got);
    bool write(const char* data, std::size_t size);
    /// The bulk form of read: moves up to `max` bytes into the file `fd` at its offset, without
    /// copying them through the program on a plain connection. `moved` is 0 only at the end of
    /// the file. False when the transfer failed (as read), or, with `localError` (errno) set,
    /// when the file could not take the bytes; the transfer then stays open, to be closed.
    bool receiveInto(int fd, std::size_t max, std::size_t& moved, int& localError);
    /// The bulk form of write: sends up to `max` bytes of the file `fd` from `offset` on
    /// (advanced by `moved`), with sendfile on a plain connection. `moved` is 0 where the file
    /// ends. Failures as for receiveInto.
    bool sendFrom(int fd, uint64_t& offset, std::size_t max, std::size_t& moved, int& localError);
    /// Ends the transfer. After a write: sends what is buffered, closes the data connection and
    /// waits for the server's verdict. Before the end of a read: drops the rest.
    bool close();
    /// Ends the transfer as failed. An upload is aborted (ABOR, and its data connection reset
    /// rather than closed), so that the server cannot take a file cut short for a whole one.
    /// True when the server had the whole file all the same: it answered the upload with 2xx
    /// (it finished before the ABOR came). verdict() then holds that answer.
    bool abandon(std::string reason);

    /// Ends a read or write that waits on the data connection at once, and every later one:
    /// for the wait hook, when the user cancels. The transfer then fails and is closed as usual.
    void interrupt() { m_data.interrupt(); }

    /// Bytes moved over the data connection so far.
    uint64_t bytesMoved() const { return m_bytes; }
    bool finished() const { return m_finished; }
    bool failed() const { return m_failed; }
    /// The size the server named in its answer to RETR ("(4096 bytes)"), when it named one.
    std::optional<uint64_t> announcedSize() const { return m_announcedSize; }
    const Failure& failure() const { return m_failure; }
    /// The server's answer to the transfer command at its end ("226 Transfer complete.",
    /// "426 Transfer aborted."), once one came.
    const std::string& verdict() const { return m_verdict; }

  private:
    friend class Client;

    bool fill();
    bool endOfData();
    bool flush();
    bool finalReply();
    bool abortStore(const Failure& why);
    /// Ends a transfer whose data connection fell silent: ABOR, and a short wait for its
    /// answers, after which the connection is given up.
    void abortStalled();
    bool fail(Failure f);
    void abort(bool readAnswer);
    /// Takes note of the server's answer to the transfer.
    void answered(const Reply& r);
    /// Closes the data connection once (with a reset when `drop`, losing what the kernel still
    /// holds to send), tracing how it ended and the bytes it carried.
    void closeData(const char* how, bool drop = false);

    Client& m_client;
    Socket m_data;
    bool m_writing;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_len = 0;
    uint64_t m_bytes = 0; ///< moved over the data connection so far
    bool m_dataEnded = false;
    bool m_finished = false;
    bool m_failed = false;
    bool m_closed = false;
    bool m_copySends = false; ///< the local file cannot be sent by the kernel; copy it
    Failure m_failure;
    std::optional<Reply> m_earlyFinal; ///< a final reply that came before the data ended
    std::optional<uint64_t> m_announcedSize;
    std::string m_verdict;
    bool m_fullHandshake = false; ///< a TLS data connection that resumed no session
};

/// True when the text holds CR, LF or NUL, which would end or split an FTP command.
bool unsafeArgument(std::string_view text);

} // namespace ftp
