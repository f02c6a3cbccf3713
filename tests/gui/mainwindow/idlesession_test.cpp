// A session left idle past the server's idle timeout (pyftpdlib closes it with "421 Control
// connection timed out."), through the real window and the fault proxy, whose transcript shows
// what the server received: keep-alives hold the session, or the next command makes it again.

#include "gui/mainwindow/frmmain.h"
#include "gui/widgets/filelist.h"
#include "session/sessionstate.h"

#include "support/fault_proxy.h"
#include "support/ftp_servers.h"
#include "support/scripted_dialogs.h"
#include "support/window_tests.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

using testing_support::countLogLines;
using testing_support::FaultProxy;
using testing_support::FtpServer;
using testing_support::ScriptedDialogs;
namespace fs = std::filesystem;

namespace {

// Runs a window session against a server that drops idle connections after three seconds, and
// checks what the user sees once the connection is lost. Each test chooses its preferences,
// connects through connectThroughProxy, then waits, has the proxy cut the connection or removes
// the proxy, and works on the remote tree and list. Log lines, message boxes and the proxy's
// record show whether the session was held, made again or given up. The server is shared by the
// tests, while each test has a proxy of its own.
constexpr int idleTimeoutSeconds = 3;
// Stays empty until main hands it to the test runner, which fills it under the name that server()
// looks up.
std::map<std::string, std::unique_ptr<FtpServer>> g_servers;

// Counts commands equal to the whole line. They are copied once, so that begin and end belong to
// the same container.
int count(const FaultProxy& proxy, const std::string& line)
{
    const auto commands = proxy.commands();
    return static_cast<int>(std::count(commands.begin(), commands.end(), line));
}

} // namespace

class IdleSessionTest : public QObject
{
    Q_OBJECT

  private:
    ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;
    std::unique_ptr<frmmain>& window = fixture.window;
    std::unique_ptr<FaultProxy> proxy;

    FtpServer& server() { return *g_servers.at("pyftpdlib"); }

    /// A window handed these network settings, connected to the server through a fresh proxy.
    void connectThroughProxy(const Preferences& preferences)
    {
        // The settings must be in the fixture before start, because the window is created with
        // them. This is why init does not start it.
        fixture.preferences = preferences;
        QVERIFY(fixture.start(dialogs));
        proxy = std::make_unique<FaultProxy>(server().host(), server().port());
        window->txtserver->setText("127.0.0.1");
        window->txtuser->setText(QString::fromStdString(server().user()));
        window->txtpass->setText(QString::fromStdString(server().password()));
        // The window is given the proxy's port instead of the server's, so that everything it
        // sends passes through the proxy.
        window->txtport->setText(QString::number(proxy->port()));
        window->Command4_Click();
        QVERIFY(SessionState.connected());
    }

    /// Lets the event loop run (timers included) until the server's idle timeout is well past.
    static void idlePastTheServersTimeout() { QTest::qWait(idleTimeoutSeconds * 1000 + 1500); }

    /// Opens /pub/ through its tree node, and downloads readme.txt from there.
    void listAndDownload()
    {
        QVERIFY(testing_support::openRemoteFolder(*window, "/pub/"));
        QCOMPARE(testing_support::rowNames(window->ListView2), QStringList({"readme.txt"}));
        testing_support::selectRows(window->ListView2, {"readme.txt"});
        window->zRemDown->trigger();
        QCOMPARE(testing_support::readFile(fixture.local / "readme.txt"), std::string("hello"));
        // Exactly one box means that the connection work before the transfer raised none of its
        // own.
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Data transfer completed."));
    }

  private slots:
    void initTestCase()
    {
        server().makeFolder("pub");
        server().putFile("pub/readme.txt", "hello");
        // This file lies in the root, so its name in the list tells the root's listing apart from
        // that of /pub/.
        server().putFile("top.txt", "top");
    }

    void init() { dialogs.clear(); }

    void cleanup()
    {
        // The window goes first, so that it does not lose its connection while it is still
        // running. One test has already dropped the proxy, and resetting an empty pointer does
        // nothing.
        fixture.stop();
        proxy.reset();
    }

