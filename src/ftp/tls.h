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
    SSL_CTX* context() const { return m_ctx; }
    /// A session for the next data connection to offer, with a reference the caller frees;
    /// nullptr before the server handed out any.
    SSL_SESSION* nextSession();
    void keepSession(SSL_SESSION* session);

  private:
    SSL_CTX* m_ctx = nullptr;
    std::vector<SSL_SESSION*> m_sessions; ///< oldest first
};

/// Reads the peer certificate of an established connection.
Certificate describePeer(SSL* ssl);

} // namespace ftp
