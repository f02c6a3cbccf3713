#pragma once

// How every connection to a server is opened: the session's first, its reconnects, and each
// connection of a folder job. One place decides the trace, the TLS version and which
// certificate passes, so that no connection is opened by rules of its own.

#include "ftp/client.h"
#include "ftp/trace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

/// What a connection is opened with.
struct Login
{
    /// The session's settings; `trustCertificate` is asked only while `certificate` is empty.
    ftp::Options options;
    std::string host;
    uint16_t port = 21;
    std::string user;
    std::string password;
    /// The SHA-256 of the certificate the session's server showed and the user accepted: once
    /// set, that certificate passes without asking and no other untrusted one does.
    std::string certificate;

    /// Connects and logs in, tracing to the process's sink, with TLS 1.2 at most where this
    /// server has needed it. Once `cancelled` says so (asked from the calling thread's wait
    /// hook), the lookup, connect, greeting or login in progress ends at once (Cancelled).
    /// Null with the reason in `failure`.
    std::unique_ptr<ftp::Client> open(ftp::Failure& failure,
                                      const std::function<bool()>& cancelled = {}) const;
    /// After a data connection of `client` (opened with this login) failed: true when the
    /// server refused it for want of a resumed TLS session and a connection opened from now on
    /// would keep to TLS 1.2, which such a server resumes every time. The caller opens one.
    bool learnTls12(const ftp::Client& client) const;
};

/// Receives the protocol trace of every connection (commands with the password masked,
/// replies, TLS and data-connection events), from any thread but one call at a time, so that
/// lines never interleave; empty to stop.
using TraceSink = std::function<void(ftp::TraceKind, std::string_view)>;
void setTraceSink(TraceSink sink);
/// Writes to the sink, when one is set.
void traceEvent(ftp::TraceKind kind, std::string_view text);
