// Names from a server into the text shown for them: the result is always UTF-8 that holds no
// control character, and a name is unsafe exactly when it holds one.

#include "core/displaytext.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

/// True when `s` is UTF-8 with no C0, DEL or C1 control and no direction or zero-width mark.
bool harmless(std::string_view s)
{
    return displayText(s) == s && !holdsControlCharacter(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string shown = displayText(raw);
    // Shown once, nothing is left to escape but the backslashes the escapes brought.
    if (holdsControlCharacter(shown) || !harmless(shown))
        std::abort();
    // A control character never reaches the screen as it is.
    if (holdsControlCharacter(raw) && shown == raw)
        std::abort();
    return 0;
}
