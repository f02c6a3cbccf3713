#pragma once

#include "ftp_servers.h"

#include <QStringList>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

class Dialogs;
class QObject;
class QTemporaryDir;
class QTreeWidget;
class frmmain;

namespace testing_support {

/// Runs a Qt Test object the way every window test runs: C.UTF-8 locale and UTC, the offscreen
/// platform, a temporary configuration folder, no desktop keyring, and the servers named in
/// `servers` started first (their handles land in `started`). Returns the test's exit code.
int runWindowTests(QObject& test, int argc, char* argv[],
                   std::map<std::string, std::unique_ptr<FtpServer>>* started = nullptr,
                   const std::map<std::string, FtpServer::Kind>& servers = {},
                   const std::function<void(const std::string& name, FtpServer&)>& prepare = {});

/// A fresh main window per test, its local pane open on a fresh temporary folder.
struct WindowFixture
{
    std::unique_ptr<frmmain> window;
    std::unique_ptr<QTemporaryDir> temp;
    std::filesystem::path local;

    /// Builds the window over `dialogs`; false when the local folder would not open.
    bool start(Dialogs& dialogs);
    /// Drops the window, the session and the folder.
    void stop();
};

/// The first-column texts of a list's rows, sorted.
QStringList rowNames(const QTreeWidget* list);

/// Marks the rows named `wanted` as selected (and the last of them current), all others not.
void selectRows(QTreeWidget* list, const QStringList& wanted);

/// Connects the window through its quick-connect bar.
void quickConnect(frmmain& window, const FtpServer& server);

/// Closes the session's handles and forgets the session, between tests.
void closeSession();

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

} // namespace testing_support
