#pragma once

#include "ftp_servers.h"

#include "core/preferences.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Dialogs;
class QObject;
class QTemporaryDir;
class FileListView;
class QModelIndex;
class QVariant;
class frmmain;

namespace testing_support {

/// Runs a Qt Test object the way every window test runs: C.UTF-8 locale and UTC, the offscreen
/// platform, a temporary configuration folder, no desktop keyring, and the servers named in
/// `servers` started first (their handles land in `started`). Returns the test's exit code.
int runWindowTests(QObject& test, int argc, char* argv[],
                   std::map<std::string, std::unique_ptr<FtpServer>>* started = nullptr,
                   const std::map<std::string, FtpServer::Kind>& servers = {},
                   const std::function<void(const std::string& name, FtpServer&)>& prepare = {});

/// What a window test asks of its fixture beyond the fresh window.
struct WindowOptions
{
    /// Opens the local pane on the temporary folder; otherwise it stays where a new window
    /// opens it, in the program's folder.
    bool openLocal = true;
    /// Points XDG_CONFIG_HOME at a configuration folder of the test's own, for the saved
    /// profiles and their key.
    bool freshConfig = false;
};

/// A fresh main window per test and a fresh temporary folder, its local pane open on that
/// folder unless the options say otherwise.
struct WindowFixture
{
    std::unique_ptr<frmmain> window;
    std::unique_ptr<QTemporaryDir> temp;
    std::filesystem::path local;
    /// The XDG_CONFIG_HOME of the test, with `freshConfig`; empty otherwise.
    std::filesystem::path config;
    /// What the next window built is handed, as main() would read it from the settings file.
    Preferences preferences;

    /// Builds and shows the window over `dialogs`; false when the local folder would not open.
    bool start(Dialogs& dialogs, WindowOptions options = {});
    /// Builds a new window in place of the old one, over the same folders and session, as the
    /// program's next run would; it is not shown.
    void restart(Dialogs& dialogs);
    /// Drops the window, the session and the folders, and puts XDG_CONFIG_HOME back.
    void stop();

  private:
    std::unique_ptr<QTemporaryDir> m_configDir;
    std::optional<QByteArray> m_configBefore; ///< none when it was not set
};

/// The first-column texts of a list's rows, sorted.
QStringList rowNames(const FileListView* list);

/// Marks the rows named `wanted` as selected (and the last of them current), all others not.
void selectRows(FileListView* list, const QStringList& wanted);

/// One row of a file list, as the tests read and mark it; false when there is no such row.
struct ListRow
{
    FileListView* list = nullptr;
    int index = -1;

    explicit operator bool() const { return list && index >= 0; }
    QModelIndex modelIndex() const;
    QString text(int column) const;
    QVariant data(int role) const;
    bool isSelected() const;
    /// Adds the row to the selection, or takes it out, leaving the others as they are.
    void setSelected(bool selected) const;
    /// Makes the row current without touching the selection.
    void makeCurrent() const;
};

/// The row shown with this name (the first one), or a false row.
ListRow findRow(FileListView* list, const QString& name);
/// Row `index` in the order the list shows its rows.
ListRow rowAt(FileListView* list, int index);
/// Puts a row the server never listed into a list, as a listing would: a name (kept as its
/// UTF-8 bytes) and the byte count, when given.
void addRow(FileListView* list, const std::string& name, std::optional<uint64_t> size = std::nullopt);

/// Fills the quick-connect bar with a server's address, login and port (`port` in place of the
/// server's own, for a proxy in front of it).
void fillQuickConnect(frmmain& window, const FtpServer& server, uint16_t port = 0);
/// Connects the window through its quick-connect bar.
void quickConnect(frmmain& window, const FtpServer& server, uint16_t port = 0);

/// Opens a remote folder through its tree node, as a click does; false when the tree has no
/// node with that key.
bool openRemoteFolder(frmmain& window, const std::string& key);

/// Logs a session in to a scripted server on loopback (1.5 s deadlines unless `timeout` says
/// otherwise) at the remote root, and puts `rows` (name and byte count) into the remote list by
/// hand, as a listing would. `server` is the server name as typed ("ftpes://127.0.0.1" asks for
/// TLS). False when the login failed.
bool openScriptedSession(frmmain& window, uint16_t port,
                         const std::vector<std::pair<std::string, uint64_t>>& rows,
                         const std::string& server = "127.0.0.1",
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));

/// Writes the network section of the settings file that the next progress window reads, one
/// "Key=value" a line.
void setNetworkPreferences(const std::string& lines);

/// How many lines of the log pane end with `endsWith`.
int countLogLines(const frmmain& window, const QString& endsWith);

/// Closes the session's handles and forgets the session, between tests.
void closeSession();

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& content);

} // namespace testing_support
