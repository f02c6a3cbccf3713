#include "fault_proxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;
using Direction = FaultProxy::Direction;

constexpr std::size_t readSize = 256 * 1024;
// Bytes in flight each way, as a TCP window allows: with a round trip set, one way of one
// connection moves at most this much per half round trip.
constexpr std::size_t maxQueued = 16 * 1024 * 1024;
constexpr std::size_t maxLine = 8192;
// A benchmark's session of many small files stays far below this; a runaway client does not
// take the machine's memory.
constexpr std::size_t maxTranscript = 100000;
constexpr auto listenerLife = std::chrono::seconds(60);
constexpr auto connectLimit = std::chrono::seconds(10);
// A reset waits for the bytes before it to leave the kernel, so that the peer gets all of
// them first; a peer that reads no more gets the reset after this.
constexpr auto drainLimit = std::chrono::seconds(1);
constexpr auto drainPoll = std::chrono::milliseconds(5);
constexpr int longestWaitMs = 1000;

int indexOf(Direction d)
{
    return d == Direction::Download ? 0 : 1;
}

struct Chunk
{
    Clock::time_point due;
    std::string bytes;
    std::size_t sent = 0;
};

/// One way of a connection: bytes read from the source, held until due, written to the sink.
struct Way
{
    std::deque<Chunk> queue;
    std::size_t queued = 0;
    bool ended = false; ///< the source closed its side
    Clock::time_point endDue;
    bool shut = false;        ///< the end was passed on
    bool ruleChecked = false; ///< a data connection is matched against the reset rule once
    std::string line;         ///< control connections: the line read so far
    bool longLine = false;    ///< the rest of an overlong line passes untouched
};

struct Link
{
    enum class Stage
    {
        Handshake,
        Connecting,
        Open,
        Gone,
    };

    bool control = false;
    uint64_t id = 0;
    Stage stage = Stage::Handshake;
    int client = -1;
    int server = -1;
    Clock::time_point until; ///< Handshake: when it ends; Connecting: when to give up
    /// The server's first byte reaches the client no sooner: TCP's handshake is done at the
    /// client after one round trip, at the server half a round trip later, and what the server
    /// then sends takes another half.
    Clock::time_point serverBytesFrom;
    sockaddr_storage upstream{};
    socklen_t upstreamLength = 0;
    Way ways[2];      ///< by indexOf(Direction)
    bool cut = false; ///< a fault resets this connection once cutLeft more bytes went cutWay
    Direction cutWay = Direction::Download;
    uint64_t cutLeft = 0;
    bool swallowTail = false; ///< after the cut, read and drop until the sender ends
    std::optional<Clock::time_point> drainUntil;

    int source(Direction d) const { return d == Direction::Download ? server : client; }
    int sink(Direction d) const { return d == Direction::Download ? client : server; }
    Way& way(Direction d) { return ways[indexOf(d)]; }
    bool cutDue() const { return cut && cutLeft == 0; }
    bool swallowing(Direction d) const
    {
        return cutDue() && swallowTail && d == cutWay && !ways[indexOf(d)].ended;
    }
};

/// The listener a rewritten passive reply points at; it takes one data connection.
struct PassiveListener
{
    int fd = -1;
    uint64_t owner = 0;
    Clock::time_point expires;
    sockaddr_storage upstream{};
    socklen_t upstreamLength = 0;
};

/// The server's port in a 227 or 229 reply line, and where it is written.
struct PassiveReply
{
    std::size_t begin = 0;
    std::size_t end = 0;
    uint16_t port = 0;
    bool extended = false;
};

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

/// Reads a decimal number of at most `maxDigits` at `pos`, advancing it.
std::optional<unsigned> number(std::string_view s, std::size_t& pos, std::size_t maxDigits)
{
    std::size_t start = pos;
    unsigned value = 0;
    while (pos < s.size() && isDigit(s[pos]) && pos - start < maxDigits)
        value = value * 10 + static_cast<unsigned>(s[pos++] - '0');
    if (pos == start || (pos < s.size() && isDigit(s[pos])))
        return std::nullopt;
    return value;
}

