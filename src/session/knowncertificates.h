#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// Certificates the user chose to trust, by host and port: their SHA-256 fingerprints in a file
/// of lines "host port fingerprint". A host that shows another certificate later is not
/// silently accepted.
class KnownCertificates
{
  public:
    /// `path` defaults to $XDG_DATA_HOME/quillon/certificates (~/.local/share/quillon/...).
    explicit KnownCertificates(std::string path = defaultPath());

    std::optional<std::string> fingerprint(const std::string& host, uint16_t port) const;
    /// Remembers (or replaces) a host's fingerprint; false with a reason when it cannot be kept.
    bool remember(const std::string& host, uint16_t port, const std::string& fingerprint, std::string& error);

    static std::string defaultPath();

  private:
    std::string m_path;
};
