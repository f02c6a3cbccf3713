/*
 * Sorts the program's arguments into a request, a trace file and an address, and supplies the help
 * and version texts. parseCommandLine first steps over the options meant for Qt, then matches its
 * own, and yields nullopt for whatever fits neither. maskUrlPassword stands apart and overwrites
 * the password inside an address in place.
 */
#include "core/commandline.h"

#include <array>

namespace {

/// The options QGuiApplication, QApplication and the X11 platform take out of the arguments
/// themselves, and whether a value follows. They are the user's to give to any Qt program.
struct QtOption
{
    std::string_view name;
    bool value;
};
// The size has to match the list: spare entries would have empty names and match an empty
// argument, which is otherwise refused.
constexpr std::array<QtOption, 22> QtOptions{{
    {"-platform", true},
    {"-platformpluginpath", true},
    {"-platformtheme", true},
    {"-plugin", true},
    {"-qwindowgeometry", true},
    {"-geometry", true},
    {"-qwindowtitle", true},
    {"-title", true},
    {"-qwindowicon", true},
    {"-icon", true},
    {"-session", true},
    {"-display", true},
    {"-name", true},
    {"-visual", true},
    {"-style", true},
    {"-stylesheet", true},
    {"-reverse", false},
    {"-widgetcount", false},
    {"-nograb", false},
    {"-dograb", false},
    {"-sync", false},
    {"-testability", false},
}};

/// How many arguments from `i` on are one Qt option (2 with its value); 0 when `args[i]` is none.
std::size_t qtOptionLength(const std::vector<std::string>& args, std::size_t i)
{
    const std::string_view arg = args[i];
    // Qt reads these three in the "-option=value" spelling too.
    for (std::string_view joined : {"-style=", "-stylesheet=", "-qmljsdebugger="})
        if (arg.size() > joined.size() && arg.substr(0, joined.size()) == joined)
            return 1;
    for (const QtOption& option : QtOptions) {
        if (arg != option.name)
            continue;
        if (!option.value)
            return 1;
        // An option lacking its value counts as no Qt option, so the parser goes on to refuse it
        // for its leading dash.
        return i + 1 < args.size() ? 2 : 0;
    }
    return 0;
}

} // namespace

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args, const char* traceVariable)
{
    CommandLine line;
    const std::string traceOption = "--trace";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (const std::size_t qt = qtOptionLength(args, i)) {
            // The loop adds the last step itself: "-style Fusion" at 0 has length 2, so i becomes
            // 1 here and 2 on the next round.
            i += qt - 1;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on, so a bad argument further along still gives nullopt, and the later
            // of --help and --version wins.
            line.request = CommandLine::Request::Help;
            continue;
        }
        if (arg == "--version") {
            line.request = CommandLine::Request::Version;
            continue;
        }
        // Stays unset for a final "--trace" without a file, which then falls to the dash test
        // below; "--trace=" gives an empty string, refused just after.
        std::optional<std::string> trace;
        if (arg == traceOption && i + 1 < args.size())
            trace = args[++i];
        else if (arg.rfind(traceOption + "=", 0) == 0)
            trace = arg.substr(traceOption.size() + 1);
        if (trace) {
            if (trace->empty() || line.traceFile)
                return std::nullopt;
            line.traceFile = trace;
        } else if (arg.empty() || arg.front() == '-' || line.url) {
            return std::nullopt;
        } else {
            line.url = arg;
        }
    }
    // The variable counts only when the option was not given; null and empty both mean no trace.
    if (!line.traceFile && traceVariable && *traceVariable)
        line.traceFile = traceVariable;
    return line;
}

std::string helpText()
{
    return std::string(UsageLine) +
           "\n"
           "\n"
           "Opens the FTP client; with an address, fills the quick-connect bar and connects.\n"
           "\n"
           "  --trace FILE   append a protocol trace to FILE (also QUILLON_TRACE=FILE)\n"
           "  --help         print this help and exit\n"
           "  --version      print the version and exit\n"
           "\n"
           "Qt's own options (-style NAME, -platform NAME, -reverse, ...) are taken as well.\n";
}

std::string versionText()
{
    return std::string("quillon ") + QUILLON_VERSION + "\n";
}

void maskUrlPassword(char* text)
{
    const std::string_view url(text);
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return;
    const auto start = scheme + 3;
    // Without a delimiter the length comes out huge and substr cuts it to the end of the text.
    const auto authority = url.substr(start, url.find_first_of("/?#", start) - start);
    const auto at = authority.rfind('@');
    const auto colon = authority.substr(0, at == std::string_view::npos ? 0 : at).find(':');
    if (colon == std::string_view::npos)
        return;
    for (auto i = start + colon + 1; i < start + at; ++i)
        text[i] = '*';
}
