// ftp:// addresses come from any web page a user clicks. An address taken apart keeps the
// parser's promises: a server name that is a name (or an IPv6 literal), a port in range, a
// folder path of plain folder names, no control character anywhere; and written out again it
// reads back the same.

#include "session/ftpurl.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool holdsControl(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool isIpv6(const std::string& host)
{
    in6_addr address;
    return inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

/// Every byte but the unreserved ones percent-encoded.
std::string encode(std::string_view s)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

std::string writeOut(const FtpUrl& url)
{
    std::string text = url.scheme == ServerAddress::Scheme::ImplicitTls   ? "ftps://"
                       : url.scheme == ServerAddress::Scheme::ExplicitTls ? "ftpes://"
                                                                          : "ftp://";
    if (url.user || url.password) {
        text += encode(url.user.value_or(""));
        if (url.password)
            text += ":" + encode(*url.password);
        text += "@";
    }
    text += url.host.find(':') != std::string::npos ? "[" + url.host + "]" : encode(url.host);
    if (url.port)
        text += ":" + std::to_string(*url.port);
    // The folder's names, each encoded, between its slashes.
    std::size_t start = 1;
    text += "/";
    while (start < url.folder.size()) {
        const std::size_t end = url.folder.find('/', start);
        text += encode(url.folder.substr(start, end - start)) + "/";
        start = end + 1;
    }
    return text;
}

void check(bool promise)
{
    if (!promise)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto url = parseFtpUrl(text, error);
    if (!url) {
        check(!error.empty()); // a refusal always says why
        return 0;
    }
    // A server name is one name: nothing that ends it, splits it or leads elsewhere.
    check(!url->host.empty() && !holdsControl(url->host));
    check(url->host.find_first_of("/@?#[] \\") == std::string::npos);
    check(url->host.find(':') == std::string::npos || isIpv6(url->host));
    check(!url->port || *url->port != 0);
    check(!url->user || (!url->user->empty() && !holdsControl(*url->user)));
    check(!url->password || !holdsControl(*url->password));
    // The folder: absolute, ending in "/", plain names only.
    const std::string& folder = url->folder;
    check(!folder.empty() && folder.front() == '/' && folder.back() == '/' && !holdsControl(folder));
    check(folder.find("//") == std::string::npos && folder.find("/./") == std::string::npos &&
          folder.find("/../") == std::string::npos);

    // Written out again, the address reads back the same.
    std::string again;
    const auto back = parseFtpUrl(writeOut(*url), again);
    check(back && back->scheme == url->scheme && back->user == url->user && back->password == url->password &&
          back->host == url->host && back->port == url->port && back->folder == url->folder);
    return 0;
}
