#pragma once

namespace sftp {

/// Why bytes from an SFTP server could not be taken. Every decode answers with one of these, so
/// that a hostile or broken server is a value to report, never an exception or a crash.
enum class Fault
{
    None,       ///< the bytes were sound
    Truncated,  ///< a field runs past the end of its packet
    BadLength,  ///< a packet length too short to hold its type's header
    TooLong,    ///< a packet, handle or text longer than its bound
    BadType,    ///< a packet type a server may not send, or not the one the decoder reads
    BadText,    ///< a name, path or message holding a NUL byte
    BadCount,   ///< a count of items that the bytes left in the packet cannot hold
    BadFlags,   ///< attribute flags with bits that version 3 does not define
    ExtraBytes, ///< bytes left over after the last field
    BadVersion, ///< the server speaks a version older than 3
    WrongId,    ///< a reply whose id is not that of a request in flight
};

/// A short English phrase for a fault, for messages and logs.
const char* describe(Fault f);

} // namespace sftp
