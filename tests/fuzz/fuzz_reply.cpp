// Control-connection bytes into the reply reader, cut into chunks the input itself chooses.

#include "ftp/reply.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Between 1 and 64 bytes: a first byte of 130 gives 1 + 2 = 3. That byte only sets the cut and
    // is not fed to the reader.
    const std::size_t chunk = 1 + data[0] % 64;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    ftp::ReplyReader reader;
    for (std::size_t at = 0; at < input.size(); at += chunk) {
        // A refused stream stays refused, so feeding it further would test nothing more.
        if (!reader.feed(input.substr(at, chunk)))
            break;
        while (reader.hasReply()) {
            ftp::Reply r = reader.take();
            if (r.code < 100 || r.code > 599 || r.lines.empty())
                std::abort();
            (void)r.lastText();
        }
    }
    return 0;
}
