#pragma once

#include <string>

using SSL_CTX = struct ssl_ctx_st;

namespace testing_support {

/// The server side of TLS for the scripted server: a fresh self-signed certificate (a new key
/// each time, so two of them never match) for the given name. Contexts made from the same
/// ServerTls present the same certificate; each context has its own ticket keys, so one will
/// not resume a session another handed out.
class ServerTls
{
  public:
    explicit ServerTls(const std::string& commonName = "localhost");
    ~ServerTls();
    ServerTls(const ServerTls&) = delete;
    ServerTls& operator=(const ServerTls&) = delete;

    /// A new context (owned here) presenting this certificate.
    SSL_CTX* newContext();
    /// The certificate's SHA-256 fingerprint as the client shows it (hex pairs and ":").
    std::string fingerprint() const;

  private:
    struct Parts;
    Parts* m_parts;
};

} // namespace testing_support
