#pragma once

#include <string>
#include <string_view>

// Names from outside (a server's listing, the disk) shown to a person. A name may hold bytes
// that a screen or a terminal acts on: line breaks that forge log lines, escape sequences,
// right-to-left overrides and invisible characters that make "invoice.exe" read as
// "invoice.pdf". Shown, such characters become visible escapes; the raw bytes stay beside
// the row for every command.

/// UTF-8 text with C0 controls and DEL as "\r", "\n", "\t" or "\xNN", C1 controls, direction
/// overrides, isolates and marks and zero-width characters as "<U+202E>", and bytes that are
/// not UTF-8 as "\xNN". Everything else is kept as it is.
std::string displayText(std::string_view raw);

/// True when the name holds a C0 control, DEL or a (UTF-8) C1 control: no name for a local file.
bool holdsControlCharacter(std::string_view raw);
