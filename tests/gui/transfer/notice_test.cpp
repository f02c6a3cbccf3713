// The desktop notice at the end of a batch, through a private D-Bus session bus: a small
// notification server of the test's own takes the notices, as a desktop's would.

#include "gui/mainwindow/frmmain.h"
#include "gui/transfer/frmprog.h"
#include "gui/widgets/filelist.h"
#include "session/sessionstate.h"

#include "support/ftp_servers.h"
#include "support/scripted_dialogs.h"
#include "support/window_tests.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <map>
#include <memory>

using testing_support::FtpServer;
namespace fs = std::filesystem;

namespace {

std::map<std::string, std::unique_ptr<FtpServer>> g_servers;
const QString notificationsName = "org.freedesktop.Notifications";

} // namespace

/// What a desktop's notification server does with Notify: here, keeps it.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    struct Received
    {
        QString app, icon, summary, body;
    };
    std::vector<Received> received;

  public slots:
    uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout)
    {
        (void)replaces, (void)actions, (void)hints, (void)timeout;
        received.push_back({app, icon, summary, body});
        return static_cast<uint>(received.size());
    }
};

class NoticeTest : public QObject
{
    Q_OBJECT

  private:
    testing_support::ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;
    QProcess bus;
    NotificationServer server;
    std::unique_ptr<QWindow> elsewhere; ///< another program's window, as far as Quillon knows

    QDBusConnection serverConnection() { return QDBusConnection(QStringLiteral("notification-server")); }

    /// Takes the activation away from Quillon's windows while the batch runs, as a user who
    /// turns to another program does.
    void leaveDuringTheRun()
    {
        auto* timer = new QTimer(fixture.window.get());
        timer->setInterval(0);
        connect(timer, &QTimer::timeout, timer, [this, timer] {
            if (!fixture.window->progressWindow().running())
                return;
            elsewhere->requestActivate();
            QVERIFY(QTest::qWaitForWindowActive(elsewhere.get()));
            timer->deleteLater();
        });
        timer->start();
    }

    /// Every notice sent so far has reached the server: a last one sent after them arrives
    /// after them, over the same connection.
    void waitForNoticesSoFar()
    {
        QDBusMessage marker = QDBusMessage::createMethodCall(
            notificationsName, "/org/freedesktop/Notifications", notificationsName, "Notify");
        marker << QString("test") << 0u << QString() << QString("marker") << QString() << QStringList()
               << QVariantMap() << -1;
        QVERIFY(QDBusConnection::sessionBus().send(marker));
        QTRY_VERIFY(!server.received.empty() && server.received.back().summary == "marker");
        server.received.pop_back();
    }

  private slots:
    void initTestCase()
    {
        // A session bus of the test's own: the desktop's is never touched.
        bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        QVERIFY2(bus.waitForStarted(10000), "dbus-daemon did not start");
        for (int i = 0; i < 100 && !bus.canReadLine(); ++i)
            bus.waitForReadyRead(100);
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromUtf8(address), "notification-server");
        QVERIFY(connection.isConnected());
        QVERIFY(connection.registerObject("/org/freedesktop/Notifications", &server,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        elsewhere = std::make_unique<QWindow>();
        elsewhere->resize(100, 100);
    }

    void cleanupTestCase()
    {
        elsewhere.reset();
        QDBusConnection::disconnectFromBus("notification-server");
        bus.kill();
        bus.waitForFinished(5000);
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void init()
    {
        QVERIFY(fixture.start(dialogs));
        QVERIFY(serverConnection().registerService(notificationsName));
        server.received.clear();
        dialogs.clear();
        elsewhere->hide();
    }

    void cleanup()
    {
        serverConnection().unregisterService(notificationsName);
        fixture.stop();
        testing_support::closeSession();
    }

    /// A batch that ends while the user is in another program is announced, with what came
    /// of its files; while the user is in Quillon, nothing is sent.
    void batchEndIsAnnounced_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("secondGone"); ///< the batch's second file taken off the server once listed
        QTest::addColumn<bool>("away");
        QTest::addColumn<QString>("summary"); ///< empty: no notice
        QTest::addColumn<QString>("body");
        QTest::newRow("download-away") << false << false << true << "Download finished: 3 files"
                                       << "All 3 files were downloaded.";
        QTest::newRow("download-stopped-away")
            << false << true << true << "Download stopped: 3 files"
            << "1 downloaded, 2 not. The server would not open a file, and the batch stopped there.";
        QTest::newRow("upload-away") << true << false << true << "Upload finished: 3 files"
                                     << "All 3 files were uploaded.";
        QTest::newRow("download-present") << false << false << false << ""
                                          << "";
    }

    void batchEndIsAnnounced()
    {
        QFETCH(bool, upload);
        QFETCH(bool, secondGone);
        QFETCH(bool, away);
        QFETCH(QString, summary);
        QFETCH(QString, body);
        FtpServer& s = *g_servers.at("pyftpdlib");
        const std::string folder = upload ? "notice-up" : "notice-down";
        s.makeFolder(folder);
        const QStringList names{"a", "b", "c"};
        for (const QString& name : names)
            if (upload)
                testing_support::writeFile(fixture.local / name.toStdString(), std::string(100000, 'q'));
            else
                s.putFile(folder + "/" + name.toStdString(), std::string(100000, 'q'));
        frmmain& window = *fixture.window;
        testing_support::quickConnect(window, s);
        QVERIFY(SessionState.connected());
        QVERIFY(testing_support::openRemoteFolder(window, "/" + folder + "/"));
        if (secondGone) // in the order the list shows, which is the batch's
            fs::remove(s.root() / folder / testing_support::rowAt(window.ListView2, 1).text(0).toStdString());

        elsewhere->show();
        window.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow());
        if (away)
            leaveDuringTheRun();
        if (upload) {
            window.RefreshLocalList();
            testing_support::selectRows(window.ListView1, names);
            window.zLokUp_Click();
        } else {
            testing_support::selectRows(window.ListView2, names);
            window.zRemDown_Click();
        }
        QVERIFY(!dialogs.boxes.empty());
        waitForNoticesSoFar();
        if (summary.isEmpty()) {
            QCOMPARE(server.received.size(), size_t(0));
            return;
        }
        QCOMPARE(server.received.size(), size_t(1));
        QCOMPARE(server.received[0].summary, summary);
        QCOMPARE(server.received[0].body, body);
        QCOMPARE(server.received[0].app, QString("Quillon"));
        QCOMPARE(server.received[0].icon, QString("app.quillon.Quillon"));
    }

    /// A desktop without a notification server: the batch ends as it would anyway.
    void noServerNoHarm()
    {
        serverConnection().unregisterService(notificationsName);
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(notificationsName));
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("notice-none");
        for (const char* name : {"a", "b"})
            s.putFile(std::string("notice-none/") + name, std::string(100000, 'q'));
        frmmain& window = *fixture.window;
        testing_support::quickConnect(window, s);
        QVERIFY(testing_support::openRemoteFolder(window, "/notice-none/"));
        elsewhere->show();
        window.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow());
        leaveDuringTheRun();
        testing_support::selectRows(window.ListView2, {"a", "b"});
        window.zRemDown_Click();
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Data transfer completed."));
        QVERIFY(fs::exists(fixture.local / "b"));
        QVERIFY(server.received.empty());
    }
};

int main(int argc, char* argv[])
{
    NoticeTest test;
    return testing_support::runWindowTests(test, argc, argv, &g_servers,
                                           {{"pyftpdlib", FtpServer::Kind::Pyftpdlib}});
}

#include "notice_test.moc"
