#pragma once

#include <cstdint>
#include <string>

/// A server text split into its scheme and host: "ftpes://host" asks for explicit TLS,
/// "ftps://host" for implicit TLS, "ftp://host" or a bare host for plain FTP.
struct ServerAddress
{
    enum class Scheme
    {
        Plain,
        ExplicitTls,
        ImplicitTls
    };
    Scheme scheme = Scheme::Plain;
    std::string host;

    /// The port to use: implicit TLS listens on 990 unless the port field names another
    /// than FTP's usual 21.
    uint16_t port(uint16_t given) const;
};

ServerAddress parseServerAddress(const std::string& text);
