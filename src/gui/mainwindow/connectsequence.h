#pragma once

#include <string>

class Dialogs;
class FrmConnect;
class frmmain;

/// Opens the session from the site manager's fields: checks the server and port texts, logs
/// the header, connects and logs in, reads the login folder, seeds the remote tree and lists
/// the login folder. Any earlier session is closed first.
void ConnectSequence(frmmain& main, FrmConnect& site, Dialogs& dialogs);

/// The port text as a port number: a whole number from 1 to 65535, else 0.
int parsePort(const std::string& text);
