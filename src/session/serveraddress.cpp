/*
 * Splits a scheme prefix, matched in any letter case, off a server text and picks the port that
 * goes with it.
 */
#include "serveraddress.h"

#include "ftp/ascii.h"

ServerAddress parseServerAddress(const std::string& text)
{
    struct
    {
        const char* prefix;
        ServerAddress::Scheme scheme;
    } const schemes[] = {{"ftpes://", ServerAddress::Scheme::ExplicitTls},
                         {"ftps://", ServerAddress::Scheme::ImplicitTls},
                         {"ftp://", ServerAddress::Scheme::Plain}};
    for (const auto& s : schemes)
        if (ascii::startsWithNoCase(text, s.prefix))
            return {s.scheme, text.substr(std::string(s.prefix).size())};
    // Without a known prefix the whole text becomes the host, unchanged.
    return {ServerAddress::Scheme::Plain, text};
}

uint16_t ServerAddress::port(uint16_t given) const
{
    // Under implicit TLS both 0 and 21 give 990, while 2121 stays.
    if (given == 0 || (scheme == Scheme::ImplicitTls && given == 21))
        return scheme == Scheme::ImplicitTls ? 990 : 21;
    return given;
}
