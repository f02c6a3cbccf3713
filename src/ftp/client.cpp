#include "client.h"

#include "decoders.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <netinet/in.h>
#include <unistd.h>

namespace ftp {

namespace {

constexpr std::size_t transferBufferSize = 256 * 1024;
/// How long an aborted upload's data connection stays open for the ABOR's answer: a few of the
/// shortest round trips the control connection has shown, within these bounds. A server that
/// reads no command during a transfer (vsftpd) costs the whole wait.
constexpr std::chrono::milliseconds abortAnswerWaitMin{100};
constexpr std::chrono::milliseconds abortAnswerWaitMax{1000};
/// The longest wait for the answers to the ABOR that ends a stalled transfer. Otherwise a
/// quarter of the deadline, or four of the shortest round trips where that is longer: a server
/// that cannot answer that soon is taken to be gone, so a stall costs one deadline, not two.
constexpr std::chrono::milliseconds stallAnswerWaitMax{5000};
// How long the second of two commands sent together may take to be answered after the first
// was, at the least, before the server is taken to have lost it (and four times the first
// answer's time when that is longer): the answers of a server that reads them both come at once.
constexpr std::chrono::milliseconds togetherAnswerWait{1000};

/// A server's refusal of a data connection: cannot open it (425), the file is unavailable for
/// now (450, which some servers give for a refused TLS session), or the TLS session was not
/// acceptable (522, RFC 4217).
bool isDataRefusal(int code)
{
    return code == 425 || code == 450 || code == 522;
}

const char* const dataRefusedTrace = "The server refused a data connection whose TLS session was not resumed";

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCase(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), upper);
    return out;
}

} // namespace

