#include "sessionstate.h"

SessionStateRecord SessionState;
