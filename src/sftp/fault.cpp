/*
 * Maps each decoding fault to a fixed phrase for messages and logs. The phrases are string
 * literals, so the caller may keep the pointer and must not free it.
 */
#include "fault.h"

namespace sftp {

const char* describe(Fault f)
{
    // Without a default label, a compiler can warn when a new fault has no phrase here.
    switch (f) {
    case Fault::None:
        return "no fault";
    case Fault::Truncated:
        return "The server sent a truncated SFTP packet";
    case Fault::BadLength:
        return "The server sent an SFTP packet with a bad length";
    case Fault::TooLong:
        return "The server sent an SFTP packet or field that is too long";
    case Fault::BadType:
        return "The server sent an SFTP packet of an unexpected type";
    case Fault::BadText:
        return "The server sent an SFTP name or text holding a NUL byte";
    case Fault::BadCount:
        return "The server sent an SFTP count larger than its packet";
    case Fault::BadFlags:
        return "The server sent SFTP attributes with unknown flags";
    case Fault::ExtraBytes:
        return "The server sent an SFTP packet with bytes after its last field";
    case Fault::BadVersion:
        return "The server speaks an SFTP version older than 3";
    case Fault::WrongId:
        return "The server answered an SFTP request that was not sent";
    }
    // Reached only by a value that matches no case, such as a number cast to `Fault`.
    return "unknown SFTP fault";
}

} // namespace sftp
