// Listing bytes into the listing parser: every entry must carry a usable name.

#include "ftp/listing.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    ftp::ListingParser parser(1'800'000'000);
    // Between 1 and 97 bytes: a first byte of 100 gives 1 + 3 = 4. That byte stays part of the
    // listing, and empty input must not read it.
    const std::size_t chunk = size > 0 ? 1 + data[0] % 97 : 1;
    for (std::size_t at = 0; at < input.size(); at += chunk)
        parser.feed(input.substr(at, chunk));
    // Hands over a last line that has no line end, so its entry is checked too.
    parser.finish();
    for (const auto& e : parser.entries()) {
        if (e.name.empty() || e.name.find('/') != std::string::npos || e.name.find('\0') != std::string::npos)
            std::abort();
        if (e.size && *e.size > static_cast<uint64_t>(INT64_MAX))
            std::abort();
    }
    return 0;
}
