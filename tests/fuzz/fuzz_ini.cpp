// Arbitrary bytes as a profile file, through the INI store's reader.

#include "core/inifile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"sname", "adresa", "ID", "pass", "port"}) {
        auto value = iniValue(text, "PROFIL", key);
        if (value && (value->find('\n') != std::string::npos || value->find('\0') != std::string::npos))
            std::abort();
    }
    return 0;
}
