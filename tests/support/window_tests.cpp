#include "window_tests.h"

#include "common/waithook.h"
#include "mainwindow/frmmain.h"
#include "session/sessionstate.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <fstream>

namespace testing_support {

int runWindowTests(QObject& test, int argc, char* argv[],
                   std::map<std::string, std::unique_ptr<FtpServer>>* started,
                   const std::map<std::string, FtpServer::Kind>& servers,
                   const std::function<void(const std::string& name, FtpServer&)>& prepare)
{
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("TZ", "UTC");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never the user's own keyring or configuration.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    installWaitHook(); // as the program does
    for (const auto& [name, kind] : servers) {
        auto server = std::make_unique<FtpServer>(kind);
        if (prepare)
            prepare(name, *server);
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

bool WindowFixture::start(Dialogs& dialogs)
{
    temp = std::make_unique<QTemporaryDir>();
    local = std::filesystem::path(temp->path().toStdString());
    window = std::make_unique<frmmain>(dialogs, std::locale::classic());
    window->show();
    return window->setDir1Path(local.string());
}

void WindowFixture::stop()
{
    window.reset();
    closeSession();
    temp.reset();
}

QStringList rowNames(const QTreeWidget* list)
{
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        names << list->topLevelItem(i)->text(0);
    names.sort();
    return names;
}

void selectRows(QTreeWidget* list, const QStringList& wanted)
{
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list->topLevelItem(i);
        if (wanted.contains(row->text(0))) {
            row->setSelected(true);
            list->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        }
    }
}

void quickConnect(frmmain& window, const FtpServer& server)
{
    window.txtserver->setText(QString::fromStdString(server.host()));
    window.txtuser->setText(QString::fromStdString(server.user()));
    window.txtpass->setText(QString::fromStdString(server.password()));
    window.txtport->setText(QString::number(server.port()));
    window.Command4_Click();
}

bool openRemoteFolder(frmmain& window, const std::string& key)
{
    QTreeWidgetItem* node = window.findNode(key);
    if (!node)
        return false;
    window.TView1->setCurrentItem(node);
    window.TView1_NodeClick(node);
    return true;
}

bool openScriptedSession(frmmain& window, uint16_t port, const QList<QStringList>& rows)
{
    SessionState.RemotePath = std::string(1, '/'); // not = "/": GCC 12 warns falsely (-Wrestrict)
    SessionState.hOpen = InternetOpenA("Quillon", INTERNET_OPEN_TYPE_DIRECT, "", "", 0);
    InternetSetTimeout(SessionState.hOpen, std::chrono::milliseconds(1500));
    SessionState.hConnection = InternetConnectA(SessionState.hOpen, "127.0.0.1", static_cast<int16_t>(port),
                                                "u", "p", INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    for (const QStringList& cells : rows) {
        auto* row = new QTreeWidgetItem(window.ListView2, cells);
        row->setData(0, frmmain::RawNameRole, cells[0].toUtf8());
    }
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
    InternetCloseHandle(SessionState.hConnection);
    InternetCloseHandle(SessionState.hOpen);
    SessionState = SessionStateRecord{};
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

} // namespace testing_support
