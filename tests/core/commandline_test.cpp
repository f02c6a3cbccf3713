#include "core/commandline.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using std::nullopt;

TEST(CommandLine, ArgumentsTable)
{
    constexpr auto Run = CommandLine::Request::Run;
    constexpr auto Help = CommandLine::Request::Help;
    constexpr auto Version = CommandLine::Request::Version;
    struct
    {
        const char* id;
        std::vector<std::string> args;
        const char* variable;
        bool ok;
        std::optional<std::string> url;
        std::optional<std::string> trace;
        CommandLine::Request request = CommandLine::Request::Run;
    } cases[] = {
        {"nothing", {}, nullptr, true, nullopt, nullopt},
        {"url", {"ftp://h.example/pub"}, nullptr, true, "ftp://h.example/pub", nullopt},
        {"unusable-url-judged-later", {"http://x"}, nullptr, true, "http://x", nullopt},
        {"trace", {"--trace", "/tmp/t.log"}, nullptr, true, nullopt, "/tmp/t.log"},
        {"trace-equals", {"--trace=/tmp/t.log", "ftp://h"}, nullptr, true, "ftp://h", "/tmp/t.log"},
        {"url-then-trace", {"ftp://h", "--trace", "t.log"}, nullptr, true, "ftp://h", "t.log"},
        {"variable", {"ftp://h"}, "/tmp/v.log", true, "ftp://h", "/tmp/v.log"},
        {"option-wins", {"--trace", "a.log"}, "/tmp/v.log", true, nullopt, "a.log"},
        {"empty-variable", {}, "", true, nullopt, nullopt},
        {"help", {"--help"}, nullptr, true, nullopt, nullopt, Help},
        {"help-short", {"-h"}, nullptr, true, nullopt, nullopt, Help},
        {"version", {"--version"}, nullptr, true, nullopt, nullopt, Version},
        {"version-beside-url", {"ftp://h", "--version"}, nullptr, true, "ftp://h", nullopt, Version},
        {"qt-platform", {"-platform", "offscreen"}, nullptr, true, nullopt, nullopt, Run},
        {"qt-style-then-url", {"-style", "Fusion", "ftp://h"}, nullptr, true, "ftp://h", nullopt},
        {"qt-style-joined", {"-style=Fusion", "ftp://h"}, nullptr, true, "ftp://h", nullopt},
        {"qt-flag-then-url", {"-reverse", "ftp://h"}, nullptr, true, "ftp://h", nullopt},
        {"qt-value-is-not-the-url",
         {"-qwindowtitle", "ftp://x", "ftp://h"},
         nullptr,
         true,
         "ftp://h",
         nullopt},
        {"qt-option-without-value", {"-platform"}, nullptr, false, nullopt, nullopt},
        {"qt-style-empty-joined", {"-style="}, nullptr, false, nullopt, nullopt},
        {"trace-without-file", {"--trace"}, nullptr, false, nullopt, nullopt},
        {"trace-empty", {"--trace="}, nullptr, false, nullopt, nullopt},
        {"trace-twice", {"--trace", "a", "--trace", "b"}, nullptr, false, nullopt, nullopt},
        {"two-urls", {"ftp://a", "ftp://b"}, nullptr, false, nullopt, nullopt},
        {"unknown-option", {"--no-such-option"}, nullptr, false, nullopt, nullopt},
        {"help-with-unknown-option", {"--help", "--bogus"}, nullptr, false, nullopt, nullopt},
        {"dash", {"-"}, nullptr, false, nullopt, nullopt},
        {"empty-argument", {""}, nullptr, false, nullopt, nullopt},
    };
    for (const auto& c : cases) {
        auto line = parseCommandLine(c.args, c.variable);
        ASSERT_EQ(line.has_value(), c.ok) << c.id;
        if (!line)
            continue;
        EXPECT_EQ(line->url, c.url) << c.id;
        EXPECT_EQ(line->traceFile, c.trace) << c.id;
        EXPECT_EQ(line->request, c.request) << c.id;
    }
}

TEST(CommandLine, HelpAndVersionTexts)
{
    const std::string help = helpText();
    EXPECT_EQ(help.rfind(std::string(UsageLine) + "\n", 0), 0U) << help;
    for (const char* option : {"--trace FILE", "--help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(help.back(), '\n');
    // "quillon MAJOR.MINOR.PATCH", the numbers of project() in CMakeLists.txt.
    EXPECT_TRUE(std::regex_match(versionText(), std::regex("quillon [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << versionText();
}

TEST(CommandLine, PasswordsMaskedInPlace)
{
    struct
    {
        const char* text;
        const char* masked;
    } cases[] = {
        {"ftp://bob:secret@h.example/pub", "ftp://bob:******@h.example/pub"},
        {"ftps://bob:p%40ss@h.example", "ftps://bob:******@h.example"},
        {"ftp://bob:a:b@c@h.example:21/", "ftp://bob:*****@h.example:21/"},
        {"ftp://bob:@h.example", "ftp://bob:@h.example"},
        {"ftp://bob@h.example/a:b@c", "ftp://bob@h.example/a:b@c"},
        {"ftp://h.example:21/x:y@z", "ftp://h.example:21/x:y@z"},
        {"ftp://[::1]:21/", "ftp://[::1]:21/"},
        {"not an address", "not an address"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        maskUrlPassword(text.data());
        EXPECT_EQ(text, c.masked) << c.text;
    }
}

} // namespace
