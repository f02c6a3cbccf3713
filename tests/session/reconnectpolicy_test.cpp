// What a call does when it finds the control connection gone.

#include "session/reconnectpolicy.h"

#include <gtest/gtest.h>

namespace {

using Op = SessionOperation;

// Three things give None whatever else holds: reconnecting turned off, a keep-alive, or a loss on
// our side. Otherwise a command that was never sent is repeated. One that was sent is repeated
// only if doing it twice leaves the server's files as they were, as listing, changing folder,
// asking for the folder and reading do.
TEST(ReconnectPolicy, RepeatsOnlyWhatTheServerCannotHaveActedOn)
{
    struct
    {
        const char* id;
        Op operation;
        // OurSide outweighs the kind of operation: a sent List is repeated after Dropped but gives
        // None after OurSide.
        Loss loss;
        // Decides for operations that change files. DeleteFile unsent gives ReconnectAndRepeat;
        // once sent, the server may have deleted the file before the reply was lost, so it gives
        // Reconnect alone.
        bool sent;
        // Both rows with this false have an unsent command, which would be repeated if it were
        // true, so the switch alone accounts for their None.
        bool reconnectOn;
        Recovery expected;
    } cases[] = {
        {"list-after-idle-drop", Op::List, Loss::Found, false, true, Recovery::ReconnectAndRepeat},
        {"list-dropped-mid-way", Op::List, Loss::Dropped, true, true, Recovery::ReconnectAndRepeat},
        {"cwd-421-before-send", Op::ChangeFolder, Loss::Dropped, false, true, Recovery::ReconnectAndRepeat},
        {"cwd-reset-after-send", Op::ChangeFolder, Loss::Dropped, true, true, Recovery::ReconnectAndRepeat},
        {"pwd-after-send", Op::CurrentFolder, Loss::Dropped, true, true, Recovery::ReconnectAndRepeat},
        {"retr-after-send", Op::OpenRead, Loss::Dropped, true, true, Recovery::ReconnectAndRepeat},
        {"stor-never-sent", Op::OpenWrite, Loss::Dropped, false, true, Recovery::ReconnectAndRepeat},
        {"stor-sent", Op::OpenWrite, Loss::Dropped, true, true, Recovery::Reconnect},
        {"mkd-never-sent", Op::MakeFolder, Loss::Found, false, true, Recovery::ReconnectAndRepeat},
        {"mkd-sent", Op::MakeFolder, Loss::Dropped, true, true, Recovery::Reconnect},
        {"rmd-sent", Op::RemoveFolder, Loss::Dropped, true, true, Recovery::Reconnect},
        {"dele-sent", Op::DeleteFile, Loss::Dropped, true, true, Recovery::Reconnect},
        {"dele-never-sent", Op::DeleteFile, Loss::Dropped, false, true, Recovery::ReconnectAndRepeat},
        {"rename-sent", Op::Rename, Loss::Dropped, true, true, Recovery::Reconnect},
        {"rename-never-sent", Op::Rename, Loss::Found, false, true, Recovery::ReconnectAndRepeat},
        {"keepalive-finds-it", Op::KeepAlive, Loss::Found, false, true, Recovery::None},
        {"keepalive-dropped", Op::KeepAlive, Loss::Dropped, true, true, Recovery::None},
        {"list-stalled-server", Op::List, Loss::OurSide, true, true, Recovery::None},
        {"dele-garbled-reply", Op::DeleteFile, Loss::OurSide, true, true, Recovery::None},
        {"off-list", Op::List, Loss::Found, false, false, Recovery::None},
        {"off-stor", Op::OpenWrite, Loss::Dropped, false, false, Recovery::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recoveryAfterLoss(c.operation, c.loss, c.sent, c.reconnectOn), c.expected) << c.id;
}

} // namespace
