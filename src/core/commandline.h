#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the program was asked for on its command line.
struct CommandLine
{
    /// What to do: open the window, or only print a text and end.
    enum class Request
    {
        Run,
        Help,
        Version
    };
    Request request = Request::Run;
    std::optional<std::string> url;       ///< an address to connect to at the start
    std::optional<std::string> traceFile; ///< where to write the protocol trace
};

inline constexpr const char* UsageLine =
    "Usage: quillon [--trace FILE] [ftp://[USER[:PASSWORD]@]HOST[:PORT][/PATH]]";

/// Reads the arguments after the program's name: at most one address, "--trace FILE" (or
/// "--trace=FILE"), "--help", "--version", and the options every Qt program takes ("-style
/// Fusion", "-platform offscreen", ...), which are skipped here and left to Qt.
/// `traceVariable` (QUILLON_TRACE) names the trace file when the command line does not.
/// Whether the address is usable is judged later, with a message the user sees. Nullopt for
/// anything else: the caller prints UsageLine.
std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args, const char* traceVariable);

/// What --help prints: the usage line and one line per option.
std::string helpText();

/// What --version prints, "quillon 1.2.3" and a line end.
std::string versionText();

/// Overwrites the password of an address in place with "*" characters ("ftp://bob:****@host"),
/// so that it no longer shows in the process list; the length stays, so the memory of the
/// program's arguments can be written over. Text without a password is left as it is.
void maskUrlPassword(char* text);
