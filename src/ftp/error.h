#pragma once

#include <string>

namespace ftp {

/// Why an engine operation failed. The failing object keeps the detail text beside it.
enum class Error
{
    None,        ///< no failure
    BadArgument, ///< a command argument held CR, LF or NUL (nothing was sent), or a handle,
                 ///< buffer or mode the operation layer cannot use
    Resolve,     ///< the host name did not resolve
    Connect,     ///< no TCP connection could be made
    Timeout,     ///< the peer was silent past the deadline
    Closed,      ///< the peer closed the connection
    Network,     ///< a socket error other than the above
    Protocol,    ///< the server broke the protocol (bad reply code, reply too long, bad 227)
    Refused,     ///< the server answered with a 4xx or 5xx reply
    Untrusted,   ///< we refused the server's certificate (not trusted, or on a data connection
                 ///< not the one the control connection showed)
    LoginFailed, ///< USER or PASS was refused
    SessionDead, ///< the control connection is gone (421 or dropped); nothing more can be done
    Busy,        ///< another transfer is still open on this connection
    TooLarge,    ///< a listing passed its size cap
    Local,       ///< a local resource failed (socket creation, listening)
    Cancelled,   ///< the user cancelled a transfer while it waited
    NoMoreFiles, ///< a listing or search has no (more) entries: its end, not a failure
};

/// A short English phrase for an error code, for messages and logs.
const char* describe(Error e);

/// An error code with its detail (the server's reply or the system's reason).
struct Failure
{
    Error code = Error::None;
    std::string detail;

    explicit operator bool() const { return code != Error::None; }
    /// "detail" when there is one, else the code's phrase.
    std::string text() const;
};

} // namespace ftp
