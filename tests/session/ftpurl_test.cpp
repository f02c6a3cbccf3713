#include "session/ftpurl.h"

#include <gtest/gtest.h>

namespace {

using Scheme = ServerAddress::Scheme;
using std::nullopt;

TEST(FtpUrl, AddressesTakenApart)
{
    struct
    {
        const char* id;
        const char* text;
        Scheme scheme;
        std::optional<std::string> user;
        std::optional<std::string> password;
        std::string host;
        std::optional<uint16_t> port;
        std::string folder;
    } cases[] = {
        {"host-only", "ftp://ftp.example.org", Scheme::Plain, nullopt, nullopt, "ftp.example.org", nullopt,
         "/"},
        {"root-slash", "ftp://ftp.example.org/", Scheme::Plain, nullopt, nullopt, "ftp.example.org", nullopt,
         "/"},
        {"everything", "ftp://bob:secret@ftp.example.org:2121/pub/linux/", Scheme::Plain, "bob", "secret",
         "ftp.example.org", 2121, "/pub/linux/"},
        {"folder-no-slash", "ftp://h.example/pub/linux", Scheme::Plain, nullopt, nullopt, "h.example",
         nullopt, "/pub/linux/"},
        {"user-no-password", "ftp://bob@h.example/", Scheme::Plain, "bob", nullopt, "h.example", nullopt,
         "/"},
        {"empty-password", "ftp://bob:@h.example", Scheme::Plain, "bob", "", "h.example", nullopt, "/"},
        {"empty-user", "ftp://@h.example", Scheme::Plain, nullopt, nullopt, "h.example", nullopt, "/"},
        {"reserved-in-password", "ftp://me%40home:p%40ss%3Aw%2Fd%25%20x@h.example", Scheme::Plain, "me@home",
         "p@ss:w/d% x", "h.example", nullopt, "/"},
        {"colon-raw-in-password", "ftp://bob:a:b@h.example", Scheme::Plain, "bob", "a:b", "h.example",
         nullopt, "/"},
        {"utf8-user", "ftp://J%C3%BCrgen@h.example", Scheme::Plain, "J\xC3\xBCrgen", nullopt, "h.example",
         nullopt, "/"},
        {"encoded-folder", "ftp://h.example/my%20files/%E2%82%AC/", Scheme::Plain, nullopt, nullopt,
         "h.example", nullopt, "/my files/\xE2\x82\xAC/"},
        {"raw-utf8-folder", "ftp://h.example/M\xC3\xBCll", Scheme::Plain, nullopt, nullopt, "h.example",
         nullopt, "/M\xC3\xBCll/"},
        {"latin1-folder-bytes", "ftp://h.example/caf%E9", Scheme::Plain, nullopt, nullopt, "h.example",
         nullopt, "/caf\xE9/"},
        {"ipv6", "ftp://[2001:db8::1]/pub", Scheme::Plain, nullopt, nullopt, "2001:db8::1", nullopt, "/pub/"},
        {"ipv6-port", "ftp://u:p@[::1]:2121", Scheme::Plain, "u", "p", "::1", 2121, "/"},
        {"ipv4", "ftp://127.0.0.1:21/", Scheme::Plain, nullopt, nullopt, "127.0.0.1", 21, "/"},
        {"empty-port", "ftp://h.example:/x", Scheme::Plain, nullopt, nullopt, "h.example", nullopt, "/x/"},
        {"highest-port", "ftp://h.example:65535", Scheme::Plain, nullopt, nullopt, "h.example", 65535, "/"},
        {"implicit-tls", "ftps://h.example", Scheme::ImplicitTls, nullopt, nullopt, "h.example", nullopt,
         "/"},
        {"explicit-tls", "ftpes://h.example:21/a", Scheme::ExplicitTls, nullopt, nullopt, "h.example", 21,
         "/a/"},
        {"scheme-case", "FTPes://h.example", Scheme::ExplicitTls, nullopt, nullopt, "h.example", nullopt,
         "/"},
        {"at-in-folder", "ftp://h.example/a@b:c", Scheme::Plain, nullopt, nullopt, "h.example", nullopt,
         "/a@b:c/"},
    };
    for (const auto& c : cases) {
        std::string error;
        auto url = parseFtpUrl(c.text, error);
        ASSERT_TRUE(url) << c.id << ": " << error;
        EXPECT_EQ(url->scheme, c.scheme) << c.id;
        EXPECT_EQ(url->user, c.user) << c.id;
        EXPECT_EQ(url->password, c.password) << c.id;
        EXPECT_EQ(url->host, c.host) << c.id;
        EXPECT_EQ(url->port, c.port) << c.id;
        EXPECT_EQ(url->folder, c.folder) << c.id;
    }
}

TEST(FtpUrl, AddressesRefusedWithTheirReason)
{
    using namespace std::string_literals;
    struct
    {
        const char* id;
        std::string text;
        const char* error;
    } cases[] = {
        {"http", "http://h.example/", "The address must start with ftp://, ftps:// or ftpes://."},
        {"sftp", "sftp://h.example/", "The address must start with ftp://, ftps:// or ftpes://."},
        {"no-scheme", "h.example", "The address must start with ftp://, ftps:// or ftpes://."},
        {"file-path", "/home/bob/x.txt", "The address must start with ftp://, ftps:// or ftpes://."},
        {"empty-host", "ftp:///pub", "The address names no server."},
        {"empty-host-with-user", "ftp://bob:pw@:21/", "The address names no server."},
        {"empty", "", "The address must start with ftp://, ftps:// or ftpes://."},
        {"port-zero", "ftp://h.example:0", "The port must be a number from 1 to 65535."},
        {"port-too-big", "ftp://h.example:65536", "The port must be a number from 1 to 65535."},
        {"port-huge", "ftp://h.example:99999999999999999999", "The port must be a number from 1 to 65535."},
        {"port-letters", "ftp://h.example:21a", "The port must be a number from 1 to 65535."},
        {"port-negative", "ftp://h.example:-21", "The port must be a number from 1 to 65535."},
        {"ipv6-unclosed", "ftp://[::1/pub", "The IPv6 address has no closing \"]\"."},
        {"ipv6-bad", "ftp://[::g]/", "\"::g\" is not an IPv6 address."},
        {"ipv6-unbracketed", "ftp://::1/",
         "The server name holds a character that must be percent-encoded: \":\"."},
        {"ipv6-trailing", "ftp://[::1]x/", "Only a port may follow the IPv6 address."},
        {"raw-at-in-password", "ftp://bob:p@ss@h.example/",
         "The password holds a character that must be percent-encoded: \"@\"."},
        {"space", "ftp://h.example/my files",
         "The path holds a character that must be percent-encoded: \" \"."},
        {"bad-percent", "ftp://bob:50%@h.example",
         "A percent sign in the password must be followed by two hexadecimal digits."},
        {"bad-percent-hex", "ftp://h.example/%zz",
         "A percent sign in the path must be followed by two hexadecimal digits."},
        {"encoded-crlf-user", "ftp://bob%0D%0ADELE%20x@h.example",
         "The user name holds a line break or another control character."},
        {"encoded-nul-password", "ftp://bob:a%00b@h.example",
         "The password holds a line break or another control character."},
        {"raw-newline", "ftp://h.example/a\nb", "The path holds a line break or another control character."},
        {"encoded-crlf-path", "ftp://h.example/x%0D%0ARMD%20y",
         "The path holds a line break or another control character."},
        {"encoded-slash", "ftp://h.example/a%2Fb",
         "The path holds an empty folder name, \".\", \"..\" or an encoded \"/\"."},
        {"dot-dot", "ftp://h.example/pub/../etc",
         "The path holds an empty folder name, \".\", \"..\" or an encoded \"/\"."},
        {"double-slash", "ftp://h.example/pub//x",
         "The path holds an empty folder name, \".\", \"..\" or an encoded \"/\"."},
        {"query", "ftp://h.example/pub?x=1",
         "The address holds a query (\"?\") or a fragment (\"#\"), which FTP has no use for."},
        {"fragment", "ftp://h.example/#top",
         "The address holds a query (\"?\") or a fragment (\"#\"), which FTP has no use for."},
        {"user-not-utf8", "ftp://%FF@h.example", "The user name or password is not valid UTF-8."},
        {"host-not-utf8", "ftp://h%C3.example", "The server name is not valid UTF-8."},
        {"ipv6-nul-inside", "ftp://[::1\0x]/"s, "The IPv6 address holds a character no IPv6 address has."},
        {"encoded-colon-in-host", "ftp://us%3Aer/x/d@h.ex",
         "The server name holds a character no server name has."},
        {"encoded-slash-in-host", "ftp://h.example%2Fpub/",
         "The server name holds a character no server name has."},
        {"encoded-at-in-host", "ftp://a%40h.example/",
         "The server name holds a character no server name has."},
        {"ipv6-newline-inside", "ftp://[::1\n]/", "The IPv6 address holds a character no IPv6 address has."},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseFtpUrl(c.text, error)) << c.id;
        EXPECT_EQ(error, c.error) << c.id;
    }
}

} // namespace