std::optional<PassiveReply> parsePassive(std::string_view line)
{
    if (line.starts_with("227 ")) {
        // Servers differ in the words and brackets around the six numbers; the numbers
        // themselves are the first run of six.
        for (std::size_t i = 4; i < line.size(); ++i) {
            if (!isDigit(line[i]) || isDigit(line[i - 1]))
                continue;
            std::size_t pos = i;
            unsigned n[6] = {};
            bool ok = true;
            for (int k = 0; k < 6 && ok; ++k) {
                auto v = number(line, pos, 3);
                ok = v && *v <= 255 && (k == 5 || (pos < line.size() && line[pos++] == ','));
                n[k] = v.value_or(0);
            }
            if (ok)
                return PassiveReply{i, pos, static_cast<uint16_t>(n[4] * 256 + n[5]), false};
        }
        return std::nullopt;
    }
    if (line.starts_with("229 ")) {
        // RFC 2428: "(<d><d><d>port<d>)" with any printable delimiter, '|' by custom.
        std::size_t open = line.find('(');
        if (open == std::string_view::npos || open + 5 > line.size())
            return std::nullopt;
        char d = line[open + 1];
        if (line[open + 2] != d || line[open + 3] != d)
            return std::nullopt;
        std::size_t pos = open + 4;
        auto port = number(line, pos, 5);
        if (!port || *port == 0 || *port > 65535 || pos >= line.size() || line[pos] != d)
            return std::nullopt;
        return PassiveReply{open + 4, pos, static_cast<uint16_t>(*port), true};
    }
    return std::nullopt;
}

void setPort(sockaddr_storage& address, uint16_t port)
{
    if (address.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
}

/// A non-blocking listener on 127.0.0.1; -1 when the port cannot be had.
int listenOnLoopback(uint16_t port, uint16_t& bound)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ::close(fd);
        return -1;
    }
    bound = ntohs(a.sin_port);
    return fd;
}

