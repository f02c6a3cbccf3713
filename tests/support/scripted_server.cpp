/*
 * Plays the server end of an FTP session on loopback, reply by reply, so that a client can be led
 * through exact sequences of answers and failures. The constructor binds a free port and starts a
 * thread that accepts one client and runs the script, which calls back into the helpers on that
 * same thread. Control bytes gather in m_pending, from which readCommand cuts lines; a data
 * connection goes through listenForData, acceptData, the transfer and closeData, in that order.
 * The last two functions build ready-made scripts from these helpers.
 */
#include "scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace testing_support {

namespace {

/// Every wait of a blocking socket ends within a few seconds.
void boundWaits(int fd, int seconds)
{
    timeval t{seconds, 0};
    // The limit holds for each single read or write on the socket, not for a whole exchange.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

// Takes the server's side of a TLS handshake and returns an SSL object the caller must free, or
// null on failure. The descriptor stays the caller's in both cases: SSL_set_fd does not hand over
// its ownership, so SSL_free leaves it open.
SSL* handshake(int fd, SSL_CTX* ctx)
{
    boundWaits(fd, 10);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return nullptr;
    }
    return ssl;
}

} // namespace

ScriptedServer::ScriptedServer(Script script)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listener, 4) != 0)
        throw std::runtime_error("the scripted server cannot listen on loopback");
    // The zeroed address asked for port 0, so the system chose one and getsockname tells which.
    // m_port is written before the thread starts and not changed later, so port() needs no lock.
    socklen_t len = sizeof a;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this, script = std::move(script)] {
        pollfd p{m_listener, POLLIN, 0};
        // Without a client the thread ends after 10 s and the script never runs, which keeps the
        // destructor's join from waiting forever.
        if (::poll(&p, 1, 10000) <= 0)
            return;
        m_client = ::accept(m_listener, nullptr, nullptr);
        if (m_client >= 0)
            script(*this);
    });
}

ScriptedServer::~ScriptedServer()
{
    // Wake a script that still waits on the client: the test is over.
    if (m_client >= 0)
        ::shutdown(m_client, SHUT_RDWR);
    // The script's thread uses everything released below, so the join has to come first.
    m_thread.join();
    closeData();
    if (m_tls)
        SSL_free(m_tls);
    if (m_dataListener >= 0)
        ::close(m_dataListener);
    if (m_client >= 0)
        ::close(m_client);
    ::close(m_listener);
}

