// Starting from an address on the command line, in-process on the offscreen platform against
// real servers: the quick-connect bar is filled, the session opens, the folder is reached
// through the remote tree; unusable addresses are explained and connect nothing.

#include "core/settings.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/mainwindow/starturl.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/listrows.h"
#include "session/sessionstate.h"

#include "support/ftp_servers.h"
#include "support/scripted_dialogs.h"
#include "support/window_tests.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <map>
#include <memory>

using testing_support::FtpServer;
using testing_support::rowNames;
using testing_support::ScriptedDialogs;

namespace {

std::map<std::string, std::unique_ptr<FtpServer>> g_servers;

/// Every byte percent-encoded, so that the address must be decoded to log in.
QString encodeAll(const std::string& text)
{
    QString out;
    for (unsigned char c : text)
        out += QString("%%1").arg(c, 2, 16, QChar('0')).toUpper();
    return out;
}

QString fields(const frmmain& w)
{
    return QStringList{w.txtserver->text(), w.txtuser->text(), w.txtpass->text(), w.txtport->text()}.join(
        "|");
}

} // namespace

class StartUrlTest : public QObject
{
    Q_OBJECT

  private:
    ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;
    std::unique_ptr<frmmain>& window = fixture.window;

    QString boxTexts() const
    {
        QStringList texts;
        for (const auto& box : dialogs.boxes)
            texts << QString::fromStdString(box.text);
        return texts.join(" / ");
    }

  private slots:
    void init()
    {
        dialogs.clear();
        QVERIFY(fixture.start(dialogs, {.openLocal = false}));
    }

    void cleanup() { fixture.stop(); }

