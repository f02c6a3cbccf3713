/*
 * Checks names and picks base folders from strings and the environment alone. The disk is not
 * consulted, so a returned folder need not exist.
 */
#include "core/paths.h"

#include <cstdlib>

bool isSingleFileName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::string xdgBaseFolder(const char* variable, std::string_view belowHome)
{
    // The rules ignore a relative path in the variable.
    const char* set = std::getenv(variable);
    // An empty value fails here too, as its first character is the NUL.
    if (set && set[0] == '/')
        return set;
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + std::string(belowHome);
}

std::string startFolder(const std::string& programFolder, bool programFolderWritable, const std::string& home)
{
    // The empty test must come before front(), which needs a character.
    if (programFolderWritable || home.empty() || home.front() != '/')
        return programFolder;
    return home;
}
