#include "tls.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <memory>

namespace ftp {

namespace {

int contextIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Called for every session a server hands out, on the control connection or a data one.
int newSession(SSL* ssl, SSL_SESSION* session)
{
    auto* owner = TlsContext::of(ssl);
    if (!owner)
        return 0;
    owner->keepSession(session);
    return 1; // we hold the reference now
}

std::string nameText(X509_NAME* name)
{
    if (!name)
        return {};
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string timeText(const ASN1_TIME* time)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    ASN1_TIME_print(bio.get(), time);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

} // namespace

TlsContext::TlsContext()
{
    // OpenSSL writes to its sockets without MSG_NOSIGNAL: a peer that went away must give an
    // error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx)
        return;
    SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
    SSL_CTX_set_default_verify_paths(m_ctx);
    // The chain is judged after the handshake, so that an unknown certificate can be shown
    // to the user instead of failing blindly.
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
    // Data connections often end without a close_notify; the FTP reply tells whether the
    // file is complete.
    SSL_CTX_set_options(m_ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(m_ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Large reads from the socket rather than one system call per 16 KiB record.
    SSL_CTX_set_read_ahead(m_ctx, 1);
    SSL_CTX_set_default_read_buffer_len(m_ctx, 256 * 1024);
    SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(m_ctx, &newSession);
    SSL_CTX_set_ex_data(m_ctx, contextIndex(), this);
}

TlsContext::~TlsContext()
{
    for (SSL_SESSION* s : m_sessions)
        SSL_SESSION_free(s);
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

void TlsContext::keepToTls12()
{
    SSL_CTX_set_max_proto_version(m_ctx, TLS1_2_VERSION);
}

TlsContext* TlsContext::of(SSL* ssl)
{
    return static_cast<TlsContext*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
}

void TlsContext::keepSession(SSL_SESSION* session)
{
    ++m_ticketsSeen;
    // A few are enough: each data connection usually brings new ones.
    constexpr std::size_t kept = 8;
    if (m_sessions.size() == kept) {
        SSL_SESSION_free(m_sessions.front());
        m_sessions.erase(m_sessions.begin());
    }
    m_sessions.push_back(session);
}

SSL_SESSION* TlsContext::nextSession()
{
    // Under TLS 1.3 a server may take each ticket once (ProFTPD keeps them in a cache and
    // drops one when it is used), so each is offered once, newest first. The last one stays
    // for servers that resume a session again and again (TLS 1.2 session ids, vsftpd).
    if (m_sessions.empty())
        return nullptr;
    SSL_SESSION* s = m_sessions.back();
    if (m_sessions.size() > 1)
        m_sessions.pop_back();
    else
        SSL_SESSION_up_ref(s);
    return s;
}

Certificate describePeer(SSL* ssl)
{
    Certificate c;
    X509* peer = SSL_get1_peer_certificate(ssl);
    if (!peer) {
        c.problem = "The server sent no certificate";
        return c;
    }
    c.subject = nameText(X509_get_subject_name(peer));
    c.issuer = nameText(X509_get_issuer_name(peer));
    c.notBefore = timeText(X509_get0_notBefore(peer));
    c.notAfter = timeText(X509_get0_notAfter(peer));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(peer, EVP_sha256(), digest, &length);
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < length; ++i) {
        if (i)
            c.sha256 += ':';
        c.sha256 += hex[digest[i] >> 4];
        c.sha256 += hex[digest[i] & 15];
    }
    const long result = SSL_get_verify_result(ssl);
    c.trusted = result == X509_V_OK;
    if (!c.trusted)
        c.problem = X509_verify_cert_error_string(result);
    X509_free(peer);
    return c;
}

bool sessionResumed(SSL* ssl)
{
    return SSL_session_reused(ssl) == 1;
}

std::string describeSession(SSL* ssl)
{
    std::string text = std::string(SSL_get_version(ssl)) + ", " + SSL_get_cipher_name(ssl);
    if (SSL_session_reused(ssl))
        text += ", session resumed";
    return text;
}

} // namespace ftp