// Small writes of replies and commands go out at once rather than waiting on the peer's
// delayed acknowledgement, which would add latency nobody asked for.
void noDelay(int fd)
{
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void closeWithReset(int fd)
{
    if (fd < 0)
        return;
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(fd);
}

bool transient(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

bool sameVerb(std::string_view line, std::string_view verb)
{
    std::string_view first = line.substr(0, line.find(' '));
    return first.size() == verb.size() &&
           std::equal(first.begin(), first.end(), verb.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

} // namespace

struct FaultProxy::Loop
{
    Loop(FaultProxy& proxy, int listener, const sockaddr_storage& upstream, socklen_t length)
        : m_proxy(proxy), m_listener(listener), m_upstream(upstream), m_upstreamLength(length)
    {
    }
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    void run();

  private:
    std::chrono::milliseconds roundTrip() const;
    void resetControlLinks();
    void acceptControl(Clock::time_point now);
    void acceptData(std::size_t which, Clock::time_point now);
    void advance(Link& link, Clock::time_point now);
    void connectUpstream(Link& link, Clock::time_point now);
    bool canRead(Link& link, Direction d) const;
    bool readWay(Link& link, Direction d);
    bool writeWay(Link& link, Direction d);
    std::string serverLines(Link& link, std::string_view in);
    void clientLines(Link& link, std::string_view in);
    std::string rewrite(Link& link, const std::string& line);
    void armDataRule(Link& link, Direction d);
    void armControlRule(Link& link, Direction d);
    void drop(Link& link, bool fault);
    void pollOnce();

    FaultProxy& m_proxy;
    int m_listener;
    sockaddr_storage m_upstream;
    socklen_t m_upstreamLength;
    std::vector<std::unique_ptr<Link>> m_links;
    std::vector<PassiveListener> m_passive;
    uint64_t m_nextId = 1;
    std::vector<char> m_buffer = std::vector<char>(readSize);
};

FaultProxy::Loop::~Loop()
{
    for (auto& link : m_links) {
        if (link->client >= 0)
            ::close(link->client);
        if (link->server >= 0)
            ::close(link->server);
    }
    for (auto& p : m_passive)
        ::close(p.fd);
    ::close(m_listener);
}

std::chrono::milliseconds FaultProxy::Loop::roundTrip() const
{
    std::lock_guard lock(m_proxy.m_mutex);
    return m_proxy.m_rtt;
}

void FaultProxy::Loop::run()
{
    for (;;) {
        uint64_t resetAsked = 0;
        {
            std::lock_guard lock(m_proxy.m_mutex);
            if (m_proxy.m_stopping)
                return;
            if (m_proxy.m_resetNowAsked != m_proxy.m_resetNowDone)
                resetAsked = m_proxy.m_resetNowAsked;
        }
        if (resetAsked) {
            resetControlLinks();
            std::lock_guard lock(m_proxy.m_mutex);
            m_proxy.m_resetNowDone = resetAsked;
            m_proxy.m_changed.notify_all();
        }

        const auto now = Clock::now();
        for (auto& link : m_links)
            advance(*link, now);
        std::erase_if(m_links, [](const auto& link) { return link->stage == Link::Stage::Gone; });
        std::erase_if(m_passive, [this, now](const PassiveListener& p) {
            bool ownerGone = std::none_of(m_links.begin(), m_links.end(),
                                          [&p](const auto& link) { return link->id == p.owner; });
            if (ownerGone || now >= p.expires) {
                ::close(p.fd);
                return true;
            }
            return false;
        });
        pollOnce();
    }
}

void FaultProxy::Loop::pollOnce()
{
    const auto now = Clock::now();
    std::vector<pollfd> fds;
    fds.push_back({m_proxy.m_wakeRead, POLLIN, 0});
    fds.push_back({m_listener, POLLIN, 0});
    for (const auto& p : m_passive)
        fds.push_back({p.fd, POLLIN, 0});

    auto next = now + std::chrono::milliseconds(longestWaitMs);
    auto wakeBy = [&next](Clock::time_point t) { next = std::min(next, t); };
    for (const auto& p : m_passive)
        wakeBy(p.expires);
    for (auto& link : m_links) {
        switch (link->stage) {
        case Link::Stage::Handshake:
            wakeBy(link->until);
            break;
        case Link::Stage::Connecting:
            fds.push_back({link->server, POLLOUT, 0});
            wakeBy(link->until);
            break;
        case Link::Stage::Open:
            for (Direction d : {Direction::Download, Direction::Upload}) {
                Way& way = link->way(d);
                if (canRead(*link, d))
                    fds.push_back({link->source(d), POLLIN, 0});
                if (!way.queue.empty()) {
                    if (way.queue.front().due <= now)
                        fds.push_back({link->sink(d), POLLOUT, 0});
                    else
                        wakeBy(way.queue.front().due);
                } else if (way.ended && !way.shut) {
                    wakeBy(way.endDue);
                }
            }
            if (link->cutDue())
                wakeBy(now + drainPoll);
            break;
        case Link::Stage::Gone:
            break;
        }
    }

    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 0, longestWaitMs)));
    if (ready <= 0)
        return;
    if (fds[0].revents) {
        char drain[64];
        while (::read(m_proxy.m_wakeRead, drain, sizeof drain) > 0) {
        }
    }
    const auto after = Clock::now();
    if (fds[1].revents)
        acceptControl(after);
    // Backwards, as an accepted listener leaves the list.
    for (std::size_t i = m_passive.size(); i-- > 0;) {
        if (fds[2 + i].revents)
            acceptData(i, after);
    }
}

void FaultProxy::Loop::resetControlLinks()
{
    for (auto& link : m_links) {
        if (link->control && link->stage != Link::Stage::Gone)
            drop(*link, true);
    }
}

void FaultProxy::Loop::acceptControl(Clock::time_point now)
{
    int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    noDelay(fd);
    auto link = std::make_unique<Link>();
    link->control = true;
    link->id = m_nextId++;
    link->client = fd;
    link->until = now + roundTrip();
    link->serverBytesFrom = now + 2 * roundTrip();
    link->upstream = m_upstream;
    link->upstreamLength = m_upstreamLength;
    m_links.push_back(std::move(link));
    std::lock_guard lock(m_proxy.m_mutex);
    ++m_proxy.m_counters.controlConnections;
}

