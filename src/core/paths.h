#pragma once

#include <string>
#include <string_view>

/// True when `name` can stand for one entry of a folder as it stands: not empty, not "." or
/// "..", without "/" (which would reach into another folder) or NUL (which would cut the
/// name short at the system call).
bool isSingleFileName(std::string_view name);

/// A base folder of the XDG rules: the environment variable `variable` where it holds an
/// absolute path, else `belowHome` ("/.config") under $HOME, under "/tmp" without a HOME.
std::string xdgBaseFolder(const char* variable, std::string_view belowHome);

/// The folder the local pane opens at the start. The program's own folder where the user may
/// write there (a program unpacked or built in a folder of the user's, with its files beside
/// it); the home folder where the program is installed for everyone (/usr/bin), since nothing
/// of the user's lives there. The program's folder still when `home` is not an absolute path.
std::string startFolder(const std::string& programFolder, bool programFolderWritable,
                        const std::string& home);
