#include "socket.h"

#include "tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <linux/sockios.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace ftp {

namespace {

// The hook belongs to the thread that set it (the window's): a connection that works on a
// thread of its own waits without one.
thread_local std::function<void()> g_waitHook;
// A screen reader's calls and the window's repaints are served between two runs of the hook:
// a few milliseconds apart keeps them as quick as when nothing waits.
thread_local std::chrono::milliseconds g_hookInterval{2};
thread_local Clock::time_point g_hookDue;

/// poll() in short slices while a wait hook is set, calling it between them. Fails with
/// ECANCELED once `*interrupted` is set (the hook may set it).
int pollWithHook(pollfd* fds, int count, Deadline deadline, const bool* interrupted = nullptr);

int millisUntil(Deadline deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

int pollWithHook(pollfd* fds, int count, Deadline deadline, const bool* interrupted)
{
    for (;;) {
        if (interrupted && *interrupted) {
            errno = ECANCELED;
            return -1;
        }
        const int left = millisUntil(deadline);
        const int slice = g_waitHook ? std::min(left, millisUntil(g_hookDue)) : left;
        const int n = ::poll(fds, static_cast<nfds_t>(count), slice);
        if (n < 0 || !g_waitHook || Clock::now() < g_hookDue) {
            if (n != 0 || slice == left)
                return n;
            continue;
        }
        // Due even while data streams in; the hook may cancel the wait, so look again after it.
        runWaitHook();
        if (n == 0 && slice == left)
            return 0;
    }
}

std::string systemText(int code)
{
    return std::strerror(code);
}

struct Lookup
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int status = 0;
    std::vector<Address> result;
};

std::vector<Address> fromAddrinfo(const addrinfo* list)
{
    std::vector<Address> out;
    for (auto* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
            continue;
        Address a;
        std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        out.push_back(a);
    }
    return out;
}

} // namespace

void setWaitHook(std::function<void()> hook, std::chrono::milliseconds interval)
{
    g_waitHook = std::move(hook);
    g_hookInterval = interval;
}

WaitHook currentWaitHook()
{
    return {g_waitHook, g_hookInterval};
}

void runWaitHook()
{
    if (!g_waitHook)
        return;
    g_waitHook();
    g_hookDue = Clock::now() + g_hookInterval;
}

void runWaitHookWhenDue()
{
    if (g_waitHook && Clock::now() >= g_hookDue)
        runWaitHook();
}

