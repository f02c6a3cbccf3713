// Stored "pass" values into the password decoder: only a value sealed under the key opens.

#include "core/passwordprotect.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string key(ProfileKeySize, 'k');
    const std::string raw(reinterpret_cast<const char*>(data), size);
    (void)unprotectPassword(raw, key);
    // Forged values behind the right prefix must fail authentication, never decode to garbage.
    if (unprotectPassword(ProtectedPrefix + raw, key) && raw.size() < 40)
        std::abort();
    return 0;
}