    void landsInTheFolder_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("box");
        QTest::addRow("pyftpdlib-deeper") << "pyftpdlib"
                                          << "/pub/deeper/"
                                          << "/pub/deeper/" << QStringList{"inner.txt"} << "";
        QTest::addRow("pyftpdlib-no-final-slash") << "pyftpdlib"
                                                  << "/pub"
                                                  << "/pub/" << QStringList{"inside.zip"} << "";
        QTest::addRow("pyftpdlib-root") << "pyftpdlib"
                                        << "/"
                                        << "/" << QStringList{"noext", "readme.txt"} << "";
        QTest::addRow("pyftpdlib-missing") << "pyftpdlib"
                                           << "/pub/missing/"
                                           << "/pub/" << QStringList{"inside.zip"}
                                           << "The folder /pub/missing/ was not found on the server.";
        QTest::addRow("pyftpdlib-a-file-is-no-folder")
            << "pyftpdlib"
            << "/readme.txt"
            << "/" << QStringList{"noext", "readme.txt"}
            << "The folder /readme.txt/ was not found on the server.";
        // Logged in below the root: the tree holds the login folder's path, and the walk goes on
        // from there.
        QTest::addRow("vsftpd-home-deeper") << "vsftpd-home"
                                            << "{root}/pub/deeper"
                                            << "{root}/pub/deeper/" << QStringList{"inner.txt"} << "";
    }

    void landsInTheFolder()
    {
        QFETCH(QString, serverName);
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QStringList, files);
        QFETCH(QString, box);
        const FtpServer& s = *g_servers.at(serverName.toStdString());
        const QString root = QString::fromStdString(s.root().string());
        path.replace("{root}", root);
        folder.replace("{root}", root);
        const QString url = "ftp://" + QString::fromStdString(s.user()) + ":" + encodeAll(s.password()) +
                            "@" + QString::fromStdString(s.host()) + ":" + QString::number(s.port()) + path;

        // The trace goes to its own sink; the log pane shows the program's lines only.
        QStringList sent;
        InternetSetTrace([&sent](ftp::TraceKind kind, std::string_view text) {
            if (kind == ftp::TraceKind::Sent)
                sent << QString::fromUtf8(text.data(), qsizetype(text.size()));
        });
        StartFromUrl(*window, url.toStdString());
        InternetSetTrace({});

        QCOMPARE(boxTexts(), box);
        QVERIFY(SessionState.connected());
        QVERIFY2(sent.contains("USER " + QString::fromStdString(s.user())), qPrintable(sent.join(" | ")));
        QVERIFY(sent.contains("PASS ****"));
        QVERIFY2(!window->txtInfo->toPlainText().contains("USER"),
                 qPrintable(window->txtInfo->toPlainText()));
        QCOMPARE(fields(*window),
                 QStringList({QString::fromStdString(s.host()), QString::fromStdString(s.user()),
                              QString::fromStdString(s.password()), QString::number(s.port())})
                     .join("|"));
        QCOMPARE(QString::fromStdString(SessionState.RemotePath), folder);
        QStandardItem* current = window->selectedNode();
        QVERIFY(current);
        QCOMPARE(QString::fromUtf8(current->data(KeyRole).toByteArray()), folder);
        QCOMPARE(rowNames(window->ListView2), files);
    }

    void fieldsFromTheAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // Nothing listens on these loopback ports: the connect fails at once, after the fill.
        QTest::addRow("anonymous") << "ftp://127.0.0.1:1/pub"
                                   << QString("127.0.0.1|anonymous|%1|1").arg(DefaultAnonymousPassword);
        QTest::addRow("explicit-tls-usual-port") << "ftpes://u:p@127.0.0.1"
                                                 << "ftpes://127.0.0.1|u|p|21";
        QTest::addRow("implicit-tls") << "ftps://u:p%20q@127.0.0.1:2"
                                      << "ftps://127.0.0.1|u|p q|2";
    }

    void fieldsFromTheAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        StartFromUrl(*window, url.toStdString());
        QCOMPARE(fields(*window), expected);
        QCOMPARE(boxTexts(), QString("Connection to server failed"));
        QVERIFY(!SessionState.connected());
    }

    void aMissingPasswordIsAskedFor_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("withFolder");
        QTest::addRow("typed") << true << false;
        QTest::addRow("typed-then-folder") << true << true;
        QTest::addRow("cancelled") << false << false;
        QTest::addRow("cancelled-with-folder") << false << true;
    }

    void aMissingPasswordIsAskedFor()
    {
        QFETCH(bool, typed);
        QFETCH(bool, withFolder);
        const FtpServer& s = *g_servers.at("pyftpdlib");
        if (typed)
            dialogs.inputs.emplace_back(s.password());
        const std::string url = "ftp://" + s.user() + "@" + s.host() + ":" + std::to_string(s.port()) +
                                (withFolder ? "/pub/" : "/");
        StartFromUrl(*window, url);

        QCOMPARE(dialogs.boxes.size(), size_t(1));
        const auto& box = dialogs.boxes[0];
        QCOMPARE(box.text, "Password for " + s.user() + " at " + s.host() + ":");
        QCOMPARE(box.title, std::string("Quillon"));
        QVERIFY(box.hidesTyping);
        QCOMPARE(SessionState.connected(), typed);
        if (typed) {
            QCOMPARE(fields(*window), QString::fromStdString(s.host() + "|" + s.user() + "|" + s.password() +
                                                             "|" + std::to_string(s.port())));
            QCOMPARE(QString::fromStdString(SessionState.RemotePath), QString(withFolder ? "/pub/" : "/"));
        } else {
            // Cancelled: nothing filled in, nothing connected to, nothing logged.
            QCOMPARE(fields(*window), QString("|||21"));
            QCOMPARE(SessionState.hOpen, HINTERNET(0));
            QVERIFY(window->txtInfo->toPlainText().isEmpty());
            QCOMPARE(window->folders().rowCount(), 0);
        }
    }

    void unusableAddressConnectsNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("reason");
        QTest::addRow("scheme") << "http://quillon:secret@127.0.0.1/"
                                << "The address must start with ftp://, ftps:// or ftpes://.";
        QTest::addRow("port") << "ftp://quillon:secret@127.0.0.1:70000/"
                              << "The port must be a number from 1 to 65535.";
        QTest::addRow("empty-host") << "ftp://quillon:secret@/pub"
                                    << "The address names no server.";
        QTest::addRow("line-break") << "ftp://quillon:secret@127.0.0.1/a%0D%0ADELE%20b"
                                    << "The path holds a line break or another control character.";
    }

    void unusableAddressConnectsNothing()
    {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        StartFromUrl(*window, url.toStdString());
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(dialogs.boxes[0].text),
                 "The address given to Quillon cannot be used. " + reason);
        QCOMPARE(dialogs.boxes[0].title, std::string("Quillon"));
        QCOMPARE(dialogs.boxes[0].icon, Dialogs::Icon::Warning);
        QVERIFY(!QString::fromStdString(dialogs.boxes[0].text).contains("secret"));
        QCOMPARE(fields(*window), QString("|||21"));
        QVERIFY(!SessionState.connected());
        QCOMPARE(SessionState.hOpen, HINTERNET(0));
        QVERIFY(window->txtInfo->toPlainText().isEmpty());
        QCOMPARE(window->folders().rowCount(), 0);
    }
};

int main(int argc, char* argv[])
{
    StartUrlTest test;
    return testing_support::runWindowTests(
        test, argc, argv, &g_servers,
        {{"pyftpdlib", FtpServer::Kind::Pyftpdlib}, {"vsftpd-home", FtpServer::Kind::Vsftpd}},
        [](const std::string& name, FtpServer& s) {
            s.setLoginAtFullPath(name == "vsftpd-home");
            s.putFile("readme.txt", "r");
            s.putFile("noext", "");
            s.makeFolder("pub");
            s.putFile("pub/inside.zip", "zip");
            s.makeFolder("pub/deeper");
            s.putFile("pub/deeper/inner.txt", "in");
        });
}

#include "starturl_test.moc"
