/*
 * Gives window tests an environment apart from the user's settings, a new main window with its own
 * folders, and helpers that read and drive its lists, quick-connect bar and session.
 * runWindowTests prepares the process and the servers once, then runs the test object;
 * WindowFixture's start and stop bracket the use of a window, and restart swaps it in between. A
 * ListRow is just a list and a position, looked up again at each use, so it may mean another row
 * once the list changes. The connection lives in the shared SessionState, not in the fixture,
 * which is why stop also calls closeSession.
 */
#include "window_tests.h"

#include "core/filerow.h"
#include "core/preferences.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/listrows.h"
#include "gui/widgets/waithook.h"
#include "session/sessionstate.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <chrono>
#include <fstream>

namespace testing_support {

int runWindowTests(QObject& test, int argc, char* argv[],
                   std::map<std::string, std::unique_ptr<FtpServer>>* started,
                   const std::map<std::string, FtpServer::Kind>& servers,
                   const std::function<void(const std::string& name, FtpServer&)>& prepare)
{
    // The environment is set before QApplication is built, because Qt chooses its platform plugin
    // and reads the locale at that point.
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("TZ", "UTC");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the user's own keyring or configuration.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Declared before the application, so the folder is removed only after the application has
    // gone.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    installWaitHook(); // as the program does
    for (const auto& [name, kind] : servers) {
        auto server = std::make_unique<FtpServer>(kind);
        if (prepare)
            prepare(name, *server);
        // One server that does not start ends the run with code 1 before any test has run.
        if (!server->start()) {
            qCritical("%s", server->error().c_str());
            return 1;
        }
        (*started)[name] = std::move(server);
    }
    const int rc = QTest::qExec(&test, argc, argv);
    if (started)
        started->clear();
    return rc;
}

bool WindowFixture::start(Dialogs& dialogs, WindowOptions options)
{
    temp = std::make_unique<QTemporaryDir>();
    local = std::filesystem::path(temp->path().toStdString());
    if (options.freshConfig) {
        // Set before the window is built: it takes its key file's path from there.
        m_configDir = std::make_unique<QTemporaryDir>();
        // An unset variable is remembered as no value, apart from one set to an empty string, so
        // that stop can restore either state.
        if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
            m_configBefore = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_configDir->path().toUtf8());
        config = std::filesystem::path(m_configDir->path().toStdString());
    }
    restart(dialogs);
    window->show();
    // With openLocal off, the pane is not touched and the result is true.
    return !options.openLocal || window->setDir1Path(local.string());
}

void WindowFixture::restart(Dialogs& dialogs)
{
    // The old window first: going, it clears the certificate check the new one sets.
    window.reset();
    window = std::make_unique<frmmain>(dialogs, std::locale::classic(), preferences);
}

void WindowFixture::stop()
{
    window.reset();
    closeSession();
    temp.reset();
    // m_configDir doubles as the mark that XDG_CONFIG_HOME was changed, so a stop without
    // freshConfig, or a second stop, leaves the variable alone.
    if (m_configDir) {
        if (m_configBefore)
            qputenv("XDG_CONFIG_HOME", *m_configBefore);
        else
            qunsetenv("XDG_CONFIG_HOME");
        m_configBefore.reset();
        m_configDir.reset();
        config.clear();
    }
}

QStringList rowNames(const FileListView* list)
{
    QStringList names;
    for (int i = 0; i < list->rows().rowCount(); ++i)
        names << list->rows().text(i, 0);
    // Sorted so that a comparison does not depend on the order the list shows.
    names.sort();
    return names;
}

void selectRows(FileListView* list, const QStringList& wanted)
{
    // A wanted name that no row bears is passed over silently, so fewer rows end up selected than
    // were asked for.
    list->clearSelection();
    for (int i = 0; i < list->rows().rowCount(); ++i) {
        const ListRow row{list, i};
        if (wanted.contains(row.text(0))) {
            row.setSelected(true);
            row.makeCurrent();
        }
    }
}

QModelIndex ListRow::modelIndex() const
{
    return list->rowIndex(index);
}

