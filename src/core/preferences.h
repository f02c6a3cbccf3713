#pragma once

#include <optional>
#include <string>
#include <string_view>

/// What the user may tune about how the program deals with a network, read from the program's
/// settings file ($XDG_CONFIG_HOME/quillon/quillon.ini, section "Network"). A missing file or key
/// means the default; a value that is not a whole number in its range is ignored, so a typo
/// never turns a feature off.
struct Preferences
{
    /// Seconds between keep-alive commands on an idle session; 0 turns keep-alive off.
    int keepAliveSeconds = 30;
    /// Minutes without a user command after which keep-alive stops, so that a forgotten window
    /// does not hold a server's connection slot for ever.
    int keepAliveLimitMinutes = 30;
    /// How many times a file broken by a network fault is tried again; 0 never.
    int transferRetries = 5;
    /// Seconds before the first retry; each later wait doubles it.
    int retryFirstWaitSeconds = 1;
    /// Seconds a file may go without moving a byte, over all its tries and the waits between
    /// them, before it is given up; 0 for no bound but the number of retries.
    int retryBudgetSeconds = 120;
    /// Whether a session the server dropped is made again for the command that found it gone.
    bool reconnect = true;
    /// How many connections a folder transfer moves files over at once, 1 to 10; a whole
    /// number past either end is taken as that end.
    int folderConnections = 2;
    /// The file these came from, where the main window also keeps its size and place; empty
    /// (as in a window built for a test) when nothing is to be remembered.
    std::string file;

    /// The settings file's path.
    static std::string defaultPath();
    /// The preferences in `path`, with defaults for whatever is missing or unusable.
    static Preferences load(const std::string& path = defaultPath());
};

/// `text` as a whole number from `low` to `high`, with nothing before or after it; nullopt for
/// anything else.
std::optional<int> wholeNumber(std::string_view text, int low, int high);
