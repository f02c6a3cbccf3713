#pragma once

#include "ftp/client.h"

#include <cstdint>
#include <string>

/// What each connection of a folder transfer is made with.
struct FolderLogin
{
    ftp::Options options;
    std::string host;
    uint16_t port = 21;
    std::string user;
    std::string password;
};
