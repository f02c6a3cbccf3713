/*
 * Makes a P-256 key and a self-signed certificate in memory and hands out OpenSSL server contexts
 * that present them. The constructor builds both, newContext records each context in Parts, and
 * the destructor frees them all. A pointer from newContext is therefore borrowed and should not be
 * used once its ServerTls is gone.
 */
#include "server_tls.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <vector>

namespace testing_support {

struct ServerTls::Parts
{
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    std::vector<SSL_CTX*> contexts;
};

ServerTls::ServerTls(const std::string& commonName) : m_parts(new Parts)
{
    m_parts->key = EVP_EC_gen("P-256");
    X509* c = X509_new();
    // X.509 versions count from 0, so 2 means version 3.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    X509_gmtime_adj(X509_getm_notBefore(c), -3600);
    X509_gmtime_adj(X509_getm_notAfter(c), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Issuer and subject are the same name, which makes it self-signed. The signature covers the
    // fields set so far, so signing comes last.
    X509_set_issuer_name(c, name);
    X509_set_pubkey(c, m_parts->key);
    X509_sign(c, m_parts->key, EVP_sha256());
    m_parts->certificate = c;
}

ServerTls::~ServerTls()
{
    for (SSL_CTX* ctx : m_parts->contexts)
        SSL_CTX_free(ctx);
    X509_free(m_parts->certificate);
    EVP_PKEY_free(m_parts->key);
    delete m_parts;
}

SSL_CTX* ServerTls::newContext()
{
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, m_parts->certificate);
    SSL_CTX_use_PrivateKey(ctx, m_parts->key);
    m_parts->contexts.push_back(ctx);
    return ctx;
}

std::string ServerTls::fingerprint() const
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(m_parts->certificate, EVP_sha256(), digest, &length);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        if (i)
            out += ':';
        // High half first: the byte 0x3F gives "3F". The 32 bytes of SHA-256 make 95 characters
        // with their colons.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

} // namespace testing_support
