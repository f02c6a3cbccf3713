#pragma once

namespace ftp {

/// What a protocol trace line tells.
enum class TraceKind
{
    Sent,     ///< a command as sent (a password masked)
    Received, ///< a reply, all its lines
    Event,    ///< state changes, TLS, data connections, why a session ended
};

} // namespace ftp