uint16_t Address::port() const
{
    if (family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
    if (family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
    return 0;
}

void Address::setPort(uint16_t port)
{
    if (family() == AF_INET)
        reinterpret_cast<sockaddr_in&>(storage).sin_port = htons(port);
    else if (family() == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(storage).sin6_port = htons(port);
}

std::string Address::host() const
{
    char text[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(storage).sin_addr, text, sizeof text);
    else if (family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr, text, sizeof text);
    return text;
}

bool Address::sameHost(const Address& other) const
{
    if (family() != other.family())
        return false;
    if (family() == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(storage).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(other.storage).sin_addr.s_addr;
    if (family() == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(storage).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(other.storage).sin6_addr,
                           sizeof(in6_addr)) == 0;
    return false;
}

std::vector<Address> resolve(const std::string& host, uint16_t port, Deadline deadline, Failure& err,
                             const bool* interrupted)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const std::string service = std::to_string(port);

    // Numeric addresses need no resolver and no thread.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) == 0) {
        auto out = fromAddrinfo(list);
        freeaddrinfo(list);
        return out;
    }

    // getaddrinfo has no time-out of its own: run it on a thread we can walk away from.
    auto lookup = std::make_shared<Lookup>();
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    std::thread([lookup, host, service, hints] {
        addrinfo* found = nullptr;
        int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        std::vector<Address> result = status == 0 ? fromAddrinfo(found) : std::vector<Address>{};
        if (found)
            freeaddrinfo(found);
        std::lock_guard lock(lookup->mutex);
        lookup->status = status;
        lookup->result = std::move(result);
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();

    std::unique_lock lock(lookup->mutex);
    for (;;) {
        auto slice = g_waitHook ? std::min(deadline, std::max(Clock::now(), g_hookDue)) : deadline;
        if (lookup->done.wait_until(lock, slice, [&] { return lookup->finished; }) ||
            Clock::now() >= deadline)
            break;
        lock.unlock();
        runWaitHookWhenDue();
        lock.lock();
        if (interrupted && *interrupted && !lookup->finished) {
            err = {Error::Cancelled, "Cancelled by the user"};
            return {};
        }
    }
    if (!lookup->finished) {
        err = {Error::Timeout, "Looking up " + host + " timed out"};
        return {};
    }
    if (lookup->status != 0 || lookup->result.empty()) {
        err = {Error::Resolve, "Cannot find host " + host + ": " +
                                   (lookup->status ? gai_strerror(lookup->status) : "no address")};
        return {};
    }
    return lookup->result;
}

Socket::Socket(int fd) : m_fd(fd) {}

Socket::~Socket()
{
    close();
}

Socket::Socket(Socket&& other) noexcept
    : m_fd(other.m_fd), m_ssl(other.m_ssl), m_ticketsBefore(other.m_ticketsBefore),
      m_interrupted(other.m_interrupted), m_peerReset(other.m_peerReset)
{
    other.m_fd = -1;
    other.m_ssl = nullptr;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        m_ssl = other.m_ssl;
        m_interrupted = other.m_interrupted;
        m_peerReset = other.m_peerReset;
        m_ticketsBefore = other.m_ticketsBefore;
        other.m_fd = -1;
        other.m_ssl = nullptr;
    }
    return *this;
}

Socket Socket::connect(const std::string& host, uint16_t port, Deadline deadline, Failure& err,
                       const Socket* interruptedBy)
{
    auto addresses =
        resolve(host, port, deadline, err, interruptedBy ? &interruptedBy->m_interrupted : nullptr);
    Failure last{Error::Resolve, "Cannot find host " + host};
    for (const auto& address : addresses) {
        Failure attempt;
        Socket s = connect(address, deadline, attempt, interruptedBy);
        if (s.isOpen())
            return s;
        last = attempt;
        if (attempt.code == Error::Timeout || attempt.code == Error::Cancelled)
            break;
    }
    if (!err)
        err = last;
    return {};
}

Socket Socket::connect(const Address& address, Deadline deadline, Failure& err, const Socket* interruptedBy)
{
    int fd = ::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = {Error::Local, "Cannot create a socket: " + systemText(errno)};
        return {};
    }
    Socket s(fd);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
        if (errno != EINPROGRESS) {
            err = {Error::Connect, "Cannot connect to " + address.host() + ": " + systemText(errno)};
            return {};
        }
        Failure wait;
        if (!s.waitFor(POLLOUT, deadline, wait, interruptedBy ? &interruptedBy->m_interrupted : nullptr)) {
            err = wait.code == Error::Timeout
                      ? Failure{Error::Timeout, "Connecting to " + address.host() + " timed out"}
                      : wait;
            return {};
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) {
            err = {Error::Connect, "Cannot connect to " + address.host() + ": " + systemText(soError)};
            return {};
        }
    }
    return s;
}

bool Socket::waitFor(short events, Deadline deadline, Failure& err, const bool* interrupted)
{
    for (;;) {
        pollfd p{m_fd, events, 0};
        int n = pollWithHook(&p, 1, deadline, interrupted ? interrupted : &m_interrupted);
        if (n > 0)
            return true;
        if (n == 0) {
            err = {Error::Timeout, "The server did not answer in time"};
            return false;
        }
        if (errno == ECANCELED) {
            err = {Error::Cancelled, "Cancelled by the user"};
            return false;
        }
        if (errno != EINTR) {
            err = {Error::Network, systemText(errno)};
            return false;
        }
    }
}

bool Socket::waitForTls(int result, Deadline deadline, Failure& err, const char* what)
{
    const int code = SSL_get_error(m_ssl, result);
    if (code == SSL_ERROR_WANT_READ)
        return waitFor(POLLIN, deadline, err);
    if (code == SSL_ERROR_WANT_WRITE)
        return waitFor(POLLOUT, deadline, err);
    char reason[256] = "connection closed";
    if (unsigned long e = ERR_get_error())
        ERR_error_string_n(e, reason, sizeof reason);
    ERR_clear_error();
    err = {Error::Network, std::string(what) + ": " + reason};
    return false;
}

bool Socket::startTls(TlsContext& tls, const std::string& host, bool resume, Deadline deadline, Failure& err)
{
    m_ssl = SSL_new(tls.context());
    if (!m_ssl || SSL_set_fd(m_ssl, m_fd) != 1) {
        err = {Error::Local, "Cannot start TLS"};
        return false;
    }
    SSL_set_tlsext_host_name(m_ssl, host.c_str());
    SSL_set1_host(m_ssl, host.c_str());
    if (SSL_SESSION* session = resume ? tls.nextSession() : nullptr) {
        SSL_set_session(m_ssl, session);
        SSL_SESSION_free(session);
    }
    for (;;) {
        ERR_clear_error();
        int r = SSL_connect(m_ssl);
        if (r == 1) {
            m_ticketsBefore = tls.ticketsSeen();
            return true;
        }
        if (!waitForTls(r, deadline, err, "TLS handshake failed"))
            return false;
    }
}

std::ptrdiff_t Socket::readSome(char* buffer, std::size_t size, Deadline deadline, Failure& err)
{
    while (m_ssl) {
        ERR_clear_error();
        int n = SSL_read(m_ssl, buffer, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)));
        if (n > 0)
            return n;
        const int code = SSL_get_error(m_ssl, n);
        if (code == SSL_ERROR_ZERO_RETURN ||
            (code == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0))
            return 0;
        if (!waitForTls(n, deadline, err, "TLS read failed"))
            return -1;
    }
    for (;;) {
        ssize_t n = ::recv(m_fd, buffer, size, 0);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            err = {errno == ECONNRESET ? Error::Closed : Error::Network, systemText(errno)};
            return -1;
        }
        if (!waitFor(POLLIN, deadline, err))
            return -1;
    }
}

