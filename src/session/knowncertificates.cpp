#include "knowncertificates.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

std::string keyOf(const std::string& host, uint16_t port)
{
    return host + " " + std::to_string(port);
}

} // namespace

KnownCertificates::KnownCertificates(std::string path) : m_path(std::move(path)) {}

std::string KnownCertificates::defaultPath()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : "/tmp") + "/.local/share";
    }
    return base + "/quillon/certificates";
}

std::optional<std::string> KnownCertificates::fingerprint(const std::string& host, uint16_t port) const
{
    std::ifstream in(m_path);
    std::string line;
    const std::string key = keyOf(host, port) + " ";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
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
    std::vector<std::string> lines;
    {
        std::ifstream in(m_path);
        std::string line;
        const std::string key = keyOf(host, port) + " ";
        while (std::getline(in, line))
            if (line.rfind(key, 0) != 0 && !line.empty())
                lines.push_back(line);
    }
    lines.push_back(keyOf(host, port) + " " + fingerprint);
    const std::string temp = m_path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        for (const auto& line : lines)
            out << line << "\n";
        if (!out.flush()) {
            error = std::strerror(errno);
            return false;
        }
    }
    if (std::rename(temp.c_str(), m_path.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}
