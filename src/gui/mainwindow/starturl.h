#pragma once

#include <string>

class frmmain;

/// Starts from an address given on the command line: fills the quick-connect bar from it
/// (no user name means an anonymous login; a user name without a password asks for the
/// password, and a cancelled prompt ends it all), connects as the Connect button does, and once
/// connected opens the address's folder through the remote tree, as clicks on its nodes
/// would. An address that cannot be used is explained in a message box; nothing is filled in
/// and nothing is connected to.
void StartFromUrl(frmmain& window, const std::string& text);

/// Opens an absolute folder ("/pub/linux/") through the remote tree: each folder on the way is
/// found among its parent's nodes, its parent listed first when the node is not there yet, and
/// the folder itself is clicked last. False, with a message box, when a folder on the way is
/// not on the server.
bool OpenRemoteFolder(frmmain& window, const std::string& folder);
