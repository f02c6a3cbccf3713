#pragma once

#include "wininet.h"

#include <cstdint>
#include <string>

/// The one FTP session of the program, shared by every window that talks to the server.
/// Paths are the server's bytes; `RemotePath` is "/" or an absolute folder path ending in "/".
struct SessionStateRecord
{
    HINTERNET hOpen = 0;
    HINTERNET hConnection = 0;
    std::string ServerName;
    std::string UserName;
    std::string Password;   ///< in memory only
    int16_t ServerPort = 0; ///< a 16-bit word: ports above 32767 are stored negative
    std::string RemotePath;
    std::string SearchPattern;
    std::string LocalPath;

    bool connected() const { return hOpen != 0 && hConnection != 0; }
    /// Closes the connection, then the session, and forgets both, so that no closed handle is
    /// ever closed again.
    void close();
};

extern SessionStateRecord SessionState;
