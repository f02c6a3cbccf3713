/*
 * Turns an error code into a short English phrase and picks the text to show for a Failure.
 */
#include "error.h"

namespace ftp {

const char* describe(Error e)
{
    switch (e) {
    case Error::None:
        return "no error";
    case Error::BadArgument:
        return "argument holds a line break or NUL";
    case Error::Resolve:
        return "host name not found";
    case Error::Connect:
        return "connection refused";
    case Error::Timeout:
        return "timed out";
    case Error::Closed:
        return "connection closed by the server";
    case Error::Network:
        return "network error";
    case Error::Protocol:
        return "protocol error";
    case Error::Refused:
        return "refused by the server";
    case Error::Untrusted:
        return "certificate not accepted";
    case Error::LoginFailed:
        return "login refused";
    case Error::SessionDead:
        return "the connection to the server is gone";
    case Error::Busy:
        return "a transfer is still open";
    case Error::TooLarge:
        return "listing too large";
    case Error::Local:
        return "local error";
    case Error::Cancelled:
        return "cancelled";
    case Error::NoMoreFiles:
        return "no more files";
    }
    // The switch has no default, so a compiler that checks enum switches can point out an
    // enumerator without a case. Just a value outside the enum gets here.
    return "unknown error";
}

std::string Failure::text() const
{
    // With neither code nor detail set this yields "no error", so test the Failure itself, not its
    // text, for success.
    return detail.empty() ? std::string(describe(code)) : detail;
}

} // namespace ftp