bool Socket::readable()
{
    // Read-ahead can hold whole records that SSL_pending does not count yet.
    if (m_ssl && SSL_has_pending(m_ssl))
        return true;
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

bool Socket::waitReadable(Deadline deadline, const Socket& interruptedBy, Failure& err)
{
    return readable() || waitFor(POLLIN, deadline, err, &interruptedBy.m_interrupted);
}

bool Socket::writeAll(const char* data, std::size_t size, Deadline deadline, Failure& err)
{
    while (m_ssl && size > 0) {
        ERR_clear_error();
        int n = SSL_write(m_ssl, data, static_cast<int>(std::min<std::size_t>(size, INT32_MAX)));
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (!waitForTls(n, deadline, err, "TLS write failed")) {
            return false;
        }
    }
    while (size > 0) {
        ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            err = {errno == EPIPE || errno == ECONNRESET ? Error::Closed : Error::Network, systemText(errno)};
            return false;
        }
        if (!waitFor(POLLOUT, deadline, err))
            return false;
    }
    return true;
}

void Socket::close()
{
    if (m_ssl) {
        // One close_notify, without waiting for the peer's: the connection ends either way.
        if (m_fd >= 0)
            SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

namespace {

/// What a TLS call that returned `result` waits for: POLLIN, POLLOUT, or 0 when the
/// connection has ended or failed.
short tlsWants(SSL* ssl, int result)
{
    switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return POLLIN;
    case SSL_ERROR_WANT_WRITE:
        return POLLOUT;
    default:
        ERR_clear_error();
        return 0;
    }
}

} // namespace

void Socket::takeInTickets(Deadline deadline)
{
    // Under TLS 1.3 the tickets for later data connections follow the handshake, and once our
    // close_notify is out OpenSSL drops everything but alerts. So take in what has come, and
    // with a server that sends tickets on data connections, wait briefly for one that is late
    // (an upload of a few bytes ends at once). SSL_peek takes tickets in without data.
    TlsContext* tls = TlsContext::of(m_ssl);
    if (!tls || SSL_version(m_ssl) != TLS1_3_VERSION)
        return;
    const bool expected = tls->dataTickets != TlsContext::DataTickets::No && tls->ticketsSeen() > 0;
    const Deadline until =
        expected ? std::min(deadline, Clock::now() + std::chrono::milliseconds(500)) : Clock::now();
    char byte;
    for (;;) {
        ERR_clear_error();
        const int n = SSL_peek(m_ssl, &byte, 1);
        if (n > 0 || SSL_get_error(m_ssl, n) != SSL_ERROR_WANT_READ)
            break;
        if (tls->ticketsSeen() != m_ticketsBefore && !readable())
            break;
        // Records without data (tickets, say) can keep coming: the short wait stays short.
        if (Clock::now() >= until)
            break;
        pollfd p{m_fd, POLLIN, 0};
        if (pollWithHook(&p, 1, until, &m_interrupted) <= 0)
            break;
    }
    ERR_clear_error();
    if (expected || tls->ticketsSeen() != m_ticketsBefore)
        tls->dataTickets = tls->ticketsSeen() != m_ticketsBefore ? TlsContext::DataTickets::Yes
                                                                 : TlsContext::DataTickets::No;
}

bool Socket::finishTls(Deadline deadline, Failure& err)
{
    if (!m_ssl || m_fd < 0)
        return true;
    takeInTickets(deadline);
    // Our close_notify, however long a full socket takes to accept it.
    for (;;) {
        ERR_clear_error();
        const int r = SSL_shutdown(m_ssl);
        if (r == 1)
            return true; // the peer had closed first
        if (r == 0)
            break;
        const short want = tlsWants(m_ssl, r);
        // A connection already gone leaves nothing to finish: the server's reply tells the rest.
        if (!want)
            return true;
        if (!waitFor(want, deadline, err))
            return false;
    }
    ::shutdown(m_fd, SHUT_WR);
    // Closing with unread bytes (a second TLS 1.3 ticket, say) would reset the connection and
    // throw away what the server has not read yet: read to the peer's end first.
    // A server that keeps sending keeps this loop from ever waiting: the deadline, Cancel and
    // the window's repaints are looked after here as a wait would.
    char sink[4096];
    for (;;) {
        if (m_interrupted) {
            err = {Error::Cancelled, "Cancelled by the user"};
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            err = {Error::Timeout, "The server did not answer in time"};
            return false;
        }
        runWaitHookWhenDue();
        ERR_clear_error();
        errno = 0;
        const int n = SSL_read(m_ssl, sink, sizeof sink);
        if (n > 0)
            continue;
        const bool reset = errno == ECONNRESET;
        const short want = tlsWants(m_ssl, n);
        if (!want) {
            m_peerReset = reset;
            return true;
        }
        if (!waitFor(want, deadline, err))
            return false;
    }
}

void Socket::endWrites()
{
    if (m_fd >= 0 && !m_ssl)
        ::shutdown(m_fd, SHUT_WR);
}

bool Socket::peerReset()
{
    if (m_peerReset || m_fd < 0 || m_ssl)
        return m_peerReset;
    char byte;
    m_peerReset = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && errno == ECONNRESET;
    return m_peerReset;
}

void Socket::reset()
{
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_fd >= 0) {
        linger abortive{1, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        ::close(m_fd);
        m_fd = -1;
    }
}

bool Socket::waitUntilSent(std::chrono::milliseconds silence, Failure& err)
{
    // No poll() event tells that the send queue ran empty: look at it again and again, soon
    // at first (a small file is gone within a round trip), then every 2 ms.
    int stepMs = 1;
    int last = -1;
    Deadline until = Clock::now() + silence;
    for (;;) {
        int pending = 0;
        if (m_fd < 0 || ::ioctl(m_fd, SIOCOUTQ, &pending) != 0 || pending == 0)
            return true;
        // A reset keeps the queue as it stands for good: what is in it never arrives.
        pollfd state{m_fd, 0, 0};
        if (::poll(&state, 1, 0) > 0 && (state.revents & (POLLERR | POLLHUP)) != 0) {
            int code = 0;
            socklen_t size = sizeof code;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &code, &size);
            err = {Error::Closed,
                   code != 0 ? systemText(code)
                             : "The connection ended with " + std::to_string(pending) + " bytes not taken"};
            return false;
        }
        if (pending != last) {
            last = pending;
            until = Clock::now() + silence;
        }
        if (m_interrupted) {
            err = {Error::Cancelled, "Cancelled by the user"};
            return false;
        }
        if (Clock::now() >= until) {
            err = {Error::Timeout, "The server did not answer in time"};
            return false;
        }
        ::poll(nullptr, 0, stepMs);
        stepMs = std::min(stepMs * 2, 2);
        runWaitHookWhenDue();
    }
}

