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
