/*
 * Holds the program's shared session record and closes its two handles.
 */
#include "sessionstate.h"

SessionStateRecord SessionState;

void SessionStateRecord::close()
{
    InternetCloseHandle(hConnection);
    InternetCloseHandle(hOpen);
    hConnection = 0;
    hOpen = 0;
}
