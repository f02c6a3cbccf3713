#include "login.h"

#include "ftp/socket.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

namespace {

// A Cancel is looked for this often while a connection is opened on a thread without a hook.
constexpr std::chrono::milliseconds cancelLookInterval{20};

std::mutex g_traceMutex;
TraceSink g_trace;

// Servers that refused a data connection after a full TLS handshake, as "host:port": this run
// connects to them with TLS 1.2 at most from then on.
std::mutex g_tls12Mutex;
std::set<std::string> g_tls12Servers;

std::string serverKey(const Login& login)
{
    return login.host + ":" + std::to_string(login.port);
}

bool knownTls12(const Login& login)
{
    std::lock_guard lock(g_tls12Mutex);
    return g_tls12Servers.count(serverKey(login)) > 0;
}

} // namespace

void setTraceSink(TraceSink sink)
{
    std::lock_guard lock(g_traceMutex);
    g_trace = std::move(sink);
}

void traceEvent(ftp::TraceKind kind, std::string_view text)
{
    std::lock_guard lock(g_traceMutex);
    if (g_trace)
        g_trace(kind, text);
}

std::unique_ptr<ftp::Client> Login::open(ftp::Failure& failure, const std::function<bool()>& cancelled) const
{
    ftp::Options opened = options;
    opened.tls12Only = opened.tls12Only || knownTls12(*this);
    // Only the first connect of a session may ask the user; later ones (a reconnect, a job's
    // connection on a thread of its own) take the certificate accepted then, and no other.
    if (!certificate.empty())
        opened.trustCertificate = [accepted = certificate](const ftp::Certificate& c) {
            return c.sha256 == accepted;
        };
    auto client = std::make_unique<ftp::Client>(opened);
    client->setTrace(traceEvent);
    if (cancelled && cancelled()) {
        failure = {ftp::Error::Cancelled, "Cancelled by the user"};
        return nullptr;
    }
    // The thread's own hook (a window's repaint, a job's Cancel watch) keeps running meanwhile.
    const ftp::WaitHook before = ftp::currentWaitHook();
    if (cancelled)
        ftp::setWaitHook(
            [&before, &cancelled, &client] {
                if (before.hook)
                    before.hook();
                if (cancelled())
                    client->interrupt();
            },
            before.hook ? std::min(before.interval, cancelLookInterval) : cancelLookInterval);
    const bool in = client->connect(host, port) && client->login(user, password);
    if (cancelled)
        ftp::setWaitHook(before.hook, before.interval);
    if (!in) {
        failure = client->failure();
        return nullptr;
    }
    return client;
}

bool Login::learnTls12(const ftp::Client& client) const
{
    if (options.security == ftp::Security::None || client.options().tls12Only ||
        !client.dataRefusedAfterFullHandshake())
        return false;
    {
        std::lock_guard lock(g_tls12Mutex);
        g_tls12Servers.insert(serverKey(*this));
    }
    traceEvent(ftp::TraceKind::Event,
               "Connecting again with TLS 1.2 at most, which the server resumes on every data connection");
    return true;
}