void FaultProxy::Loop::acceptData(std::size_t which, Clock::time_point now)
{
    PassiveListener p = m_passive[which];
    int fd = ::accept4(p.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // One data connection per passive reply, as servers have it.
    ::close(p.fd);
    m_passive.erase(m_passive.begin() + static_cast<std::ptrdiff_t>(which));
    noDelay(fd);
    auto link = std::make_unique<Link>();
    link->id = m_nextId++;
    link->client = fd;
    link->until = now + roundTrip();
    link->serverBytesFrom = now + 2 * roundTrip();
    link->upstream = p.upstream;
    link->upstreamLength = p.upstreamLength;
    m_links.push_back(std::move(link));
    std::lock_guard lock(m_proxy.m_mutex);
    ++m_proxy.m_counters.dataConnections;
}

void FaultProxy::Loop::connectUpstream(Link& link, Clock::time_point now)
{
    link.server = ::socket(link.upstream.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (link.server < 0) {
        drop(link, false);
        return;
    }
    noDelay(link.server);
    if (::connect(link.server, reinterpret_cast<const sockaddr*>(&link.upstream), link.upstreamLength) == 0) {
        link.stage = Link::Stage::Open;
    } else if (errno == EINPROGRESS) {
        link.stage = Link::Stage::Connecting;
        link.until = now + connectLimit;
    } else {
        // The client learns that the server is not there as it would without the proxy.
        drop(link, false);
    }
}

void FaultProxy::Loop::advance(Link& link, Clock::time_point now)
{
    if (link.stage == Link::Stage::Handshake && now >= link.until)
        connectUpstream(link, now);
    if (link.stage == Link::Stage::Connecting) {
        pollfd p{link.server, POLLOUT, 0};
        if (::poll(&p, 1, 0) > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(link.server, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                drop(link, false);
                return;
            }
            link.stage = Link::Stage::Open;
        } else if (now >= link.until) {
            drop(link, false);
            return;
        }
    }
    if (link.stage != Link::Stage::Open)
        return;

    for (Direction d : {Direction::Download, Direction::Upload}) {
        if (!readWay(link, d) || !writeWay(link, d)) {
            // A reset or error on one side reaches the other as a reset too.
            drop(link, false);
            return;
        }
    }
    now = Clock::now();
    if (link.cutDue() && !link.swallowing(link.cutWay)) {
        const Way& way = link.way(link.cutWay);
        if (!link.drainUntil)
            link.drainUntil = (way.queue.empty() ? now : way.queue.back().due) + drainLimit;
        int unsent = 0;
        bool delivered =
            way.queue.empty() && (::ioctl(link.sink(link.cutWay), SIOCOUTQ, &unsent) != 0 || unsent == 0);
        if (delivered || now >= *link.drainUntil) {
            drop(link, true);
            return;
        }
    }
    for (Direction d : {Direction::Download, Direction::Upload}) {
        Way& way = link.way(d);
        // The end of a stream cut by a fault never reaches the other side: the reset does.
        if (way.ended && !way.shut && way.queue.empty() && now >= way.endDue &&
            !(link.cutDue() && d == link.cutWay)) {
            ::shutdown(link.sink(d), SHUT_WR);
            way.shut = true;
        }
    }
    if (link.ways[0].shut && link.ways[1].shut) {
        ::close(link.client);
        ::close(link.server);
        link.client = link.server = -1;
        link.stage = Link::Stage::Gone;
    }
}

bool FaultProxy::Loop::canRead(Link& link, Direction d) const
{
    // Once a fault's last byte has gone, nothing more passes either way: a reply to the last
    // command would otherwise beat the reset to the client.
    const Way& way = link.way(d);
    return !way.ended && way.queued < maxQueued && (!link.cutDue() || link.swallowing(d));
}

bool FaultProxy::Loop::readWay(Link& link, Direction d)
{
    if (!canRead(link, d))
        return true;
    Way& way = link.way(d);
    ssize_t n = ::recv(link.source(d), m_buffer.data(), m_buffer.size(), 0);
    if (n < 0)
        return transient(errno);
    // Timed from the read itself, so that no byte arrives before half a round trip has passed.
    auto due = Clock::now() + roundTrip() / 2;
    if (d == Direction::Download)
        due = std::max(due, link.serverBytesFrom);
    std::string bytes;
    if (n == 0) {
        way.ended = true;
        way.endDue = due;
        if (!link.control || d == Direction::Upload || way.line.empty())
            return true;
        // The last line of a server that closes without a line end goes out as it is.
        bytes = std::move(way.line);
        way.line.clear();
    } else if (link.control && d == Direction::Download) {
        bytes = serverLines(link, std::string_view(m_buffer.data(), static_cast<std::size_t>(n)));
    } else {
        bytes.assign(m_buffer.data(), static_cast<std::size_t>(n));
    }

    if (link.control) {
        armControlRule(link, d);
        if (d == Direction::Upload)
            clientLines(link, bytes);
    } else {
        armDataRule(link, d);
    }
    if (link.cut && link.cutWay == d) {
        if (bytes.size() > link.cutLeft)
            bytes.resize(link.cutLeft);
        link.cutLeft -= bytes.size();
    }
    if (!bytes.empty()) {
        way.queued += bytes.size();
        way.queue.push_back(Chunk{due, std::move(bytes), 0});
    }
    return true;
}

bool FaultProxy::Loop::writeWay(Link& link, Direction d)
{
    Way& way = link.way(d);
    const auto now = Clock::now();
    while (!way.queue.empty() && way.queue.front().due <= now) {
        Chunk& chunk = way.queue.front();
        // Counted under the same lock as sent, so that a test which has seen the bytes arrive
        // reads a count that includes them.
        std::unique_lock lock(m_proxy.m_mutex);
        ssize_t n = ::send(link.sink(d), chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent,
                           MSG_NOSIGNAL);
        if (n < 0)
            return transient(errno);
        const auto sent = static_cast<std::size_t>(n);
        if (!link.control)
            (d == Direction::Download ? m_proxy.m_counters.downloaded : m_proxy.m_counters.uploaded) += sent;
        lock.unlock();
        chunk.sent += sent;
        way.queued -= sent;
        if (chunk.sent == chunk.bytes.size())
            way.queue.pop_front();
    }
    return true;
}

std::string FaultProxy::Loop::serverLines(Link& link, std::string_view in)
{
    Way& way = link.way(Direction::Download);
    std::string out;
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::size_t eol = in.find('\n', pos);
        std::size_t end = eol == std::string_view::npos ? in.size() : eol + 1;
        if (way.longLine) {
            out.append(in.substr(pos, end - pos));
            way.longLine = eol == std::string_view::npos;
        } else {
            way.line.append(in.substr(pos, end - pos));
            if (eol != std::string_view::npos) {
                out += rewrite(link, way.line);
                way.line.clear();
            } else if (way.line.size() > maxLine) {
                out += way.line;
                way.line.clear();
                way.longLine = true;
            }
        }
        pos = end;
    }
    return out;
}

std::string FaultProxy::Loop::rewrite(Link& link, const std::string& line)
{
    auto reply = parsePassive(line);
    if (!reply)
        return line;
    PassiveListener p;
    uint16_t port = 0;
    p.fd = listenOnLoopback(0, port);
    if (p.fd < 0)
        return line;
    // A client that asks again abandons the earlier address.
    std::erase_if(m_passive, [&link](const PassiveListener& old) {
        if (old.owner != link.id)
            return false;
        ::close(old.fd);
        return true;
    });
    p.owner = link.id;
    p.expires = Clock::now() + listenerLife;
    p.upstream = link.upstream;
    p.upstreamLength = link.upstreamLength;
    setPort(p.upstream, reply->port);
    m_passive.push_back(p);

    std::string to = reply->extended
                         ? std::to_string(port)
                         : "127,0,0,1," + std::to_string(port >> 8) + "," + std::to_string(port & 255);
    return line.substr(0, reply->begin) + to + line.substr(reply->end);
}

void FaultProxy::Loop::clientLines(Link& link, std::string_view in)
{
    Way& way = link.way(Direction::Upload);
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::size_t eol = in.find('\n', pos);
        std::size_t end = eol == std::string_view::npos ? in.size() : eol;
        way.line.append(in.substr(pos, std::min(end - pos, maxLine - std::min(maxLine, way.line.size()))));
        if (eol == std::string_view::npos)
            return;
        pos = eol + 1;
        std::string line = std::move(way.line);
        way.line.clear();
        if (line.ends_with('\r'))
            line.pop_back();
        std::lock_guard lock(m_proxy.m_mutex);
        if (!link.cut && !m_proxy.m_controlVerb.empty() && sameVerb(line, m_proxy.m_controlVerb)) {
            m_proxy.m_controlVerb.clear();
            link.cut = true;
            link.cutWay = Direction::Upload;
            // The command itself still reaches the server; what follows it does not.
            link.cutLeft = pos;
        }
        if (m_proxy.m_commands.size() < maxTranscript)
            m_proxy.m_commands.push_back(std::move(line));
        if (link.cut && link.cutWay == Direction::Upload && link.cutLeft <= pos)
            return;
    }
}

