#pragma once

#include "serveraddress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// An ftp://, ftps:// or ftpes:// address taken apart: scheme, user, password, server, port
/// and folder, percent-decoded (RFC 3986; the FTP parts of RFC 1738).
///
///   ftp://user:p%40ss@ftp.example.org:2121/pub/linux/
///   ftpes://[2001:db8::1]/incoming
struct FtpUrl
{
    ServerAddress::Scheme scheme = ServerAddress::Scheme::Plain;
    std::optional<std::string> user;     ///< none given: an anonymous login
    std::optional<std::string> password; ///< none given
    std::string host;                    ///< an IPv6 literal without its brackets
    std::optional<uint16_t> port;        ///< none given: the scheme's usual port
    /// The folder to open as an absolute folder path ending in "/" ("/" for none), in the
    /// server's bytes.
    std::string folder = "/";
};

/// Takes an address apart; nullopt with the reason in `error` (one sentence, for a message
/// box) when it is not one Quillon can use.
std::optional<FtpUrl> parseFtpUrl(std::string_view text, std::string& error);
