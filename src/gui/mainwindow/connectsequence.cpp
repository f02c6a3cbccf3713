#include "gui/mainwindow/connectsequence.h"

#include "core/dialogs.h"
#include "core/logline.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/sites/frmconnect.h"
#include "gui/widgets/listrows.h"
#include "gui/widgets/logpane.h"
#include "session/serveraddress.h"
#include "session/sessionstate.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>

#include <ctime>

int parsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5)
        return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 ? port : 0;
}

namespace {

std::string text(const QLineEdit* field)
{
    return field->text().toStdString();
}

/// The login folder as a tree key: absolute, ending in one "/". A folder that is not an
/// absolute path (or could not be read) counts as "/".
std::string loginFolderKey(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/')
        return "/";
    std::string key = folder;
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    if (key != "/")
        key += '/';
    return key;
}

} // namespace

void ConnectSequence(frmmain& main, FrmConnect& site, Dialogs& dialogs)
{
    // The server and port texts.
    // The length check counts the host, not a scheme in front of it.
    if (QString::fromStdString(parseServerAddress(text(site.txtServer)).host).size() <= 6) {
        dialogs.message("Wrong adress!", AppTitle, Dialogs::Icon::None, Dialogs::Buttons::Ok);
        return;
    }
    int port = parsePort(text(site.txtPort));
    if (port == 0) {
        dialogs.message("Wrong port!", AppTitle, Dialogs::Icon::None, Dialogs::Buttons::Ok);
        return;
    }

    // A fresh tree and log; an earlier session is closed, not left open behind the new one.
    main.folders().removeRows(0, main.folders().rowCount());
    main.txtInfo->clear();
    SessionState.close();

    // The fields.
    SessionState.ServerName = text(site.txtServer);
    SessionState.UserName = text(site.txtUser);
    SessionState.Password = text(site.txtPass);
    SessionState.ServerPort = static_cast<int16_t>(static_cast<uint16_t>(port));
    SessionState.RemotePath = "";
    if (site.txtSiteName->text().isEmpty())
        site.txtSiteName->setText(AppTitle);
    const bool passive = site.Option3->isChecked();
    main.zPassive->setChecked(passive);

    // The internet handle; the close timer starts whatever the outcome.
    SessionState.hOpen = InternetOpenA(text(site.txtSiteName), INTERNET_OPEN_TYPE_DIRECT, "", "",
                                       INTERNET_FLAG_NO_CACHE_WRITE);
    site.Timer1->start();
    if (SessionState.hOpen == 0) {
        dialogs.message("Connection to service failed!", AppTitle, Dialogs::Icon::Warning,
                        Dialogs::Buttons::Ok);
        main.logPane().insert(plainLine("Connection to service failed."));
        SessionState.close();
        return;
    }

    // The header.
    const std::time_t now = std::time(nullptr);
    const std::string time = longTime(now, main.logPane().locale());
    main.logPane().insert(shortDate(now, main.logPane().locale()) + ", " + time + " *** " +
                          site.txtSiteName->text().toUpper().toStdString() + " ***\n" +
                          timedLine(time, " > Connecting to: " + SessionState.ServerName + "..."));

    // Connect and log in.
    SessionState.hConnection =
        InternetConnectA(SessionState.hOpen, SessionState.ServerName, SessionState.ServerPort,
                         SessionState.UserName, SessionState.Password, INTERNET_SERVICE_FTP,
                         passive ? INTERNET_FLAG_PASSIVE : INTERNET_FLAG_EXISTING_CONNECT, 0);
    if (SessionState.hConnection == 0) {
        dialogs.message("Connection to server failed", AppTitle, Dialogs::Icon::Warning,
                        Dialogs::Buttons::Ok);
        main.logPane().timed(" > Connection to server failed.");
        main.logPane().serverReason();
        SessionState.close();
        return;
    }
    main.logPane().timed(" > Connected to servise, looking for host.");

    // The login folder; one that cannot be read counts as "/".
    char buffer[MAX_PATH] = {};
    uint32_t length = MAX_PATH;
    std::string folder = FtpGetCurrentDirectoryA(SessionState.hConnection, buffer, &length) ? buffer : "/";
    site.Label3->setText(displayName(folder));
    site.Label3->adjustSize();
    SessionState.SearchPattern = folder + (!folder.empty() && folder.back() == '/' ? "*.*" : "/*.*");
    main.logPane().timed(" > Connected to server.");

    // The root node. A login folder below the root gets the nodes of its path, so that
    // the paths built from the tree are the real ones.
    QStandardItem* node = main.addNode(nullptr, "/", "..");
    SessionState.RemotePath = "/";
    const std::string key = loginFolderKey(folder);
    if (key != "/") {
        SessionState.SearchPattern = key + main.FileMask;
        for (std::size_t slash = key.find('/', 1); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            std::string path = key.substr(0, slash + 1);
            std::string name = path.substr(path.rfind('/', path.size() - 2) + 1);
            name.pop_back();
            main.TView1->expand(node->index());
            node = main.addNode(node, path, name);
        }
        SessionState.RemotePath = key;
    }
    main.TView1->setCurrentIndex(node->index());

    // The first listing; the close timer runs again. The folder the user is in shows
    // its subfolders, as the root does.
    main.List();
    main.TView1->expand(node->index());
    site.Timer1->start();
}