void FaultProxy::Loop::armDataRule(Link& link, Direction d)
{
    Way& way = link.way(d);
    if (way.ruleChecked || link.cut)
        return;
    way.ruleChecked = true;
    std::lock_guard lock(m_proxy.m_mutex);
    if (m_proxy.m_dataResets > 0 && m_proxy.m_dataDirection == d) {
        --m_proxy.m_dataResets;
        link.cut = true;
        link.cutWay = d;
        link.cutLeft = m_proxy.m_dataBytes;
        link.swallowTail = m_proxy.m_dataTail == Tail::Swallowed;
    }
}

void FaultProxy::Loop::armControlRule(Link& link, Direction d)
{
    if (link.cut)
        return;
    std::lock_guard lock(m_proxy.m_mutex);
    if (m_proxy.m_controlAfterBytes && m_proxy.m_controlDirection == d) {
        m_proxy.m_controlAfterBytes = false;
        link.cut = true;
        link.cutWay = d;
        link.cutLeft = m_proxy.m_controlBytes;
    }
}

void FaultProxy::Loop::drop(Link& link, bool fault)
{
    // Counted first: the client may look as soon as it sees the reset.
    if (fault) {
        std::lock_guard lock(m_proxy.m_mutex);
        ++m_proxy.m_counters.resets;
    }
    closeWithReset(link.client);
    closeWithReset(link.server);
    link.client = link.server = -1;
    link.stage = Link::Stage::Gone;
}

