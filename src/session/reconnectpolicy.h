#pragma once

/// What a call on the server may do when it finds the control connection gone (421, end of
/// stream, reset): make the session again, and run the command once more only when the server
/// cannot have acted on it.
enum class SessionOperation
{
    CurrentFolder, ///< PWD
    ChangeFolder,  ///< CWD
    List,          ///< CWD and MLSD or LIST
    OpenRead,      ///< SIZE and RETR
    OpenWrite,     ///< STOR
    MakeFolder,    ///< MKD
    RemoveFolder,  ///< RMD
    DeleteFile,    ///< DELE
    Rename,        ///< RNFR and RNTO
    KeepAlive,     ///< NOOP, PWD or TYPE I on an idle session
};

enum class Recovery
{
    None,               ///< report the lost session as it is
    Reconnect,          ///< make the session again, but report this command as failed
    ReconnectAndRepeat, ///< make the session again and run the command once more
};

/// How the connection was lost, as the operation found it.
enum class Loss
{
    Dropped, ///< by the server or the network: 421, end of stream, reset
    Found,   ///< gone before the operation began (the operation sent nothing)
    OurSide, ///< we gave up on it: a silent server past the deadline, a broken reply
};

/// `commandSent`: whether any command of the operation went out before the loss was found.
/// `reconnectOn`: the user's setting.
Recovery recoveryAfterLoss(SessionOperation operation, Loss loss, bool commandSent, bool reconnectOn);

/// True for operations that change nothing on the server, safe to run twice.
bool readsOnly(SessionOperation operation);
