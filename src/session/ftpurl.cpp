/*
 * Turns an address typed by a user into an FtpUrl, or into one error sentence to show.
 * parseFtpUrl() cuts the text at its raw separators first, then gives scheme, login, host with
 * port, and folder to a parser each, stopping at the first that fails. Percent-decoding comes only
 * after the cutting, so an encoded separator can't move a boundary. Parts the address leaves out
 * keep the defaults of FtpUrl.
 */
#include "ftpurl.h"

#include "ftp/ascii.h"

#include <arpa/inet.h>

#include <algorithm>

namespace {

bool isUnreserved(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Non-ASCII bytes are taken as they are, as in an IRI (RFC 3987): "ftp://host/Müll/" is what a
// user types in a terminal.
bool isNonAscii(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

// The separators ":", "@", "/", "[" and "]" are missing on purpose: a part that may hold one raw
// has to name it in the `extra` of decode().
bool isSubDelim(char c)
{
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Returns -1 for anything but a hex digit, since 0 is a real value.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Without the cast, a platform with signed char would see the bytes of "ü" as negative, below
// 0x20, and refuse them as control characters.
bool isControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

/// Percent-decodes `text`, whose raw characters must be unreserved, sub-delims or one of
/// `extra`. Control characters are refused, encoded or not: a line break or NUL would end or
/// split the FTP command that carries the text.
bool decode(std::string_view text, std::string_view extra, const char* what, std::string& out,
            std::string& error)
{
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: in "%4" at the very end, i + 2 equals the
            // size, so the sign is refused rather than read past.
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                error = std::string("A percent sign in the ") + what +
                        " must be followed by two hexadecimal digits.";
                return false;
            }
            // "%C3" gives 12 * 16 + 3 = 195, the first byte of "ü" in UTF-8; the loop's own ++i
            // steps over the sign, and the line below over the digits.
            c = static_cast<char>(high * 16 + low);
            i += 2;
        } else if (!isControl(c) && !isNonAscii(c) && !isUnreserved(c) && !isSubDelim(c) &&
                   extra.find(c) == std::string_view::npos) {
            error = std::string("The ") + what + " holds a character that must be percent-encoded: \"" + c +
                    "\".";
            return false;
        }
        // Tested after decoding, so that "%0A" is caught like a raw line break.
        if (isControl(c)) {
            error = std::string("The ") + what + " holds a line break or another control character.";
            return false;
        }
        out += c;
    }
    return true;
}

// Walks from lead byte to lead byte, checking that each is followed by as many continuation bytes
// (10xxxxxx) as it announces. Empty text passes.
bool validUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // The 4 marks a byte that can't begin a character, such as a stray continuation byte or
        // 0xc0.
        const std::size_t more = lead < 0x80                    ? 0
                                 : lead >= 0xc2 && lead <= 0xdf ? 1
                                 : lead >= 0xe0 && lead <= 0xef ? 2
                                 : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                                : 4;
        // i + more is the index of the character's last byte, so a sequence cut off by the end of
        // the text fails before it is read.
        if (more == 4 || i + more >= s.size())
            return false;
        for (std::size_t k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

struct SchemeName
{
    std::string_view name;
    ServerAddress::Scheme scheme;
};
constexpr SchemeName schemes[] = {{"ftp", ServerAddress::Scheme::Plain},
                                  {"ftps", ServerAddress::Scheme::ImplicitTls},
                                  {"ftpes", ServerAddress::Scheme::ExplicitTls}};

bool parseScheme(std::string_view name, FtpUrl& url, std::string& error)
{
    // The whole name has to match, so the order of the table doesn't matter although "ftp" begins
    // all three words.
    for (const auto& s : schemes)
        if (ascii::equalsNoCase(name, s.name)) {
            url.scheme = s.scheme;
            return true;
        }
    error = "The address must start with ftp://, ftps:// or ftpes://.";
    return false;
}

bool parseUserInfo(std::string_view info, FtpUrl& url, std::string& error)
{
    // The first colon splits, so "a:b:c" is user "a" with password "b:c"; a colon in the user name
    // must be written %3A.
    const auto colon = info.find(':');
    std::string user, password;
    // An "@" inside the user name or password must be written %40; the last "@" ends them.
    if (!decode(info.substr(0, colon), "", "user name", user, error))
        return false;
    if (colon != std::string_view::npos && !decode(info.substr(colon + 1), ":", "password", password, error))
        return false;
    // Checked on the decoded text, because "%C3%BC" only becomes a UTF-8 character once both bytes
    // are there.
    if (!validUtf8(user) || !validUtf8(password)) {
        error = "The user name or password is not valid UTF-8.";
        return false;
    }
    if (!user.empty())
        url.user = user;
    // Set even when empty: "user:@host" states an empty password, while "user@host" leaves the
    // field alone.
    if (colon != std::string_view::npos)
        url.password = password;
    return true;
}

bool parsePortText(std::string_view text, FtpUrl& url, std::string& error)
{
    if (text.empty())
        return true; // "host:" means the usual port (RFC 3986, 3.2.3)
    unsigned long value = 0;
    for (char c : text) {
        // Testing the value before each step keeps it at 65535 * 10 + 9 at most, so no run of
        // digits can overflow it. Bad input becomes 0, which the range check below refuses.
        if (c < '0' || c > '9' || value > 65535) {
            value = 0;
            break;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value < 1 || value > 65535) {
        error = "The port must be a number from 1 to 65535.";
        return false;
    }
    url.port = static_cast<uint16_t>(value);
    return true;
}

bool parseHostPort(std::string_view hostPort, FtpUrl& url, std::string& error)
{
    std::string_view portText;
    bool hasPort = false;
    // Brackets keep the colons of an IPv6 address apart from the one before a port. What they hold
    // is not percent-decoded.
    if (!hostPort.empty() && hostPort.front() == '[') {
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos) {
            error = "The IPv6 address has no closing \"]\".";
            return false;
        }
        const std::string literal(hostPort.substr(1, close - 1));
        // inet_pton reads up to a NUL: "[::1", a NUL and more would pass as "::1", the rest kept.
        if (std::any_of(literal.begin(), literal.end(),
                        [](char c) { return isControl(c) || isNonAscii(c); })) {
            error = "The IPv6 address holds a character no IPv6 address has.";
            return false;
        }
        in6_addr address;
        if (inet_pton(AF_INET6, literal.c_str(), &address) != 1) {
            error = "\"" + literal + "\" is not an IPv6 address.";
            return false;
        }
        // Stored without the brackets, so code that writes the address out again has to add them.
        url.host = literal;
        const auto rest = hostPort.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            error = "Only a port may follow the IPv6 address.";
            return false;
        }
        hasPort = !rest.empty();
        portText = hasPort ? rest.substr(1) : rest;
    } else {
        // An IPv6 address without brackets fails here: "::1" splits into host ":" and port "1",
        // and decode() refuses the raw colon.
        const auto colon = hostPort.rfind(':');
        hasPort = colon != std::string_view::npos;
        portText = hasPort ? hostPort.substr(colon + 1) : std::string_view{};
        if (!decode(hostPort.substr(0, colon), "", "server name", url.host, error))
            return false;
        if (!validUtf8(url.host)) {
            error = "The server name is not valid UTF-8.";
            return false;
        }
        // Percent-encoding is for the non-ASCII letters of a name: an encoded ":", "/" or "@"
        // would turn into a port, a path or a login wherever the name is written out again.
        if (!std::all_of(url.host.begin(), url.host.end(),
                         [](char c) { return isUnreserved(c) || isSubDelim(c) || isNonAscii(c); })) {
            error = "The server name holds a character no server name has.";
            return false;
        }
    }
    if (url.host.empty()) {
        error = "The address names no server.";
        return false;
    }
    return !hasPort || parsePortText(portText, url, error);
}

/// "/pub/linux" and "/pub/linux/" both name the folder "/pub/linux/".
bool parseFolder(std::string_view path, FtpUrl& url, std::string& error)
{
    url.folder = "/";
    // The path is empty or begins with "/", as the caller cuts it there; index 1 skips that slash,
    // and an empty path or "/" leaves the root.
    std::size_t start = 1;
    while (start < path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string name;
        if (!decode(path.substr(start, end - start), ":@", "path", name, error))
            return false;
        // Looks at the decoded name, so "%2E%2E" is refused like "..", and "a%2Fb" can't pass as
        // two folders. "/pub//linux" fails for its empty name.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
            error = "The path holds an empty folder name, \".\", \"..\" or an encoded \"/\".";
            return false;
        }
        url.folder += name + "/";
        // Steps past the slash; after a closing one this equals the size, so the loop ends without
        // seeing an empty last name.
        start = end + 1;
    }
    return true;
}

} // namespace

