#include "knowncertificates.h"

#include "core/paths.h"
#include "core/wholefile.h"
#include "ftp/ascii.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

/// The host as a key: host names match without regard to case, a final dot and the brackets
/// of an IPv6 address change nothing. "Example.com" and "example.com" must not be two hosts,
/// or a changed certificate reached under the other spelling would be asked about anew.
std::string keyOf(std::string host, uint16_t port)
{
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    return ascii::toLower(host) + " " + std::to_string(port);
}

/// The key of a stored line "host port fingerprint", normalised as keyOf does; lines written
/// before normalisation still match.
std::string lineKey(const std::string& line)
{
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos)
        return {};
    const std::string port = line.substr(first + 1, second - first - 1);
    char* end = nullptr;
    const unsigned long number = std::strtoul(port.c_str(), &end, 10);
    if (port.empty() || *end != '\0' || number > 65535)
        return {};
    return keyOf(line.substr(0, first), static_cast<uint16_t>(number));
}

} // namespace

KnownCertificates::KnownCertificates(std::string path) : m_path(std::move(path)) {}

std::string KnownCertificates::defaultPath()
{
    return xdgBaseFolder("XDG_DATA_HOME", "/.local/share") + "/quillon/certificates";
}

std::optional<std::string> KnownCertificates::fingerprint(const std::string& host, uint16_t port) const
{
    std::ifstream in(m_path);
    std::string line;
    const std::string key = keyOf(host, port);
    while (std::getline(in, line))
        if (lineKey(line) == key)
            return line.substr(line.rfind(' ') + 1);
    return std::nullopt;
}

bool KnownCertificates::remember(const std::string& host, uint16_t port, const std::string& fingerprint,
                                 std::string& error)
{
    if (host.find_first_of(" \r\n") != std::string::npos) {
        error = "The host name holds a blank or a line break";
        return false;
    }
    // The folders are made as needed, private to the user.
    for (std::size_t slash = m_path.find('/', 1); slash != std::string::npos;
         slash = m_path.find('/', slash + 1))
        ::mkdir(m_path.substr(0, slash).c_str(), 0700);
    const std::string key = keyOf(host, port);
    std::string text;
    {
        // A store that is there but cannot be read is kept as it is: rewriting it with only
        // the new entry would forget every certificate trusted before.
        errno = 0;
        std::ifstream in(m_path);
        if (!in && errno != ENOENT) {
            error = "The remembered certificates (" + m_path + ") cannot be read (" +
                    std::strerror(errno ? errno : EIO) + "); they are left as they are";
            return false;
        }
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && lineKey(line) != key)
                text += line + "\n";
        if (in.bad()) {
            error = "The remembered certificates (" + m_path +
                    ") could not be read to the end; they are left as they are";
            return false;
        }
    }
    text += key + " " + fingerprint + "\n";
    return replaceWholeFile(m_path, text, error);
}