bool ScriptedServer::send(const std::string& text)
{
    if (m_tls)
        return SSL_write(m_tls, text.data(), static_cast<int>(text.size())) == static_cast<int>(text.size());
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would end
    // the whole test process.
    return ::send(m_client, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

long ScriptedServer::receive(int fd, SSL* tls, char* buffer, int size)
{
    if (tls)
        return SSL_read(tls, buffer, size);
    return ::recv(fd, buffer, static_cast<std::size_t>(size), 0);
}

std::string ScriptedServer::readCommand()
{
    for (;;) {
        // One read can bring several commands, so the buffer is searched before the socket: with
        // "USER a\r\nPASS b\r\n" pending, this call returns "USER a" and leaves the rest for the
        // next call.
        auto eol = m_pending.find("\r\n");
        if (eol != std::string::npos) {
            std::string line = m_pending.substr(0, eol);
            m_pending.erase(0, eol + 2);
            return line;
        }
        pollfd p{m_client, POLLIN, 0};
        // Bytes that OpenSSL has already decrypted no longer show on the socket, and poll would
        // wait for them in vain. The 5 s start again on each pass, so they limit silence, not the
        // whole command.
        if (!(m_tls && SSL_pending(m_tls) > 0) && ::poll(&p, 1, 5000) <= 0)
            return {};
        char buf[512];
        auto n = receive(m_client, m_tls, buf, sizeof buf);
        if (n <= 0)
            return {};
        m_pending.append(buf, static_cast<std::size_t>(n));
    }
}

bool ScriptedServer::acceptAnother()
{
    if (m_tls) {
        SSL_free(m_tls);
        m_tls = nullptr;
    }
    m_pending.clear();
    // Set to -1 before the close, because the destructor reads m_client from another thread and
    // could otherwise find a number that is already closed.
    const int old = m_client.exchange(-1);
    if (old >= 0)
        ::close(old);
    pollfd p{m_listener, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return false;
    m_client = ::accept(m_listener, nullptr, nullptr);
    return m_client >= 0;
}

void ScriptedServer::acceptLogin()
{
    // The commands are read only to keep step and their text is ignored, so the replies fit only a
    // client that logs in in this order.
    send("220 scripted\r\n");
    readCommand();
    send("331 password please\r\n");
    readCommand();
    send("230 in\r\n");
    readCommand();
    send("500 no FEAT here\r\n");
    readCommand();
    send("200 binary\r\n");
}

bool ScriptedServer::acceptTlsLogin(SSL_CTX* tls)
{
    send("220 scripted\r\n");
    if (readCommand() != "AUTH TLS")
        return false;
    send("234 go ahead\r\n");
    // The 234 above still goes out in clear text; once m_tls is set, send and readCommand use TLS.
    m_tls = handshake(m_client, tls);
    if (!m_tls)
        return false;
    for (const char* reply : {"331 password please\r\n", "230 in\r\n", "200 PBSZ=0\r\n", "200 protected\r\n",
                              "500 no FEAT here\r\n", "200 binary\r\n"}) {
        readCommand();
        send(reply);
    }
    return true;
}

void ScriptedServer::waitForClose()
{
    // readCommand gives up after 5 s of silence, so this ends within a few such waits.
    for (int i = 0; i < 3; ++i) {
        std::string command = readCommand();
        if (command.empty())
            return;
        if (command == "QUIT")
            send("221 Bye\r\n");
    }
}

uint16_t ScriptedServer::listenForData()
{
    // The listener is opened once and kept, so later calls return the same port.
    if (m_dataListener < 0) {
        m_dataListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 tells the script (and so the test) that no data connection can be offered.
        if (::bind(m_dataListener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_dataListener, 4) != 0) {
            ::close(m_dataListener);
            m_dataListener = -1;
            return 0;
        }
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(m_dataListener, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

bool ScriptedServer::acceptData(SSL_CTX* tls)
{
    // After a failed listenForData the descriptor is -1, which poll ignores: the call waits out
    // its 5 s and returns false.
    pollfd p{m_dataListener, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0)
        return false;
    closeData();
    m_data = ::accept(m_dataListener, nullptr, nullptr);
    if (m_data >= 0 && tls)
        m_dataTls = handshake(m_data, tls);
    return m_data >= 0 && (!tls || m_dataTls);
}

bool ScriptedServer::sendData(const std::string& bytes)
{
    if (m_dataTls)
        return SSL_write(m_dataTls, bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    return ::send(m_data, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string ScriptedServer::receiveData()
{
    std::string out;
    char buf[16384];
    pollfd p{m_data, POLLIN, 0};
    long n;
    // The end of the stream, an error and 10 s of silence all end the loop alike, and whatever had
    // arrived is returned.
    while (((m_dataTls && SSL_pending(m_dataTls) > 0) || ::poll(&p, 1, 10000) > 0) &&
           (n = receive(m_data, m_dataTls, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(n));
    return out;
}

void ScriptedServer::closeData()
{
    if (m_dataTls) {
        // Sends the TLS close notice while the socket is still open, so that the client sees an
        // orderly end and not a truncated stream.
        SSL_shutdown(m_dataTls);
        SSL_free(m_dataTls);
        m_dataTls = nullptr;
    }
    if (m_data >= 0) {
        ::close(m_data);
        m_data = -1;
    }
}

ScriptedServer::Script breaksOffMidFile(const std::string& sent)
{
    return [sent](ScriptedServer& s) {
        s.acceptLogin();
        s.readCommand(); // EPSV
        s.send("229 Entering Extended Passive Mode (|||" + std::to_string(s.listenForData()) + "|)\r\n");
        if (s.readCommand().rfind("RETR", 0) != 0 || !s.acceptData())
            return;
        s.send("150 Here it comes\r\n");
        s.sendData(sent);
        // The data connection ends as it would after a complete file; only the 426 that follows
        // tells the client that the transfer failed.
        s.closeData();
        s.send("426 Connection closed; transfer aborted.\r\n");
        s.waitForClose();
    };
}

ScriptedServer::Script serveOne(std::string features, std::function<std::string(int)> size,
                                std::function<std::string(int)> time, std::function<Retr(int, uint64_t)> retr)
{
    return [features = std::move(features), size = std::move(size), time = std::move(time),
            retr = std::move(retr)](ScriptedServer& s) {
        s.send("220 scripted\r\n");
        int retrs = 0;
        uint64_t rest = 0;
        for (int commands = 0; commands < 100; ++commands) {
            const std::string line = s.readCommand();
            const std::string verb = line.substr(0, line.find(' '));
            const std::string arg =
                line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
            // An empty verb means that the client has gone or kept silent for 5 s, and ends the
            // script as QUIT does.
            if (verb.empty() || verb == "QUIT") {
                s.send("221 bye\r\n");
                return;
            }
            if (verb == "USER")
                s.send("331 password please\r\n");
            else if (verb == "PASS")
                s.send("230 in\r\n");
            else if (verb == "FEAT")
                s.send(features);
            else if (verb == "SIZE") {
                const std::string bytes = size(retrs);
                s.send(bytes.empty() ? "502 No SIZE here\r\n" : "213 " + bytes + "\r\n");
            } else if (verb == "MDTM")
                s.send("213 " + time(retrs) + "\r\n");
            else if (verb == "REST") {
                rest = std::stoull(arg);
                s.send("350 Restarting\r\n");
            } else if (verb == "EPSV")
                s.send("229 Entering Extended Passive Mode (|||" + std::to_string(s.listenForData()) +
                       "|)\r\n");
            else if (verb == "RETR") {
                if (!s.acceptData())
                    return;
                s.send("150 Here it comes\r\n");
                // A restart offset counts for one RETR only, and the count is passed before it
                // goes up. REST 100 and a first RETR call retr(0, 100); a second RETR without REST
                // calls retr(1, 0), and a SIZE between the two sees a count of 1.
                const Retr r = retr(retrs++, std::exchange(rest, 0));
                s.sendData(r.data);
                s.closeData();
                s.send(r.answer);
            } else if (verb == "LIST" || verb == "MLSD" || verb == "NLST")
                s.send("550 No listings here\r\n");
            else
                s.send("200 OK\r\n");
        }
    };
}

} // namespace testing_support
