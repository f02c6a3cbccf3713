/*
 * Runs a real FTP server as a child process for a test. The constructor lays out a temporary
 * directory tree, start() turns the chosen options into arguments and QUILLON_ environment
 * variables, forks, and returns once the port answers, and stop() ends the child and reaps it.
 * Options are read when start() runs, so a setter called later does not reach a running server.
 * The file helpers work straight on the served root on disk, without FTP, and hand what they
 * create to the uid in m_uid. The destructor stops the server before it deletes the tree.
 */
#include "ftp_servers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef QUILLON_TEST_SERVERS_DIR
#error "QUILLON_TEST_SERVERS_DIR must name tests/servers"
#endif

namespace fs = std::filesystem;

namespace testing_support {

namespace {

/// The user that vsftpd and ProFTPD run a session as, and that owns the files under the root.
constexpr uid_t testUid = 4242;

// Two random numbers in hex without padding, so the length varies; hex digits need no quoting in a
// path or an argument.
std::string randomToken()
{
    std::random_device rd;
    std::ostringstream s;
    s << std::hex << rd() << rd();
    return s.str();
}

// Binding to port 0 makes the kernel pick an unused port, and getsockname() then overwrites the
// address with the one actually bound. The socket is closed again so that the server can bind the
// same number.
uint16_t freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(fd);
    // Tested only after the close, so that the throw does not leave the descriptor open.
    if (!bound)
        throw std::runtime_error("no free port on loopback");
    return ntohs(a.sin_port);
}

/// True once something on the port answers with a 220 greeting (bounded wait).
bool waitForGreeting(const std::string& host, uint16_t port, std::chrono::seconds limit, bool encrypted)
{
    sockaddr_storage address{};
    socklen_t length = 0;
    // A colon appears in an IPv6 address but never in a dotted IPv4 one, so it decides the family.
    if (host.find(':') != std::string::npos) {
        auto& a6 = reinterpret_cast<sockaddr_in6&>(address);
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(port);
        inet_pton(AF_INET6, host.c_str(), &a6.sin6_addr);
        length = sizeof a6;
    } else {
        auto& a4 = reinterpret_cast<sockaddr_in&>(address);
        a4.sin_family = AF_INET;
        a4.sin_port = htons(port);
        inet_pton(AF_INET, host.c_str(), &a4.sin_addr);
        length = sizeof a4;
    }
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        // Each attempt gets a new socket, because one whose connect() has failed cannot be relied
        // on to connect later.
        int fd = ::socket(address.ss_family, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
            // Under implicit TLS the greeting is encrypted: a connection that is taken will do.
            if (encrypted) {
                ::close(fd);
                return true;
            }
            // A server may take the connection before it greets, so the reply gets up to two
            // seconds. The limit is checked only between attempts, so the last attempt can run
            // past it.
            pollfd p{fd, POLLIN, 0};
            // Three bytes are read into four, which leaves the terminating zero that the string
            // comparison needs.
            char buf[4] = {};
            if (::poll(&p, 1, 2000) > 0 && ::recv(fd, buf, 3, 0) == 3 && std::string(buf) == "220") {
                ::close(fd);
                return true;
            }
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

fs::path serverScript(const std::string& name)
{
    return fs::path(QUILLON_TEST_SERVERS_DIR) / name;
}

// An xorshift generator that takes one step per byte and keeps the low byte of its state. The same
// seed gives the same sequence, so a shorter pattern is a prefix of a longer one.
std::string pattern(std::size_t size, unsigned seed)
{
    std::string out(size, '\0');
    // The added 1 keeps seed 0 from starting at state zero, which xorshift never leaves. Seed 0
    // starts at 1, one step makes that 0x42021, and the first byte is 0x21.
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<char>(x);
    }
    return out;
}

// Prepares the tree on disk but starts nothing. m_uid has to be set before own() and makeFolder()
// use it, and the root has to exist before its owner is changed.
FtpServer::FtpServer(Kind kind, std::string listen)
    : m_kind(kind), m_listen(std::move(listen)), m_password("pw-" + randomToken())
{
    m_base = fs::temp_directory_path() / ("quillon-test-" + std::string(name()) + "-" + randomToken());
    m_root = m_base / "root";
    m_uid = kind == Kind::Pyftpdlib ? ::getuid() : testUid;
    fs::create_directories(m_root);
    // Sessions running under another uid must pass through the base to reach the root, so everyone
    // may read and enter it, while only the owner may write.
    fs::permissions(m_base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    own(m_root);
    makeFolder(lockedFolder);
}

const char* FtpServer::nameOf(Kind kind)
{
    // There is no default case, so a compiler with switch warnings enabled points out a new Kind
    // that has no name here.
    switch (kind) {
    case Kind::Pyftpdlib:
        return "pyftpdlib";
    case Kind::Vsftpd:
        return "vsftpd";
    case Kind::Proftpd:
        return "proftpd";
    case Kind::PureFtpd:
        return "pure-ftpd";
    }
    return "?";
}

FtpServer::~FtpServer()
{
    stop();
    // The overload with an error code reports a failed removal there instead of throwing out of
    // the destructor.
    std::error_code ec;
    fs::remove_all(m_base, ec);
}

// Port, arguments and certificate are settled before the fork, so the child only has to set its
// environment and exec. A failure is reported as false with m_error set.
bool FtpServer::start()
{
    int out[2];
    // Close-on-exec drops both pipe ends in the server; only the copy that dup2() puts on standard
    // output stays open, since dup2() does not carry the flag over.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return false;
    }
    // pyftpdlib reports its port on standard output after it has started; the others are told
    // theirs as an argument.
    if (m_kind != Kind::Pyftpdlib)
        m_port = freePort();
    // The first entry is the full path to run, because execv() does not search PATH. The rest are
    // positional, so their order has to match what each script expects.
    std::vector<std::string> args;
    if (m_kind == Kind::Pyftpdlib)
        args = {"/usr/bin/python3", serverScript("pyftpd_server.py").string(),
                m_root.string(),    m_user,
                m_password,         lockedFolder};
    else if (m_kind == Kind::Proftpd || m_kind == Kind::PureFtpd)
        args = {serverScript(m_kind == Kind::Proftpd ? "proftpd_server.sh" : "pureftpd_server.sh").string(),
                m_root.string(),
                m_user,
                m_password,
                std::to_string(m_port),
                std::to_string(m_uid)};
    else
        args = {serverScript("vsftpd_server.sh").string(),
                m_root.string(),
                m_user,
                m_password,
                std::to_string(m_port),
                std::to_string(m_uid),
                m_fullPath ? "home" : "chroot"};

    // A certificate given by the caller is used as it is. Otherwise openssl writes the key to
    // server.pem and the certificate to server.pem.crt, and the second is appended to the first so
    // that one file holds both.
    if (m_tls && m_certificate.empty()) {
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
                                    "-addext subjectAltName=DNS:localhost -keyout '" +
                                    certificateFile().string() + "' -out '" + certificateFile().string() +
                                    ".crt' 2>/dev/null && cat '" + certificateFile().string() + ".crt' >> '" +
                                    certificateFile().string() + "'";
        if (std::system(command.c_str()) != 0) {
            m_error = "openssl could not make a certificate";
            return false;
        }
    }
    // Taken before the fork so that the child can compare it with getppid(): if the parent died
    // before the death signal was requested, no signal would come, and the child exits by itself.
    pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // The server must not outlive a test run that crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        ::dup2(out[1], STDOUT_FILENO);
        ::setenv("QUILLON_LISTEN", m_listen.c_str(), 1);
        if (m_tls)
            ::setenv("QUILLON_TLS_CERT", certificateFile().c_str(), 1);
        if (m_implicit)
            ::setenv("QUILLON_TLS_IMPLICIT", "1", 1);
        ::setenv("QUILLON_LOG", (m_base / "server.log").c_str(), 1);
        // Zero, empty and default settings are not exported, which leaves the server script to its
        // own default.
        if (m_throttle > 0)
            ::setenv("QUILLON_THROTTLE", std::to_string(m_throttle).c_str(), 1);
        if (m_restart != Restart::Offered)
            ::setenv("QUILLON_REST", m_restart == Restart::Missing ? "missing" : "ignored", 1);
        if (m_idleTimeout > 0)
            ::setenv("QUILLON_IDLE_TIMEOUT", std::to_string(m_idleTimeout).c_str(), 1);
        if (m_sessionsPerAddress > 0)
            ::setenv("QUILLON_MAX_PER_IP", std::to_string(m_sessionsPerAddress).c_str(), 1);
        if (!m_unreadable.empty())
            ::setenv("QUILLON_UNREADABLE", m_unreadable.c_str(), 1);
        if (m_appendMissing)
            ::setenv("QUILLON_APPE", "missing", 1);
        if (!m_noRename.empty())
            ::setenv("QUILLON_NO_RENAME", m_noRename.c_str(), 1);
        if (!m_unlistable.empty())
            ::setenv("QUILLON_UNLISTABLE", m_unlistable.c_str(), 1);
        // execv() wants a null-terminated array of writable pointers. They point into the strings
        // of args, which must stay unchanged until the call.
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);

    // Reads the port a byte at a time up to the newline, waiting at most ten seconds for each
    // byte. "40121" gives 40121; if the server exits or stays silent before any digit, atoi()
    // returns 0, which counts as a failed start below.
    if (m_kind == Kind::Pyftpdlib) {
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 10000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        m_port = static_cast<uint16_t>(std::atoi(line.c_str()));
    }
    ::close(out[0]);
    if (m_port == 0 || !waitForGreeting(m_listen, m_port, std::chrono::seconds(15), m_implicit)) {
        // stop() also reaps a child that ended at once, such as one that left with 127 because the
        // exec failed.
        m_error = std::string(name()) + " did not start";
        stop();
        return false;
    }
    return true;
}

// Does nothing without a child, so the destructor can call it after an explicit stop().
void FtpServer::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // waitpid() returns 0 while the child still runs. 100 rounds of 20 ms give it about two
        // seconds to end in an orderly way before SIGKILL.
        for (int i = 0; i < 100 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

// lchown() changes a symbolic link itself, not its target. A refusal is an error only for root: an
// ordinary user cannot give files away, so such a run goes on with files under its own uid.
void FtpServer::own(const fs::path& p) const
{
    if (::lchown(p.c_str(), m_uid, m_uid) != 0 && ::getuid() == 0)
        throw std::runtime_error("chown " + p.string() + ": " + std::strerror(errno));
}

void FtpServer::putFile(const std::string& relative, const std::string& content) const
{
    fs::path p = m_root / relative;
    // The stream is a temporary, so the content is flushed and the file closed before the owner
    // changes. It creates no folders: the parent must exist already.
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    own(p);
}

// Missing parents are created too, but only the last folder changes owner: for "a/b", a new "a"
// stays with the user running the tests.
void FtpServer::makeFolder(const std::string& relative) const
{
    fs::path p = m_root / relative;
    fs::create_directories(p);
    own(p);
}

// A missing file reads as an empty string, just like an empty one; exists() tells them apart.
std::string FtpServer::readFile(const std::string& relative) const
{
    std::ifstream in(m_root / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Read afresh from disk on each call, and empty as long as the server has written nothing. The log
// lies beside the root, not in it, so it does not show up in listings.
std::string FtpServer::log() const
{
    std::ifstream in(m_base / "server.log", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool FtpServer::exists(const std::string& relative) const
{
    return fs::exists(m_root / relative);
}

void FtpServer::lock() const
{
    // vsftpd runs the session as the test user, so plain permissions refuse changes; pyftpdlib
    // runs as whoever started it and refuses through its own per-folder permissions instead.
    fs::path locked = m_root / lockedFolder;
    // Without its write permission a folder lets no entry be created, deleted or renamed in it.
    // The iterator visits what lies below the locked folder but not the folder itself, which is
    // why it is handled after the loop.
    for (auto& entry : fs::recursive_directory_iterator(locked))
        if (entry.is_directory())
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                              fs::perms::group_read | fs::perms::group_exec |
                                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
}

} // namespace testing_support