FaultProxy::FaultProxy(const std::string& host, uint16_t port, uint16_t listenPort)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("the proxy cannot resolve " + host);
    sockaddr_storage upstream{};
    const auto upstreamLength = static_cast<socklen_t>(found->ai_addrlen);
    std::memcpy(&upstream, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);

    int listener = listenOnLoopback(listenPort, m_port);
    if (listener < 0)
        throw std::runtime_error("the proxy cannot listen on 127.0.0.1 port " + std::to_string(listenPort) +
                                 ": " + std::strerror(errno));
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        ::close(listener);
        throw std::runtime_error("the proxy cannot make its wake-up pipe");
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_loop = std::make_unique<Loop>(*this, listener, upstream, upstreamLength);
    m_thread = std::thread([this] { m_loop->run(); });
}

FaultProxy::~FaultProxy()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    wake();
    m_thread.join();
    m_loop.reset();
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

void FaultProxy::wake() const
{
    // A full pipe already holds a wake-up.
    [[maybe_unused]] auto ignored = ::write(m_wakeWrite, "", 1);
}

void FaultProxy::setRoundTrip(std::chrono::milliseconds rtt)
{
    std::lock_guard lock(m_mutex);
    m_rtt = rtt;
}

void FaultProxy::resetData(Direction direction, uint64_t bytes, int connections, Tail tail)
{
    std::lock_guard lock(m_mutex);
    m_dataTail = tail;
    m_dataDirection = direction;
    m_dataBytes = bytes;
    m_dataResets = connections;
}

void FaultProxy::resetControlNow()
{
    std::unique_lock lock(m_mutex);
    const uint64_t mine = ++m_resetNowAsked;
    wake();
    m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_resetNowDone >= mine || m_stopping; });
}

void FaultProxy::resetControlAfter(Direction direction, uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_controlAfterBytes = true;
    m_controlDirection = direction;
    m_controlBytes = bytes;
}

void FaultProxy::resetControlOnCommand(std::string verb)
{
    std::lock_guard lock(m_mutex);
    m_controlVerb = std::move(verb);
}

void FaultProxy::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_dataResets = 0;
    m_controlAfterBytes = false;
    m_controlVerb.clear();
}

FaultProxy::Counters FaultProxy::counters() const
{
    std::lock_guard lock(m_mutex);
    return m_counters;
}

std::vector<std::string> FaultProxy::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

} // namespace testing_support