Address Socket::localAddress() const
{
    Address a;
    a.length = sizeof a.storage;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a.storage), &a.length);
    return a;
}

Address Socket::peerAddress() const
{
    Address a;
    a.length = sizeof a.storage;
    getpeername(m_fd, reinterpret_cast<sockaddr*>(&a.storage), &a.length);
    return a;
}

bool Listener::listen(const Address& local, Failure& err)
{
    int fd = ::socket(local.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        err = {Error::Local, "Cannot create a socket: " + systemText(errno)};
        return false;
    }
    m_socket = Socket(fd);
    Address bindTo = local;
    bindTo.setPort(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&bindTo.storage), bindTo.length) != 0 ||
        ::listen(fd, 4) != 0) {
        err = {Error::Local, "Cannot listen for the data connection: " + systemText(errno)};
        m_socket.close();
        return false;
    }
    return true;
}

Address Listener::address() const
{
    return m_socket.localAddress();
}

Socket Listener::accept(const Address& peer, Deadline deadline, Failure& err)
{
    for (;;) {
        pollfd p{m_socket.fd(), POLLIN, 0};
        int n = pollWithHook(&p, 1, deadline);
        if (n == 0) {
            err = {Error::Timeout, "The server did not open the data connection in time"};
            return {};
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = {Error::Network, systemText(errno)};
            return {};
        }
        Address from;
        from.length = sizeof from.storage;
        int fd = ::accept4(m_socket.fd(), reinterpret_cast<sockaddr*>(&from.storage), &from.length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // A connection that went away before we took it: keep waiting. Any other failure
            // (no free descriptors) would come back at once on every pass.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
                continue;
            err = {Error::Local, "Cannot accept the data connection: " + systemText(errno)};
            return {};
        }
        Socket s(fd);
        if (from.sameHost(peer)) {
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return s;
        }
        // A connection from a host other than the server's: drop it and keep waiting, but not
        // past the deadline however many come.
        if (Clock::now() >= deadline) {
            err = {Error::Timeout, "The server did not open the data connection in time"};
            return {};
        }
    }
}

} // namespace ftp