bool unsafeArgument(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

const char* stateName(ControlState s)
{
    switch (s) {
    case ControlState::Disconnected:
        return "DISCONNECTED";
    case ControlState::Connecting:
        return "CONNECTING";
    case ControlState::LoggingIn:
        return "LOGGING_IN";
    case ControlState::Ready:
        return "READY";
    case ControlState::Transferring:
        return "TRANSFERRING";
    case ControlState::Dead:
        return "DEAD";
    }
    return "?";
}

Client::Client(Options options) : m_options(std::move(options)) {}

Client::~Client()
{
    m_control.close();
}

// The only place the control state changes, so every change can be traced.
void Client::setState(ControlState s)
{
    if (s == m_state)
        return;
    trace(TraceKind::Event, std::string("[") + stateName(m_state) + "] -> [" + stateName(s) + "]");
    m_state = s;
}

void Client::trace(TraceKind kind, std::string_view text) const
{
    if (m_trace)
        m_trace(kind, text);
}

bool Client::fail(Error code, std::string detail)
{
    m_failure = {code, std::move(detail)};
    return false;
}

bool Client::failReply(const Reply& r)
{
    return fail(Error::Refused, r.text());
}

void Client::markDead(Error code, std::string detail)
{
    trace(TraceKind::Event, "Session ended: " + detail);
    m_control.close();
    m_reader.reset();
    setState(ControlState::Dead);
    fail(code, std::move(detail));
}

bool Client::ready()
{
    if (m_state == ControlState::Transferring)
        return fail(Error::Busy, "A transfer is still open on this connection");
    if (m_state == ControlState::Dead)
        return fail(Error::SessionDead, "The connection to the server is gone (" + m_failure.text() + ")");
    if (m_state != ControlState::Ready)
        return fail(Error::SessionDead, "Not connected");
    for (; m_owedReplies > 0; --m_owedReplies)
        if (!readReply(deadline()))
            return false;
    dropBufferedReplies();
    if (m_state == ControlState::Ready)
        drainUnsolicited();
    return m_state == ControlState::Ready;
}

// A reply that came in the same read as the one before it is already in the reader; left
// there, it would answer the next command in place of the server's own answer.
void Client::dropBufferedReplies()
{
    while (m_reader.hasReply()) {
        Reply r = m_reader.take();
        trace(TraceKind::Received, r.text());
        trace(TraceKind::Event, "The reply above answers no command; dropped");
        if (r.code == 421) {
            m_lastReply = r;
            markDead(Error::SessionDead, r.text());
            return;
        }
    }
}

// A reply that arrives while no command waits is logged and dropped; a 421 or the end of the
// stream means the server has closed the session. A server that never stops sending such
// replies would hold the command back for good: past the deadline the session is given up.
void Client::drainUnsolicited()
{
    const Deadline until = deadline();
    while (m_control.isOpen() && m_control.readable()) {
        if (Clock::now() >= until) {
            markDead(Error::Timeout, "The server keeps sending replies to no command");
            return;
        }
        runWaitHook();
        char chunk[4096];
        Failure err;
        auto n = m_control.readSome(chunk, sizeof chunk, Clock::now(), err);
        if (n < 0 && err.code == Error::Timeout)
            return; // nothing there after all
        if (n <= 0) {
            markDead(n == 0 ? Error::Closed : err.code,
                     n == 0 ? "The server closed the connection" : err.text());
            return;
        }
        if (!m_reader.feed(std::string_view(chunk, static_cast<std::size_t>(n)))) {
            markDead(Error::Protocol, m_reader.error());
            return;
        }
        dropBufferedReplies();
        if (m_state != ControlState::Ready)
            return;
    }
}

bool Client::send(std::string_view verb, std::string_view argument)
{
    if (unsafeArgument(argument))
        return fail(Error::BadArgument, "A name holds a line break or NUL; nothing was sent");
    return sendLines(line(verb, argument));
}

std::string Client::line(std::string_view verb, std::string_view argument)
{
    std::string text(verb);
    if (!argument.empty()) {
        text += ' ';
        text += argument;
    }
    // Never a password in a trace: traces end up in bug reports.
    trace(TraceKind::Sent, verb == "PASS" ? "PASS ****" : text);
    text += "\r\n";
    ++m_commandsSent;
    return text;
}

bool Client::sendLines(const std::string& lines)
{
    Failure err;
    if (!m_control.writeAll(lines.data(), lines.size(), deadline(), err)) {
        markDead(err.code, err.text());
        return false;
    }
    return true;
}

std::optional<Reply> Client::readReply(Deadline until)
{
    while (!m_reader.hasReply()) {
        if (m_reader.failed()) {
            markDead(Error::Protocol, m_reader.error());
            return std::nullopt;
        }
        char chunk[16 * 1024];
        Failure err;
        auto n = m_control.readSome(chunk, sizeof chunk, until, err);
        if (n == 0) {
            markDead(Error::Closed, "The server closed the connection");
            return std::nullopt;
        }
        if (n < 0) {
            // A reply that never comes leaves us unable to pair later replies with commands.
            markDead(err.code, err.code == Error::Timeout ? "The server did not answer in time" : err.text());
            return std::nullopt;
        }
        if (!m_reader.feed(std::string_view(chunk, static_cast<std::size_t>(n)))) {
            markDead(Error::Protocol, m_reader.error());
            return std::nullopt;
        }
    }
    Reply r = m_reader.take();
    trace(TraceKind::Received, r.text());
    m_lastReply = r;
    m_lastReplyAt = Clock::now();
    if (!m_keepingAlive)
        m_lastCommandAt = m_lastReplyAt;
    // 421 is the server closing the session, whatever command it answers.
    if (r.code == 421) {
        markDead(Error::SessionDead, r.text());
        return std::nullopt;
    }
    return r;
}

std::optional<Reply> Client::command(std::string_view verb, std::string_view argument)
{
    if (unsafeArgument(argument)) {
        fail(Error::BadArgument, "A name holds a line break or NUL; nothing was sent");
        return std::nullopt;
    }
    const Clock::time_point sent = Clock::now();
    // Deferred commands ride along, their answers read (and only logged) before this one's.
    std::string lines;
    for (const std::string& deferred : m_deferred)
        lines += line(deferred, {});
    const std::size_t deferred = std::exchange(m_deferred, {}).size();
    if (!sendLines(lines + line(verb, argument)))
        return std::nullopt;
    for (std::size_t i = 0; i < deferred; ++i)
        if (!readReply(deadline()))
            return std::nullopt;
    auto r = readReply(deadline());
    if (r)
        m_shortestRoundTrip = std::min(m_shortestRoundTrip, Clock::now() - sent);
    return r;
}

bool Client::commandDone(std::string_view verb, std::string_view argument)
{
    auto r = command(verb, argument);
    if (!r)
        return false;
    if (r->kind() != 2)
        return failReply(*r);
    return true;
}

bool Client::simple(std::string_view verb, const std::string& argument)
{
    return ready() && commandDone(verb, argument);
}

bool Client::connect(const std::string& host, uint16_t port)
{
    // A fresh socket: an interrupt from now on, and no earlier one, ends the connect.
    m_control = Socket();
    m_tls.reset();
    m_reader.reset();
    m_features.clear();
    m_deferred.clear();
    m_port = port;
    m_owedReplies = 0;
    m_failure = {};
    m_lastReplyAt = m_lastCommandAt = Clock::now();
    setState(ControlState::Connecting);
    trace(TraceKind::Event, "Connecting to " + host + " port " + std::to_string(port));
    Failure err;
    m_control = Socket::connect(host, port, deadline(), err, &m_control);
    if (!m_control.isOpen()) {
        trace(TraceKind::Event, err.text());
        setState(ControlState::Disconnected);
        return fail(err.code, err.text());
    }
    const Address peer = m_control.peerAddress();
    trace(TraceKind::Event, "Connected to " + peer.host() + " port " + std::to_string(peer.port()));
    m_host = host;
    if (m_options.security == Security::Implicit && !startControlTls())
        return false;
    // 120 means "ready in a while"; the 220 follows, within one deadline however many come.
    const Deadline greetingDeadline = deadline();
    for (;;) {
        auto greeting = readReply(greetingDeadline);
        if (!greeting)
            return false;
        if (greeting->code == 120) {
            // Replies that are already there are read without waiting, so look at the clock.
            if (Clock::now() >= greetingDeadline) {
                markDead(Error::Timeout, "The server did not get ready in time");
                return false;
            }
            runWaitHook();
            continue;
        }
        if (greeting->kind() != 2) {
            markDead(Error::Refused, greeting->text());
            return false;
        }
        break;
    }
    if (m_options.security == Security::Explicit) {
        // With TLS asked for, the connection is encrypted or it is not made.
        auto r = command("AUTH", "TLS");
        if (!r)
            return false;
        if (r->code != 234) {
            markDead(Error::Refused, "The server refused TLS: " + r->text());
            return false;
        }
        if (!startControlTls())
            return false;
    }
    setState(ControlState::LoggingIn);
    return true;
}

bool Client::startControlTls()
{
    m_tls = std::make_unique<TlsContext>();
    if (m_options.tls12Only)
        m_tls->keepToTls12();
    Failure err;
    if (!m_tls->valid() || !m_control.startTls(*m_tls, m_host, false, deadline(), err)) {
        markDead(err ? err.code : Error::Local, err ? err.text() : "Cannot start TLS");
        return false;
    }
    m_certificate = describePeer(m_control.tls());
    trace(TraceKind::Event,
          "TLS on the control connection: " + describeSession(m_control.tls()) + "; certificate " +
              m_certificate.subject + ", SHA-256 " + m_certificate.sha256 +
              (m_certificate.trusted ? ", trusted" : ", not trusted: " + m_certificate.problem));
    if (!m_certificate.trusted &&
        !(m_options.trustCertificate && m_options.trustCertificate(m_certificate))) {
        markDead(Error::Untrusted, "The server's certificate is not trusted: " + m_certificate.problem);
        return false;
    }
    return true;
}

bool Client::login(const std::string& user, const std::string& password)
{
    if (m_state != ControlState::LoggingIn)
        return fail(Error::SessionDead, "Not connected");
    if (unsafeArgument(user) || unsafeArgument(password))
        return fail(Error::BadArgument, "The user name or password holds a line break or NUL");
    auto r = command("USER", user);
    if (!r)
        return false;
    // Some servers let a user in at once (pure-ftpd for anonymous).
    if (r->code == 331 || r->code == 332) {
        r = command("PASS", password);
        if (!r)
            return false;
    }
    if (r->kind() != 2)
        return fail(Error::LoginFailed, r->text());
    setState(ControlState::Ready);
    if (m_tls) {
        // Data connections are protected too (RFC 4217: PBSZ 0, then PROT P).
        if (!commandDone("PBSZ", "0") || !commandDone("PROT", "P")) {
            if (alive())
                markDead(Error::Refused,
                         "The server refused to protect the data connection: " + m_failure.text());
            return false;
        }
    }

    std::optional<Reply> type;
    if (m_together != Together::Lost) {
        auto answers = featuresAndType();
        if (!answers && m_together == Together::Lost) {
            // What the server made of the lost command cannot be known: this connection is
            // given up, and the login made again on a new one, one command at a time.
            trace(TraceKind::Event,
                  "The server did not answer commands sent together; sending one at a time");
            m_control.close();
            m_reader.reset();
            setState(ControlState::Disconnected);
            return connect(m_host, m_port) && login(user, password);
        }
        if (!answers)
            return false;
        m_together = Together::Answered;
        if (answers->first.kind() == 2)
            readFeatures(answers->first);
        type = answers->second;
    } else {
        if (auto feat = command("FEAT"); feat && feat->kind() == 2)
            readFeatures(*feat);
        if (!alive())
            return false;
        type = command("TYPE", "I");
        if (!type)
            return false;
    }
    // Every transfer is binary: in ASCII mode a server would change the bytes of a file.
    if (type->kind() != 2) {
        markDead(Error::Refused, "The server refused binary transfers: " + type->text());
        return false;
    }
    // Servers that list UTF8 may still refuse the OPTS (pure-ftpd, pyftpdlib); that is fine.
    // It goes out ahead of the next command, which is the first that may carry a name.
    if (hasFeature("UTF8")) {
        if (m_together == Together::Answered)
            m_deferred.emplace_back("OPTS UTF8 ON");
        else if (!command("OPTS", "UTF8 ON"))
            return false;
    }
    return true;
}

std::optional<std::pair<Reply, Reply>> Client::featuresAndType()
{
    const Clock::time_point sent = Clock::now();
    std::string lines = line("FEAT", {});
    lines += line("TYPE", "I");
    if (!sendLines(lines))
        return std::nullopt;
    auto feat = readReply(deadline());
    if (!feat)
        return std::nullopt;
    if (m_together == Together::Unknown && !m_reader.hasReply()) {
        // A server that reads one command and drops what came with it never answers the
        // second: it is waited for a while, not the whole time-out.
        const Deadline until =
            std::min(deadline(),
                     Clock::now() + std::max<Clock::duration>(togetherAnswerWait, 4 * (Clock::now() - sent)));
        while (!m_reader.hasReply()) {
            char chunk[4096];
            Failure err;
            const auto n = m_control.readSome(chunk, sizeof chunk, until, err);
            if (n < 0 && err.code == Error::Cancelled) {
                markDead(err.code, err.text());
                return std::nullopt;
            }
            // No answer in time, or a server that hung up on the pair: try again without.
            if (n <= 0) {
                m_together = Together::Lost;
                return std::nullopt;
            }
            if (!m_reader.feed(std::string_view(chunk, static_cast<std::size_t>(n)))) {
                markDead(Error::Protocol, m_reader.error());
                return std::nullopt;
            }
        }
    }
    auto type = readReply(deadline());
    if (!type)
        return std::nullopt;
    return std::pair{*feat, *type};
}

void Client::readFeatures(const Reply& r)
{
    // Feature lines start with a space; the first and last lines carry the code.
    for (std::size_t i = 1; i + 1 < r.lines.size(); ++i) {
        std::string_view line = r.lines[i];
        while (!line.empty() && line.front() == ' ')
            line.remove_prefix(1);
        auto space = line.find(' ');
        m_features.push_back(upperCase(line.substr(0, space)));
        if (m_features.back() == "HASH" && space != std::string_view::npos)
            m_hashAlgorithms = upperCase(line.substr(space + 1));
    }
}

bool Client::hasFeature(std::string_view name) const
{
    return std::find(m_features.begin(), m_features.end(), upperCase(name)) != m_features.end();
}

void Client::quit()
{
    m_deferred.clear();
    if (m_state == ControlState::Ready) {
        // Don't let a slow server hold up a disconnect for long.
        auto until =
            Clock::now() + std::min<std::chrono::milliseconds>(m_options.timeout, std::chrono::seconds(2));
        if (send("QUIT", {}))
            readReply(until);
    }
    m_control.close();
    m_reader.reset();
    setState(ControlState::Disconnected);
}

std::optional<std::string> Client::currentFolder()
{
    if (!ready())
        return std::nullopt;
    auto r = command("PWD");
    if (!r)
        return std::nullopt;
    if (r->code != 257) {
        failReply(*r);
        return std::nullopt;
    }
    auto folder = parse257(r->lines.front());
    if (!folder)
        fail(Error::Protocol, "Cannot read the folder in: " + r->text());
    m_folder = folder;
    return folder;
}

bool Client::keepAlive(std::string_view line)
{
    // Only commands that change nothing the session relies on: every transfer is binary
    // already, and no path depends on the current folder.
    if (line != "NOOP" && line != "PWD" && line != "TYPE I")
        return fail(Error::BadArgument, "Not a keep-alive command: " + std::string(line));
    if (m_state == ControlState::Transferring)
        return fail(Error::Busy, "A transfer is still open on this connection");
    // A 421 the server sent while idle is found here, before anything is sent.
    if (!ready())
        return false;
    const auto space = line.find(' ');
    const std::string_view verb = line.substr(0, space);
    const std::string_view argument =
        space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    m_keepingAlive = true;
    const bool answered = command(verb, argument).has_value();
    m_keepingAlive = false;
    return answered;
}

bool Client::changeFolder(const std::string& path)
{
    m_folder.reset();
    if (!simple("CWD", path))
        return false;
    m_folder = path;
    return true;
}

bool Client::inFolder(const std::string& path) const
{
    return m_folder && (path == *m_folder || path == *m_folder + "/");
}

bool Client::makeFolder(const std::string& path)
{
    return simple("MKD", path);
}

bool Client::removeFolder(const std::string& path)
{
    return simple("RMD", path);
}

bool Client::deleteFile(const std::string& path)
{
    return simple("DELE", path);
}

bool Client::rename(const std::string& from, const std::string& to, bool* targetRefused)
{
    if (targetRefused)
        *targetRefused = false;
    if (unsafeArgument(to))
        return fail(Error::BadArgument, "A name holds a line break or NUL; nothing was sent");
    if (!ready())
        return false;
    auto r = command("RNFR", from);
    if (!r)
        return false;
    if (r->code != 350)
        return failReply(*r);
    r = command("RNTO", to);
    if (!r)
        return false;
    if (r->kind() != 2) {
        if (targetRefused)
            *targetRefused = r->kind() == 5;
        return failReply(*r);
    }
    return true;
}

std::optional<std::string> Client::modificationTime(const std::string& path)
{
    if (!ready())
        return std::nullopt;
    auto r = command("MDTM", path);
    if (!r)
        return std::nullopt;
    if (r->code != 213) {
        failReply(*r);
        return std::nullopt;
    }
    // Only compared, never read as a date: the text after the code as it stands.
    return std::string(r->lastText());
}

std::optional<std::pair<DigestKind, std::string>> Client::remoteDigest(const std::string& path)
{
    if (!ready())
        return std::nullopt;
    const auto answer = [this](std::string_view verb, const std::string& argument,
                               DigestKind kind) -> std::optional<std::pair<DigestKind, std::string>> {
        auto r = command(verb, argument);
        if (!r)
            return std::nullopt;
        if (r->kind() != 2) {
            failReply(*r);
            return std::nullopt;
        }
        auto digest = digestInReply(r->lastText(), verb == "HASH");
        if (!digest) {
            fail(Error::Protocol, "Cannot read the digest in: " + r->text());
            return std::nullopt;
        }
        return std::pair{kind, *digest};
    };
    if (hasFeature("HASH")) {
        // The algorithms are listed as "SHA-1;SHA-256*;MD5", the one in use marked.
        for (DigestKind kind : {DigestKind::Sha256, DigestKind::Sha1, DigestKind::Md5}) {
            const std::string name(digestName(kind));
            const std::size_t at = m_hashAlgorithms.find(name);
            const std::size_t after = at + name.size();
            if (at == std::string::npos || (at > 0 && m_hashAlgorithms[at - 1] != ';') ||
                (after < m_hashAlgorithms.size() && m_hashAlgorithms[after] != ';' &&
                 m_hashAlgorithms[after] != '*'))
                continue;
            const bool inUse = after < m_hashAlgorithms.size() && m_hashAlgorithms[after] == '*';
            if (!inUse && !commandDone("OPTS", "HASH " + name))
                return std::nullopt;
            return answer("HASH", path, kind);
        }
    }
    const std::pair<const char*, DigestKind> older[] = {{"XSHA256", DigestKind::Sha256},
                                                        {"XSHA1", DigestKind::Sha1},
                                                        {"XMD5", DigestKind::Md5},
                                                        {"XCRC", DigestKind::Crc32}};
    for (const auto& [verb, kind] : older)
        if (hasFeature(verb))
            return answer(verb, path, kind);
    return std::nullopt;
}

std::optional<uint64_t> Client::fileSize(const std::string& path)
{
    if (!ready())
        return std::nullopt;
    auto r = command("SIZE", path);
    if (!r)
        return std::nullopt;
    if (r->code != 213) {
        failReply(*r);
        return std::nullopt;
    }
    auto size = parse213(r->lastText());
    if (!size)
        fail(Error::Protocol, "Cannot read the size in: " + r->text());
    return size;
}

std::optional<Socket> Client::openPassive()
{
    Address peer = m_control.peerAddress();
    std::optional<uint16_t> port;
    if (!m_epsvRefused || peer.family() == AF_INET6) {
        auto r = command("EPSV");
        if (!r)
            return std::nullopt;
        if (r->code == 229) {
            port = parse229(r->lines.front());
            if (!port) {
                fail(Error::Protocol, "Cannot read the data port in: " + r->text());
                return std::nullopt;
            }
        } else if (peer.family() == AF_INET6) {
            failReply(*r);
            return std::nullopt;
        } else {
            m_epsvRefused = true;
        }
    }
    if (!port) {
        auto r = command("PASV");
        if (!r)
            return std::nullopt;
        if (r->code != 227) {
            failReply(*r);
            return std::nullopt;
        }
        port = parse227(r->lines.front());
        if (!port) {
            fail(Error::Protocol, "Cannot read the data port in: " + r->text());
            return std::nullopt;
        }
    }
    // Whatever host a 227 names, the data goes to the host we are talking to: a hostile
    // server must not be able to aim our connection at a third machine.
    peer.setPort(*port);
    Failure err;
    Socket data = Socket::connect(peer, deadline(), err);
    if (!data.isOpen()) {
        fail(err.code, "Cannot open the data connection: " + err.text());
        trace(TraceKind::Event, m_failure.text());
        return std::nullopt;
    }
    trace(TraceKind::Event,
          "Data connection to " + peer.host() + " port " + std::to_string(*port) + " (passive)");
    return data;
}

bool Client::openActive(Listener& listener)
{
    Address local = m_control.localAddress();
    Failure err;
    if (!listener.listen(local, err))
        return fail(err.code, err.text());
    Address bound = listener.address();
    trace(TraceKind::Event, "Listening for the data connection on " + bound.host() + " port " +
                                std::to_string(bound.port()) + " (active)");
    std::string argument;
    std::string_view verb;
    if (local.family() == AF_INET) {
        verb = "PORT";
        argument = local.host();
        std::replace(argument.begin(), argument.end(), '.', ',');
        for (unsigned part : {bound.port() / 256u, bound.port() % 256u})
            argument.append(",").append(std::to_string(part));
    } else {
        verb = "EPRT";
        argument.append("|2|")
            .append(local.host())
            .append("|")
            .append(std::to_string(bound.port()))
            .append("|");
    }
    return commandDone(verb, argument);
}

std::unique_ptr<Transfer> Client::openTransfer(std::string_view verb, const std::string& path, bool writing,
                                               uint64_t offset)
{
    if (unsafeArgument(path)) {
        fail(Error::BadArgument, "A name holds a line break or NUL; nothing was sent");
        return nullptr;
    }
    if (!ready())
        return nullptr;
    m_dataRefusedAfterFullHandshake = false;

    Socket data;
    Listener listener;
    if (m_options.passive) {
        auto s = openPassive();
        if (!s)
            return nullptr;
        data = std::move(*s);
    } else if (!openActive(listener)) {
        return nullptr;
    }
    // REST goes last before the transfer command: a server forgets the restart point at any
    // command other than the one it applies to.
    if (offset > 0) {
        auto rest = command("REST", std::to_string(offset));
        if (!rest)
            return nullptr;
        if (rest->code != 350) {
            failReply(*rest);
            return nullptr;
        }
    }

    auto r = command(verb, path);
    if (!r)
        return nullptr;
    if (r->kind() != 1 && r->kind() != 2) {
        failReply(*r);
        return nullptr;
    }
    if (!m_options.passive) {
        Failure err;
        data = listener.accept(m_control.peerAddress(), deadline(), err);
        listener.close();
        if (!data.isOpen()) {
            fail(err.code, err.text());
            trace(TraceKind::Event, "No data connection: " + err.text());
            // The server may still answer the transfer command; don't pair that with the next.
            if (r->preliminary())
                readReply(deadline());
            return nullptr;
        }
        const Address from = data.peerAddress();
        trace(TraceKind::Event,
              "Data connection from " + from.host() + " port " + std::to_string(from.port()));
    }
    if (m_tls) {
        // The handshake comes after the transfer command (some servers reset a data
        // connection whose handshake comes first), resuming the control connection's session.
        Failure err;
        if (!data.startTls(*m_tls, m_host, true, deadline(), err)) {
            data.close();
            fail(err.code, "Cannot protect the data connection: " + err.text());
            trace(TraceKind::Event, m_failure.text());
            if (r->preliminary()) {
                // A server that cuts the handshake off and says why: the why is the failure.
                if (auto answer = readReply(deadline()); answer && isDataRefusal(answer->code)) {
                    m_dataRefusedAfterFullHandshake = true;
                    trace(TraceKind::Event, dataRefusedTrace);
                    failReply(*answer);
                }
            }
            return nullptr;
        }
        trace(TraceKind::Event, "TLS on the data connection: " + describeSession(data.tls()));
        if (!sameServer(describePeer(data.tls()))) {
            data.reset();
            if (r->preliminary())
                readReply(deadline());
            return nullptr;
        }
    }
    setState(ControlState::Transferring);
    const bool fullHandshake = data.tls() && !sessionResumed(data.tls());
    auto transfer = std::make_unique<Transfer>(*this, std::move(data), writing);
    transfer->m_fullHandshake = fullHandshake;
    if (r->kind() == 2)
        transfer->m_earlyFinal = *r;
    else if (!writing)
        transfer->m_announcedSize = parseAnnouncedSize(r->lastText());
    return transfer;
}

// The data connection must reach the server the user agreed to: the control connection's
// certificate, or one that passes every check by itself. Anything else may be a third party
// on the path, and is cut off before a byte moves, without asking again.
bool Client::sameServer(const Certificate& data)
{
    if (!data.sha256.empty() && (data.sha256 == m_certificate.sha256 || data.trusted))
        return true;
    return fail(Error::Untrusted, "The data connection's certificate is not the server's (" +
                                      (data.problem.empty() ? "another certificate" : data.problem) +
                                      "); nothing was transferred");
}

std::unique_ptr<Transfer> Client::openRead(const std::string& path, uint64_t offset)
{
    return openTransfer("RETR", path, false, offset);
}

std::unique_ptr<Transfer> Client::openWrite(const std::string& path, bool append)
{
    if (append)
        return openTransfer("APPE", path, true);
    return openTransfer("STOR", path, true);
}

bool Client::list(const std::string& folder, std::vector<Entry>& out)
{
    out.clear();
    m_listedExactSizes = false;
    // Listing after CWD, without an argument, keeps names with blanks or glob characters
    // away from servers that would read LIST's argument as options or a pattern. A folder
    // just made current (a click on it does so) is not made current again.
    if (!folder.empty() && !inFolder(folder) && !changeFolder(folder))
        return false;
    bool mlsd = hasFeature("MLST");
    auto transfer = openTransfer(mlsd ? "MLSD" : "LIST", {}, false);
    if (!transfer && mlsd && m_failure.code == Error::Refused && alive()) {
        // The server named MLST in FEAT yet refuses MLSD.
        mlsd = false;
        transfer = openTransfer("LIST", {}, false);
    }
    if (!transfer)
        return false;

    ListingParser parser(static_cast<int64_t>(std::time(nullptr)));
    std::vector<char> chunk(64 * 1024);
    std::size_t total = 0;
    for (;;) {
        std::size_t got = 0;
        if (!transfer->read(chunk.data(), chunk.size(), got)) {
            m_failure = transfer->failure();
            return false;
        }
        total += got;
        parser.feed(std::string_view(chunk.data(), got));
        if (total > m_options.maxListingBytes || parser.entries().size() > m_options.maxListingEntries) {
            transfer->close();
            return fail(Error::TooLarge, "The listing is too large (more than " +
                                             std::to_string(m_options.maxListingEntries) + " entries or " +
                                             std::to_string(m_options.maxListingBytes >> 20) + " MiB)");
        }
        if (got < chunk.size())
            break;
    }
    parser.finish();
    if (!transfer->close()) {
        m_failure = transfer->failure();
        return false;
    }
    out = std::move(parser.entries());
    m_listedExactSizes = mlsd;
    return true;
}

namespace {

Failure dataFailure(const Failure& err, const char* what)
{
    if (err.code == Error::Timeout)
        return {err.code, "The data connection was silent too long"};
    if (err.code == Error::Cancelled)
        return err;
    return {err.code, what + err.text()};
}

} // namespace

Transfer::Transfer(Client& client, Socket data, bool writing)
    : m_client(client), m_data(std::move(data)), m_writing(writing)
{
}

Transfer::~Transfer()
{
    close();
}

bool Transfer::fail(Failure f)
{
    m_failed = true;
    m_failure = std::move(f);
    // A cancel leaves the rest to the close, which is when the server's answer is owed. A
    // download drops its data at once; an upload's data connection stays until the close has
    // sent ABOR (abortStore), since a reset alone reads to some servers as the end of the file.
    // Silence on the data connection is met with ABOR rather than a wait for the server's own
    // verdict, which a stalled server may never send.
    if (m_failure.code == Error::Timeout)
        abortStalled();
    else if (m_failure.code != Error::Cancelled)
        abort(true);
    else if (!m_writing)
        closeData("cancelled", true);
    return false;
}

// Drops the data connection and settles the server's answer to the transfer, so that the next
// command pairs with its own reply: read now when the reason matters (no answer in time means
// we have lost track), or, when we ended the transfer ourselves, read and dropped before the
// next command, so that a slow server does not hold up the one who cancelled.
void Transfer::abort(bool readAnswer)
{
    // An upload that ends here is not complete: a reset, unlike an orderly end of the data,
    // makes the server fail it.
    closeData("dropped", m_writing);
    if (m_closed)
        return;
    m_closed = true;
    if (m_client.m_state != ControlState::Transferring)
        return;
    m_client.setState(ControlState::Ready);
    if (m_earlyFinal)
        return;
    if (!readAnswer) {
        ++m_client.m_owedReplies;
        return;
    }
    if (auto r = m_client.readReply(m_client.deadline()))
        answered(*r);
}

// The data connection has been silent past the deadline. The server may be gone, or only the
// data's path; ABOR asks it to end the transfer, and its answers get a short wait rather than
// another deadline. They come as the transfer's verdict and then the ABOR's own answer (a lone
// 225 when the server had no transfer left to abort); when either fails to come in time, the
// session is given up, so that the next try starts on a new connection.
void Transfer::abortStalled()
{
    if (m_closed || m_client.m_state != ControlState::Transferring) {
        closeData("dropped", true);
        m_closed = true;
        return;
    }
    m_closed = true;
    m_client.setState(ControlState::Ready);
    if (m_earlyFinal) {
        // The verdict came already: the server no longer counts this a transfer.
        closeData("dropped", true);
        return;
    }
    const Clock::duration timeout = m_client.m_options.timeout;
    const Deadline until = Clock::now() + std::min({timeout, Clock::duration(stallAnswerWaitMax),
                                                    std::max(timeout / 4, 4 * m_client.m_shortestRoundTrip)});
    if (!m_client.send("ABOR", {})) {
        closeData("dropped", true);
        return;
    }
    if (m_writing && !m_client.m_reader.hasReply()) {
        // As in abortStore: a reset that came before the ABOR would read to some servers as the
        // end of the file.
        Failure ignored;
        const Deadline reset = std::min(until, Clock::now() + abortAnswerWaitMax);
        m_client.m_control.waitReadable(reset, m_client.m_control, ignored);
    }
    closeData("reset after ABOR", true);
    auto r = m_client.readReply(until);
    if (!r)
        return;
    if (r->code == 225) {
        m_verdict = r->text();
        return;
    }
    answered(*r);
    m_client.readReply(until);
}

void Transfer::answered(const Reply& r)
{
    m_verdict = r.text();
    if (m_fullHandshake && isDataRefusal(r.code)) {
        m_client.m_dataRefusedAfterFullHandshake = true;
        m_client.trace(TraceKind::Event, dataRefusedTrace);
    }
}

void Transfer::closeData(const char* how, bool drop)
{
    if (!m_data.isOpen())
        return;
    if (drop)
        m_data.reset();
    else
        m_data.close();
    m_client.trace(TraceKind::Event,
                   std::string("Data connection ") + how + " after " + std::to_string(m_bytes) + " bytes");
}

bool Transfer::abandon(std::string reason)
{
    if (m_closed)
        return m_finished;
    if (!m_writing) {
        // A download ends by dropping its data; the server's answer is read before the next
        // command.
        m_failed = true;
        m_failure = {Error::Closed, std::move(reason)};
        abort(false);
        return false;
    }
    m_closed = true;
    if (m_client.m_state != ControlState::Transferring) {
        closeData("dropped", true);
        m_failed = true;
        m_failure = {Error::SessionDead, m_client.failure().text()};
        return false;
    }
    m_client.setState(ControlState::Ready);
    return abortStore({Error::Cancelled, std::move(reason)});
}

bool Transfer::finalReply()
{
    m_closed = true;
    if (m_client.m_state != ControlState::Transferring)
        return fail({Error::SessionDead, m_client.failure().text()});
    m_client.setState(ControlState::Ready);
    std::optional<Reply> r = m_earlyFinal;
    if (!r && m_writing && !m_client.m_reader.hasReply()) {
        // The server may still be storing what it has taken in; Cancel may end that wait.
        Failure err;
        if (!m_client.m_control.waitReadable(m_client.deadline(), m_data, err) &&
            err.code == Error::Cancelled)
            return abortStore(err);
    }
    if (!r)
        r = m_client.readReply(m_client.deadline());
    if (!r) {
        m_failed = true;
        m_failure = m_client.failure();
        return false;
    }
    answered(*r);
    if (r->kind() != 2) {
        m_failed = true;
        m_failure = {Error::Refused, r->text()};
        return false;
    }
    m_finished = true;
    return true;
}

// Ends an upload cut short (Cancel, a local file that failed or shrank) so that the server
// does not keep the part it has as the whole file: ABOR, and the data connection reset rather
// than closed. The ABOR goes first, and the reset waits a moment for its answer, because some
// servers (pyftpdlib) take even a reset for the end of the file. Servers that read no command
// while a transfer runs (vsftpd) answer the ABOR once the reset has ended the transfer.
//
// The first answer is the upload's, and tells what the server holds: 2xx, the whole file (it
// had it all before the ABOR came); 426 and the like, not. The ABOR's own answer follows and
// is dropped before the next command. A lone 225 is the ABOR's answer to a transfer that had
// not started: then there is no other.
bool Transfer::abortStore(const Failure& why)
{
    m_failed = true;
    m_failure = why;
    if (!m_client.send("ABOR", {})) {
        closeData("dropped", true);
        m_failure = m_client.failure();
        return false;
    }
    if (m_data.isOpen() && !m_client.m_reader.hasReply()) {
        Failure ignored;
        const auto wait = std::clamp(
            std::chrono::duration_cast<std::chrono::milliseconds>(8 * m_client.m_shortestRoundTrip),
            abortAnswerWaitMin, abortAnswerWaitMax);
        const Deadline until = std::min(m_client.deadline(), Clock::now() + wait);
        m_client.m_control.waitReadable(until, m_client.m_control, ignored);
    }
    closeData("reset after ABOR", true);
    std::optional<Reply> r = m_earlyFinal;
    if (!r) {
        r = m_client.readReply(m_client.deadline());
        if (!r) {
            m_failure = m_client.failure();
            return false;
        }
        if (r->code == 225) {
            m_verdict = r->text();
            m_failure = {why.code, r->text()};
            return false;
        }
    }
    ++m_client.m_owedReplies;
    answered(*r);
    if (r->kind() == 2) {
        m_failed = false;
        m_failure = {};
        m_finished = true;
        return true;
    }
    m_failure = {why.code, r->text()};
    return false;
}

bool Transfer::fill()
{
    // Taken on first use only: the bulk path of a plain connection never needs it.
    m_buffer.resize(transferBufferSize);
    Failure err;
    auto n = m_data.readSome(m_buffer.data(), m_buffer.size(), m_client.deadline(), err);
    if (n < 0)
        return fail(dataFailure(err, "Error while receiving data: "));
    if (n == 0)
        return endOfData();
    m_pos = 0;
    m_len = static_cast<std::size_t>(n);
    m_bytes += m_len;
    return true;
}

bool Transfer::endOfData()
{
    m_dataEnded = true;
    closeData("ended by the server");
    return finalReply();
}

bool Transfer::receiveInto(int fd, std::size_t max, std::size_t& moved, int& localError)
{
    moved = 0;
    localError = 0;
    if (m_writing || m_failed)
        return false;
    if (m_pos == m_len && !m_dataEnded && !m_data.tls()) {
        Failure err;
        auto n = m_data.spliceInto(m_client.m_pipe, fd, max, m_client.deadline(), err, localError);
        if (n == 0)
            return endOfData();
        if (n < 0)
            return localError != 0 ? false : fail(dataFailure(err, "Error while receiving data: "));
        moved = static_cast<std::size_t>(n);
        m_bytes += moved;
        return true;
    }
    // TLS, or what a read left in the buffer: through the buffer.
    if (m_pos == m_len && !m_dataEnded && !fill())
        return false;
    const std::size_t n = std::min(max, m_len - m_pos);
    if (!writeAllTo(fd, m_buffer.data() + m_pos, n, localError))
        return false;
    m_pos += n;
    moved = n;
    return !m_failed;
}

bool Transfer::sendFrom(int fd, uint64_t& offset, std::size_t max, std::size_t& moved, int& localError)
{
    moved = 0;
    localError = 0;
    if (!m_writing || m_failed || m_closed || !flush())
        return false;
    if (!m_data.tls() && !m_copySends) {
        Failure err;
        auto n = m_data.sendFile(fd, offset, max, m_client.deadline(), err, localError);
        if (n >= 0) {
            moved = static_cast<std::size_t>(n);
            m_bytes += moved;
            return true;
        }
        if (localError == 0)
            return fail(dataFailure(err, "Error while sending data: "));
        if (localError != EINVAL && localError != ENOSYS)
            return false;
        // A file the kernel cannot send from: copy it, from where it stands.
        m_copySends = true;
        localError = 0;
    }
    m_buffer.resize(transferBufferSize);
    ssize_t n = -1;
    do
        n = ::pread(fd, m_buffer.data(), std::min(max, m_buffer.size()), static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        localError = errno;
        return false;
    }
    Failure err;
    if (n > 0 && !m_data.writeAll(m_buffer.data(), static_cast<std::size_t>(n), m_client.deadline(), err))
        return fail(dataFailure(err, "Error while sending data: "));
    offset += static_cast<uint64_t>(n);
    moved = static_cast<std::size_t>(n);
    m_bytes += moved;
    return true;
}

bool Transfer::read(char* buffer, std::size_t size, std::size_t& got)
{
    got = 0;
    if (m_writing)
        return false;
    while (got < size) {
        if (m_failed)
            return false;
        if (m_pos == m_len) {
            if (m_dataEnded)
                break;
            if (!fill())
                return false;
            continue;
        }
        std::size_t n = std::min(size - got, m_len - m_pos);
        std::copy_n(m_buffer.data() + m_pos, n, buffer + got);
        m_pos += n;
        got += n;
    }
    return !m_failed;
}

bool Transfer::flush()
{
    if (m_len == 0)
        return true;
    Failure err;
    if (!m_data.writeAll(m_buffer.data(), m_len, m_client.deadline(), err))
        return fail(dataFailure(err, "Error while sending data: "));
    m_bytes += m_len;
    m_len = 0;
    return true;
}

bool Transfer::write(const char* data, std::size_t size)
{
    if (!m_writing || m_failed || m_closed)
        return false;
    m_buffer.resize(transferBufferSize);
    while (size > 0) {
        if (m_len == m_buffer.size() && !flush())
            return false;
        std::size_t n = std::min(size, m_buffer.size() - m_len);
        // A large write with an empty buffer goes straight out, skipping the copy.
        if (m_len == 0 && size >= m_buffer.size()) {
            Failure err;
            if (!m_data.writeAll(data, size, m_client.deadline(), err))
                return fail(dataFailure(err, "Error while sending data: "));
            m_bytes += size;
            return true;
        }
        std::copy_n(data, n, m_buffer.data() + m_len);
        m_len += n;
        data += n;
        size -= n;
    }
    return true;
}

bool Transfer::close()
{
    if (m_closed)
        return m_finished;
    if (m_failed) {
        if (m_writing && m_failure.code == Error::Cancelled)
            return abandon(m_failure.detail);
        abort(false);
        return false;
    }
    if (m_writing) {
        // The server's verdict comes once it has everything; until then the data is ours to
        // stop (a reset drops what the kernel still holds), so the wait may be cancelled.
        Failure err;
        bool sent = flush();
        if (sent && !m_data.waitUntilSent(m_client.m_options.timeout, err))
            sent = fail(dataFailure(err, "Error while sending data: "));
        if (sent && !m_data.finishTls(m_client.deadline(), err))
            sent = fail(err.code == Error::Cancelled
                            ? err
                            : Failure{err.code, "The server did not end the data connection: " + err.text()});
        // A Cancel during these waits aborts the upload; the server's answer then tells
        // whether it had the whole file.
        if (!sent)
            return m_failure.code == Error::Cancelled && abandon(m_failure.detail);
        // Kept open through the verdict: a reset that comes meanwhile means the server lost
        // the end of the file, whatever it answers.
        m_data.endWrites();
        const bool stored = finalReply();
        if (stored && m_data.peerReset()) {
            m_finished = false;
            return fail({Error::Closed, "The data connection was reset at the end of the file"});
        }
        closeData("closed");
        return stored;
    }
    if (!m_dataEnded) {
        // Closed before the end of the data: the file is incomplete.
        m_failure = {Error::Closed, "Transfer closed before the end of the file"};
        abort(false);
        return false;
    }
    return m_finished;
}

} // namespace ftp
