#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ftp {

/// Port of a 227 reply's "(h1,h2,h3,h4,p1,p2)". The host part is read and checked but not
/// returned: the data connection always goes to the control connection's peer.
std::optional<uint16_t> parse227(std::string_view text);

/// Port of a 229 reply's "(|||port|)" (RFC 2428; any delimiter from 33 to 126).
std::optional<uint16_t> parse229(std::string_view text);

/// Folder of a 257 reply: the text between the first quote and its closing quote, with
/// doubled quotes ("") read as one. Some servers do not double quotes inside the name; when
/// the quotes do not pair up that way, the name runs to the last quote of the line.
std::optional<std::string> parse257(std::string_view text);

/// Size of a 213 reply. Read from the end, as some servers put other text before the number;
/// a value that is negative or does not fit in 63 bits is unknown.
std::optional<uint64_t> parse213(std::string_view text);

/// The size a server names in its answer to RETR, as vsftpd, ProFTPD and many others do
/// ("150 Opening BINARY mode data connection for f.txt (4096 bytes)."): the "(N bytes)" that
/// ends the line, before an optional full stop. Anything else is nullopt.
std::optional<uint64_t> parseAnnouncedSize(std::string_view text);

/// A decimal number of at most 63 bits; anything else (sign, blanks, overflow) is nullopt.
std::optional<uint64_t> parseDecimal(std::string_view digits);

} // namespace ftp
