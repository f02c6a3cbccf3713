#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the program was asked for on its command line.
struct CommandLine
{
    std::optional<std::string> url;       ///< an address to connect to at the start
    std::optional<std::string> traceFile; ///< where to write the protocol trace
};

inline constexpr const char* UsageLine =
    "Usage: quillon [--trace FILE] [ftp://[USER[:PASSWORD]@]HOST[:PORT][/PATH]]";

/// Reads the arguments after the program's name: at most one address and "--trace FILE"
/// (or "--trace=FILE"); `traceVariable` (QUILLON_TRACE) names the trace file when the command
/// line does not. Whether the address is usable is judged later, with a message the user sees.
/// Nullopt for anything else: the caller prints UsageLine.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args, const char* traceVariable);

/// Overwrites the password of an address in place with "*" characters ("ftp://bob:****@host"),
/// so that it no longer shows in the process list; the length stays, so the memory of the
/// program's arguments can be written over. Text without a password is left as it is.
void maskUrlPassword(char* text);
