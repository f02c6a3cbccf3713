#pragma once

#include <string>
#include <vector>

using SSL_CTX = struct ssl_ctx_st;
using SSL = struct ssl_st;
using SSL_SESSION = struct ssl_session_st;

namespace ftp {

/// What a server's certificate says, for the user to judge when it is not trusted by itself.
struct Certificate
{
    std::string subject;
    std::string issuer;
    std::string notBefore;
    std::string notAfter;
    std::string sha256;   ///< fingerprint, hex pairs joined by ":"
    bool trusted = false; ///< the chain checks out against the system's authorities and the host name
    std::string problem;  ///< why it is not trusted
};

/// The TLS client side of one FTP session: the settings (TLS 1.2 at least, the system's
/// trusted authorities) and the sessions the server handed out, which data connections offer to
/// resume (servers such as vsftpd and ProFTPD insist).
class TlsContext
{
  public:
    TlsContext();
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    bool valid() const { return m_ctx != nullptr; }
    /// No TLS 1.3, for servers that will not resume its sessions on every data connection.
    void keepToTls12();
    SSL_CTX* context() const { return m_ctx; }
    /// A session for the next data connection to offer, with a reference the caller frees;
    /// nullptr before the server handed out any.
    SSL_SESSION* nextSession();
    void keepSession(SSL_SESSION* session);
    /// How many sessions the server has handed out so far.
    int ticketsSeen() const { return m_ticketsSeen; }
    /// Whether the server hands out a ticket on upload connections (TLS 1.3): unknown until
    /// an upload shows it.
    enum class DataTickets
    {
        Unknown,
        Yes,
        No
    };
    DataTickets dataTickets = DataTickets::Unknown;

    /// The context a connection was made with.
    static TlsContext* of(SSL* ssl);

  private:
    SSL_CTX* m_ctx = nullptr;
    std::vector<SSL_SESSION*> m_sessions; ///< oldest first
    int m_ticketsSeen = 0;
};

/// Reads the peer certificate of an established connection.
Certificate describePeer(SSL* ssl);
/// True when an established connection resumed a session rather than making a full handshake.
bool sessionResumed(SSL* ssl);
/// Protocol and cipher of an established connection, and whether it resumed a session
/// ("TLSv1.3, TLS_AES_256_GCM_SHA384, session resumed").
std::string describeSession(SSL* ssl);

} // namespace ftp
