#include "core/commandline.h"

std::optional<CommandLine> parseCommandLine(const std::vector<std::string>& args, const char* traceVariable)
{
    CommandLine line;
    const std::string traceOption = "--trace";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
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
    if (!line.traceFile && traceVariable && *traceVariable)
        line.traceFile = traceVariable;
    return line;
}

void maskUrlPassword(char* text)
{
    const std::string_view url(text);
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return;
    const auto start = scheme + 3;
    const auto authority = url.substr(start, url.find_first_of("/?#", start) - start);
    const auto at = authority.rfind('@');
    const auto colon = authority.substr(0, at == std::string_view::npos ? 0 : at).find(':');
    if (colon == std::string_view::npos)
        return;
    for (auto i = start + colon + 1; i < start + at; ++i)
        text[i] = '*';
}
