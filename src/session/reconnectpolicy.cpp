#include "reconnectpolicy.h"

bool readsOnly(SessionOperation operation)
{
    switch (operation) {
    case SessionOperation::CurrentFolder:
    case SessionOperation::ChangeFolder:
    case SessionOperation::List:
    case SessionOperation::OpenRead:
    case SessionOperation::KeepAlive:
        return true;
    case SessionOperation::OpenWrite:
    case SessionOperation::MakeFolder:
    case SessionOperation::RemoveFolder:
    case SessionOperation::DeleteFile:
    case SessionOperation::Rename:
        return false;
    }
    return false;
}

Recovery recoveryAfterLoss(SessionOperation operation, Loss loss, bool commandSent, bool reconnectOn)
{
    // A keep-alive only finds the loss; the user's next command makes the session again, so
    // that an idle window past its keep-alive limit does not take a server slot back by itself.
    if (!reconnectOn || operation == SessionOperation::KeepAlive)
        return Recovery::None;
    // A server that stalls or garbles its replies would most likely do it again; the user
    // sees that failure and decides. The next command reconnects (the loss is then Found).
    if (loss == Loss::OurSide)
        return Recovery::None;
    // A change the server may have carried out before the connection broke is not made twice
    // (a second RNFR/RNTO or DELE could hit a file the first one created or moved there).
    if (commandSent && !readsOnly(operation))
        return Recovery::Reconnect;
    return Recovery::ReconnectAndRepeat;
}