std::optional<FtpUrl> parseFtpUrl(std::string_view text, std::string& error)
{
    FtpUrl url;
    const auto schemeEnd = text.find("://");
    // Without "://" an empty name is passed, which matches no scheme, so the line below never adds
    // 3 to npos.
    if (!parseScheme(text.substr(0, schemeEnd == std::string_view::npos ? 0 : schemeEnd), url, error))
        return std::nullopt;
    text.remove_prefix(schemeEnd + 3);
    // Searches login, host and path alike, so a password with "?" or "#" must write them %3F and
    // %23.
    if (text.find_first_of("?#") != std::string_view::npos) {
        error = "The address holds a query (\"?\") or a fragment (\"#\"), which FTP has no use for.";
        return std::nullopt;
    }
    // find() gives npos when there is no path; min() then takes the whole text as the authority.
    const auto authorityEnd = std::min(text.find('/'), text.size());
    const std::string_view authority = text.substr(0, authorityEnd);
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos && !parseUserInfo(authority.substr(0, at), url, error))
        return std::nullopt;
    if (!parseHostPort(at == std::string_view::npos ? authority : authority.substr(at + 1), url, error))
        return std::nullopt;
    if (!parseFolder(text.substr(authorityEnd), url, error))
        return std::nullopt;
    return url;
}