    void keepAliveHoldsTheIdleSession()
    {
        Preferences preferences;
        // One second is well below the server's limit of three, and the wait of 3 * 1000 + 1500 =
        // 4500 ms leaves room for several keep-alives.
        preferences.keepAliveSeconds = 1;
        connectThroughProxy(preferences);
        idlePastTheServersTimeout();
        listAndDownload();
        // The exact number depends on timing, so one is enough. The single control connection
        // below is the proof that the session was held.
        QVERIFY(count(*proxy, "NOOP") >= 1);
        QCOMPARE(proxy->counters().controlConnections, 1);
        QCOMPARE(countLogLines(*window, " > Connection lost; reconnecting..."), 0);
        QCOMPARE(countLogLines(*window, " > The server closed the idle connection."), 0);
    }

    void withoutKeepAliveTheNextCommandReconnects()
    {
        Preferences preferences;
        preferences.keepAliveSeconds = 0;
        connectThroughProxy(preferences);
        idlePastTheServersTimeout();
        listAndDownload();
        QCOMPARE(count(*proxy, "NOOP"), 0);
        // One connection is the first login and the other is the reconnect.
        QCOMPARE(proxy->counters().controlConnections, 2);
        QCOMPARE(countLogLines(*window, " > Connection lost; reconnecting..."), 1);
        QCOMPARE(countLogLines(*window, "421 Control connection timed out."), 1);
        QCOMPARE(countLogLines(*window, " > Reconnected."), 1);
        QCOMPARE(countLogLines(*window, " > The connection to the server is gone."), 0);
    }

    void listingCutOffWithoutReconnectingIsNotShownAsEmpty()
    {
        Preferences preferences;
        preferences.keepAliveSeconds = 0;
        preferences.reconnect = false;
        connectThroughProxy(preferences);
        // Connecting already lists the root and logs this line, so later counts are compared with
        // this figure and not with zero.
        const int completed = countLogLines(*window, " > Data transfer completed succesfully.");
        // Set after the connect, so that the first listing goes through and the cut falls on the
        // listing of /pub/.
        proxy->resetControlOnCommand("MLSD");
        QVERIFY(testing_support::openRemoteFolder(*window, "/pub/"));
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text,
                 std::string("The connection to the server is gone. Please connect again."));
        QCOMPARE(countLogLines(*window, " > The connection to the server is gone."), 1);
        QCOMPARE(countLogLines(*window, " > Data transfer completed succesfully."), completed);
        // The root's file is still shown, so the failed listing did not clear the list.
        QCOMPARE(testing_support::rowNames(window->ListView2), QStringList({"top.txt"}));
        QCOMPARE(countLogLines(*window, " > Connection lost; reconnecting..."), 0);
        // A second connection here would mean that the window had reconnected although the setting
        // is off.
        QCOMPARE(proxy->counters().controlConnections, 1);
    }

    void reconnectThatFailsTellsTheUserAndKeepsTheList()
    {
        Preferences preferences;
        preferences.keepAliveSeconds = 0;
        connectThroughProxy(preferences);
        const QStringList before = testing_support::rowNames(window->ListView2);
        QCOMPARE(before, QStringList({"top.txt"}));
        const int completed = countLogLines(*window, " > Data transfer completed succesfully.");
        proxy.reset(); // the server is gone, and so is the session
        QVERIFY(testing_support::openRemoteFolder(*window, "/pub/"));
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text,
                 std::string("The connection to the server is gone. Please connect again."));
        QCOMPARE(dialogs.boxes[0].icon, Dialogs::Icon::Warning);
        QCOMPARE(countLogLines(*window, " > Connection lost; reconnecting..."), 1);
        QCOMPARE(countLogLines(*window, " > Reconnecting failed."), 1);
        QCOMPARE(countLogLines(*window, " > The connection to the server is gone."), 1);
        QCOMPARE(countLogLines(*window, " > Data transfer completed succesfully."), completed);
        QCOMPARE(testing_support::rowNames(window->ListView2), before);
        // A refresh tries once more, and says so once more.
        window->zRemRef_Click();
        // The boxes were not cleared in between, so two means one more for this refresh.
        QCOMPARE(dialogs.boxes.size(), size_t(2));
        QCOMPARE(countLogLines(*window, " > Data transfer completed succesfully."), completed);
    }
};

int main(int argc, char* argv[])
{
    IdleSessionTest test;
    // The last argument is applied to each server that the runner makes, and it gives the server
    // the same limit that the tests wait for.
    return testing_support::runWindowTests(
        test, argc, argv, &g_servers, {{"pyftpdlib", FtpServer::Kind::Pyftpdlib}},
        [](const std::string&, FtpServer& s) { s.setIdleTimeout(idleTimeoutSeconds); });
}

#include "idlesession_test.moc"
