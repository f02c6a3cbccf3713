#include "gui/mainwindow/starturl.h"

#include "core/dialogs.h"
#include "core/displaytext.h"
#include "core/settings.h"
#include "gui/mainwindow/frmmain.h"
#include "session/ftpurl.h"
#include "session/sessionstate.h"

#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

/// The server field's text: the scheme stays in front of the host when it asks for TLS.
std::string serverText(const FtpUrl& url)
{
    switch (url.scheme) {
    case ServerAddress::Scheme::ExplicitTls:
        return "ftpes://" + url.host;
    case ServerAddress::Scheme::ImplicitTls:
        return "ftps://" + url.host;
    case ServerAddress::Scheme::Plain:
        break;
    }
    return url.host;
}

uint16_t usualPort(const FtpUrl& url)
{
    return url.scheme == ServerAddress::Scheme::ImplicitTls ? 990 : 21;
}

void click(frmmain& window, QStandardItem* node)
{
    window.TView1->setCurrentIndex(node->index());
    window.TView1_NodeClick(node);
}

} // namespace

void StartFromUrl(frmmain& window, const std::string& text)
{
    std::string error;
    const auto url = parseFtpUrl(text, error);
    if (!url) {
        // The address itself is not repeated: it may hold a password.
        window.dialogs().message("The address given to Quillon cannot be used. " + error, AppTitle,
                                 Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return;
    }
    // RFC 1738: without a user name the login is anonymous, with an e-mail address as password.
    const bool anonymous = !url->user;
    // A user without a password (the safe way to write a link: a password in it shows in the
    // process list and the shell's history) is asked for it before anything is filled in.
    std::optional<std::string> password = url->password;
    if (!anonymous && !password) {
        password = window.dialogs().password(
            "Password for " + displayText(*url->user) + " at " + displayText(url->host) + ":", AppTitle);
        if (!password)
            return;
    }
    window.txtserver->setText(QString::fromStdString(serverText(*url)));
    window.txtuser->setText(QString::fromStdString(anonymous ? std::string("anonymous") : *url->user));
    window.txtpass->setText(QString::fromStdString(password ? *password : DefaultAnonymousPassword));
    window.txtport->setText(QString::number(url->port.value_or(usualPort(*url))));
    window.Command4_Click();
    if (SessionState.connected() && url->folder != "/")
        OpenRemoteFolder(window, url->folder);
}

bool OpenRemoteFolder(frmmain& window, const std::string& folder)
{
    QStandardItem* node = window.findNode("/");
    for (std::size_t slash = folder.find('/', 1); node && slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string key = folder.substr(0, slash + 1);
        QStandardItem* next = window.findNode(key);
        if (!next) {
            // The parent has not been listed since the connect: list it, as a click would.
            click(window, node);
            next = window.findNode(key);
        }
        node = next;
    }
    if (!node) {
        window.dialogs().message("The folder " + folder + " was not found on the server.", AppTitle,
                                 Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return false;
    }
    click(window, node);
    return true;
}
