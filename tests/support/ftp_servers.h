#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace testing_support {

/// One real FTP server started for the test suite on a free loopback port, with a fresh
/// temporary root of its own and its own user and password.
class FtpServer
{
  public:
    enum class Kind
    {
        Pyftpdlib,
        Vsftpd,
        Proftpd,  ///< unpacked, not installed (scripts/deps); offers file digests
        PureFtpd, ///< unpacked, not installed (scripts/deps); no implicit TLS
    };

    /// `listen` is the loopback address to serve on (pyftpdlib only; the others serve 127.0.0.1).
    explicit FtpServer(Kind kind, std::string listen = "127.0.0.1");
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    /// vsftpd only: log the user in at the root's full path instead of locking it in there.
    void setLoginAtFullPath(bool on) { m_fullPath = on; }

    /// Require explicit TLS with a self-signed certificate for "localhost" (vsftpd and ProFTPD
    /// also insist that data connections resume a TLS session).
    void setTls(bool on) { m_tls = on; }
    /// With TLS: present this PEM file (key and certificate) instead of a fresh self-signed one.
    void setCertificate(std::filesystem::path pem) { m_certificate = std::move(pem); }
    /// vsftpd and ProFTPD, with TLS: implicit TLS (from the first byte) instead of AUTH TLS.
    void setImplicitTls(bool on) { m_implicit = on; }
    /// pyftpdlib only: data connections move at most this many bytes a second each way.
    void setThrottle(int bytesPerSecond) { m_throttle = bytesPerSecond; }
    /// pyftpdlib only: how the server meets a restart (REST) of a transfer.
    enum class Restart
    {
        Offered, ///< as any server: named in FEAT, and honoured
        Missing, ///< neither named in FEAT nor understood
        Ignored, ///< named and answered 350, but the file is sent from its start all the same
    };
    void setRestart(Restart restart) { m_restart = restart; }
    /// pyftpdlib only: the server closes a control connection idle this many seconds, with
    /// "421 Control connection timed out." (0: its default of 300 seconds).
    void setIdleTimeout(int seconds) { m_idleTimeout = seconds; }
    /// vsftpd only: how many sessions one address may have at once (0: no limit); one more is
    /// refused with 421.
    void setSessionsPerAddress(int sessions) { m_sessionsPerAddress = sessions; }
    /// pyftpdlib only: a folder (below the root) whose files may be listed but not read.
    void setUnreadableFolder(std::string folder) { m_unreadable = std::move(folder); }
    /// pyftpdlib only: the server does not know APPE, as some servers do not add to files.
    void setAppendMissing(bool on) { m_appendMissing = on; }
    /// pyftpdlib only: a folder (below the root) where files may be written but not renamed.
    void setNoRenameFolder(std::string folder) { m_noRename = std::move(folder); }
    /// pyftpdlib only: a folder (below the root) that may be entered but not listed (550).
    void setUnlistableFolder(std::string folder) { m_unlistable = std::move(folder); }
    /// The PEM file (certificate and key) the server presents, once started with TLS.
    std::filesystem::path certificateFile() const
    {
        return m_certificate.empty() ? m_base / "server.pem" : m_certificate;
    }

    /// Starts the server and waits (bounded) for its greeting. False with a reason in error().
    bool start();
    void stop();

    Kind kind() const { return m_kind; }
    const char* name() const { return nameOf(m_kind); }
    static const char* nameOf(Kind kind);
    const std::string& host() const { return m_listen; }
    uint16_t port() const { return m_port; }
    const std::string& user() const { return m_user; }
    const std::string& password() const { return m_password; }
    const std::filesystem::path& root() const { return m_root; }
    const std::string& error() const { return m_error; }

    /// A folder under the root where the server lets the user read but change nothing.
    static constexpr const char* lockedFolder = "locked";

    /// Writes a file under the root, owned by the server's user.
    void putFile(const std::string& relative, const std::string& content) const;
    void makeFolder(const std::string& relative) const;
    /// Reads a file under the root.
    std::string readFile(const std::string& relative) const;
    /// The server's log of transfers so far (pyftpdlib: "STOR /f completed=0 ..."; vsftpd:
    /// "FAIL UPLOAD: ..."; ProFTPD: xferlog lines, "c" or "i" last).
    std::string log() const;
    bool exists(const std::string& relative) const;
    /// Makes the locked folder's contents refuse changes (call after filling it).
    void lock() const;

  private:
    void own(const std::filesystem::path& p) const;

    Kind m_kind;
    std::string m_listen;
    std::filesystem::path m_base;
    std::filesystem::path m_root;
    std::string m_user = "quillon";
    std::string m_password;
    uint16_t m_port = 0;
    bool m_fullPath = false;
    bool m_tls = false;
    bool m_implicit = false;
    int m_throttle = 0;
    Restart m_restart = Restart::Offered;
    int m_idleTimeout = 0;
    int m_sessionsPerAddress = 0;
    std::string m_unreadable;
    bool m_appendMissing = false;
    std::string m_noRename;
    std::string m_unlistable;
    std::filesystem::path m_certificate;
    pid_t m_pid = -1;
    uid_t m_uid = 0;
    std::string m_error;
};

/// Path of a script under tests/servers.
std::filesystem::path serverScript(const std::string& name);

/// A deterministic byte pattern of the given size, so transfers can be compared byte for byte.
std::string pattern(std::size_t size, unsigned seed = 1);

} // namespace testing_support