QString ListRow::text(int column) const
{
    return list->rows().text(index, column);
}

QVariant ListRow::data(int role) const
{
    return modelIndex().data(role);
}

bool ListRow::isSelected() const
{
    return list->selectionModel()->isRowSelected(index, {});
}

void ListRow::setSelected(bool selected) const
{
    // The Rows flag widens the one index to its whole row, which is what isSelected tests for.
    list->selectionModel()->select(modelIndex(),
                                   (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                       QItemSelectionModel::Rows);
}

void ListRow::makeCurrent() const
{
    // Goes through the selection model with NoUpdate, because the view's own setCurrentIndex can
    // change the selection too.
    list->selectionModel()->setCurrentIndex(modelIndex(), QItemSelectionModel::NoUpdate);
}

ListRow findRow(FileListView* list, const QString& name)
{
    for (int i = 0; i < list->rows().rowCount(); ++i)
        if (list->rows().text(i, 0) == name)
            return {list, i};
    return {};
}

ListRow rowAt(FileListView* list, int index)
{
    return index >= 0 && index < list->rows().rowCount() ? ListRow{list, index} : ListRow{};
}

void addRow(FileListView* list, const std::string& name, std::optional<uint64_t> size)
{
    FileListRow row;
    row.raw = name;
    row.size = size;
    row.icon = IconForExtension(name);
    std::vector<FileListRow> rows;
    rows.push_back(std::move(row));
    list->rows().append(std::move(rows));
}

void setNetworkPreferences(const std::string& lines)
{
    const std::filesystem::path file = Preferences::defaultPath();
    std::filesystem::create_directories(file.parent_path());
    // Replaces the whole file, so each call must give every network key the test needs; keys from
    // an earlier call are gone.
    writeFile(file, "[Network]\n" + lines);
}

void fillQuickConnect(frmmain& window, const FtpServer& server, uint16_t port)
{
    window.txtserver->setText(QString::fromStdString(server.host()));
    window.txtuser->setText(QString::fromStdString(server.user()));
    window.txtpass->setText(QString::fromStdString(server.password()));
    window.txtport->setText(QString::number(port != 0 ? port : server.port()));
}

void quickConnect(frmmain& window, const FtpServer& server, uint16_t port)
{
    fillQuickConnect(window, server, port);
    window.Command4_Click();
}

bool openRemoteFolder(frmmain& window, const std::string& key)
{
    QStandardItem* node = window.findNode(key);
    if (!node)
        return false;
    // A real click moves the tree's current index before it is reported, so the two steps keep
    // that order.
    window.TView1->setCurrentIndex(node->index());
    window.TView1_NodeClick(node);
    return true;
}

bool openScriptedSession(frmmain& window, uint16_t port,
                         const std::vector<std::pair<std::string, uint64_t>>& rows, const std::string& server,
                         std::chrono::milliseconds timeout)
{
    SessionState.RemotePath = std::string(1, '/'); // not = "/": GCC 12 warns falsely (-Wrestrict)
    SessionState.hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    InternetSetTimeout(SessionState.hOpen, timeout);
    // The cast keeps the port's 16 bits but not its sign: 40000 is passed as -25536.
    SessionState.hConnection = InternetConnectA(SessionState.hOpen, server, static_cast<int16_t>(port), "u",
                                                "p", INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    // The rows are added even when the login failed; only the return value tells the difference.
    for (const auto& [name, size] : rows)
        addRow(window.ListView2, name, size);
    return SessionState.connected();
}

int countLogLines(const frmmain& window, const QString& endsWith)
{
    int n = 0;
    for (const QString& line : window.txtInfo->toPlainText().split('\n'))
        n += line.endsWith(endsWith) ? 1 : 0;
    return n;
}

void closeSession()
{
    // Closed first, since assigning a fresh record would forget the handles while they are still
    // open.
    SessionState.close();
    SessionState = SessionStateRecord{};
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened gives an empty string, just as an empty file does.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    // Existing content is replaced. The temporary stream closes at the end of the statement, so
    // the bytes are written out before the function returns.
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

} // namespace testing_support
