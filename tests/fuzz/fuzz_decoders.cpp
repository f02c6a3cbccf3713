// Reply texts into the 227, 229, 257, 213 and RETR-answer decoders.

#include "ftp/decoders.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

// The input is not null-terminated, so the decoders must keep to the view's length. Each may
// refuse a text, but what it accepts must hold: a port is never 0, and a size fits a signed 64-bit
// integer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto port = ftp::parse227(text); port && *port == 0)
        std::abort();
    if (auto port = ftp::parse229(text); port && *port == 0)
        std::abort();
    if (auto folder = ftp::parse257(text); folder && folder->size() > text.size())
        std::abort();
    if (auto bytes = ftp::parse213(text); bytes && *bytes > static_cast<uint64_t>(INT64_MAX))
        std::abort();
    if (auto bytes = ftp::parseAnnouncedSize(text); bytes && *bytes > static_cast<uint64_t>(INT64_MAX))
        std::abort();
    return 0;
}
