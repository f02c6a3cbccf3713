// The flows that open modal boxes, with the real boxes answered by key presses, clicks and the
// accessibility press action sent through QApplication, as a person (or a screen reader) does.

#include "gui/mainwindow/connectsequence.h"
#include "gui/mainwindow/form1.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/sites/frmconnect.h"
#include "gui/sites/profilekeys.h"
#include "gui/transfer/frmprog.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/qtdialogs.h"
#include "session/sessionstate.h"

#include "support/fault_proxy.h"
#include "support/ftp_servers.h"
#include "support/modal_answerer.h"
#include "support/scripted_server.h"
#include "support/window_tests.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardItem>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

#include <climits>
#include <filesystem>
#include <map>
#include <memory>

using testing_support::FtpServer;
using testing_support::ModalAnswerer;
using testing_support::pattern;
using testing_support::readFile;
using testing_support::ScriptedServer;
using testing_support::selectRows;
using testing_support::writeFile;
using Way = ModalAnswerer::Answer::Way;
namespace fs = std::filesystem;

namespace {

// Shared by the tests of this program and set up per name at the end of main. A test picks its
// server by the behaviour it needs: plain, throttled or with TLS.
std::map<std::string, std::unique_ptr<FtpServer>> g_servers;

/// A real left click on a widget, sent to its window.
void click(QWidget* widget)
{
    // The click goes to the top-level window at the widget's centre, so Qt itself finds the widget
    // under the pointer and drops the click if a modal window blocks it. Calling the button
    // directly would skip both. The window must have been shown, as it has no handle before that.
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
}

/// Runs `action` once, as soon as `ready` holds, from the event loop (the engine's waits
/// included); checks at every turn of the loop, so that a short transfer is not missed.
void whenReady(QObject* owner, const std::function<bool()>& ready, const std::function<void()>& action)
{
    // The timer belongs to `owner` and goes with it if the condition never holds. The two
    // functions are copied into the lambda, but what they capture by reference has to outlive the
    // wait.
    auto* timer = new QTimer(owner);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, action] {
        if (!ready())
            return;
        // Stopped before the action runs, since the action may itself turn the event loop and
        // would otherwise be started again. The timer is deleted later because this code runs
        // inside its own signal.
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start();
}

/// The room a button gives its caption, as its style draws it.
int captionRoom(QAbstractButton* button)
{
    // A tool button is judged as a whole: at its size hint or wider, the caption counts as fitting
    // whatever its length; narrower, the room is 0 and a caption with any width is reported.
    if (qobject_cast<QToolButton*>(button))
        return button->width() >= button->sizeHint().width() ? INT_MAX : 0;
    QStyleOptionButton option;
    option.initFrom(button);
    // The contents rectangle of a check box or radio button leaves out its indicator, so the kind
    // of button decides which part of the style is asked for.
    const auto element = qobject_cast<QCheckBox*>(button)      ? QStyle::SE_CheckBoxContents
                         : qobject_cast<QRadioButton*>(button) ? QStyle::SE_RadioButtonContents
                                                               : QStyle::SE_PushButtonContents;
    return button->style()->subElementRect(element, &option, button).width();
}

/// Labels and buttons of a window whose text is wider than the room the widget gives it.
QStringList cutTexts(QWidget* window)
{
    QStringList cut;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QString text;
        int room = 0;
        // A label that wraps its words is passed over: it fails this test, is no button either,
        // and so reaches the `continue`. Its text may be wider than the label and still be whole.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->wordWrap()) {
            text = label->text();
            // The margin is taken off on both sides: contents 100 px wide with a margin of 2 leave
            // 96 px for the text.
            room = label->contentsRect().width() - 2 * label->margin();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // The "&" marks the access key and is not drawn, so it must not add to the width.
            text = button->text().remove('&');
            room = captionRoom(button);
        } else {
            continue;
        }
        // isVisibleTo() asks whether the widget would show along with its window, so hidden
        // controls are left out even if the window itself is not on the screen.
        if (!w->isVisibleTo(window) || text.isEmpty())
            continue;
        const int needed = w->fontMetrics().horizontalAdvance(text);
        // A text exactly as wide as its room still fits.
        if (needed > room)
            cut << QString("%1 \"%2\" needs %3 px, has %4")
                       .arg(w->metaObject()->className(), text)
                       .arg(needed)
                       .arg(room);
    }
    return cut;
}

/// A keyring that takes its time, as a locked one does while it asks for its password.
class SlowKeys final : public ProfileKeys
{
  public:
    // The wait is finished by a timer after 300 ms, well inside the 5000 ms allowed. No key comes
    // back in either case; `error` is set just when the wait ran out.
    std::optional<std::string> key(bool, std::string& error) override
    {
        const bool answered = waitWithoutInput(
            [](std::function<void()> finished) { QTimer::singleShot(300, std::move(finished)); }, 5000);
        if (!answered)
            error = "The keyring did not answer";
        return std::nullopt;
    }
};

} // namespace

// The tests call the window's own handlers, and those return after the boxes they open have been
// dealt with. Whatever has to happen during a transfer is therefore arranged beforehand: answers
// are queued in `boxes`, and whenReady() runs a step from the event loop once a condition holds.
// Afterwards the test compares the recorded boxes, the files on both sides and the lines of the
// log.
class RealInputTest : public QObject
{
    Q_OBJECT

  private:
    QtDialogs dialogs;
    // Declared before the two references that are bound to its members. `dialogs` comes first of
    // all and so is destroyed after the fixture that was started with it.
    testing_support::WindowFixture fixture;
    std::unique_ptr<frmmain>& window = fixture.window;
    fs::path& local = fixture.local;
    std::unique_ptr<ModalAnswerer> boxes;

    // A failed check in this helper marks the test as failed but returns from the helper alone.
    void connectTo(const FtpServer& s)
    {
        testing_support::quickConnect(*window, s);
        QVERIFY(SessionState.connected());
    }

    void openRemote(const std::string& key)
    {
        QVERIFY2(testing_support::openRemoteFolder(*window, key), key.c_str());
    }

    int logLines(const QString& endsWith) const { return testing_support::countLogLines(*window, endsWith); }

  private slots:
    // The preference is written before the fixture starts, so that it is in place when the window
    // comes up.
    void init()
    {
        // A broken read is reported at its first meeting, not after the retries.
        testing_support::setNetworkPreferences("TransferRetries=0\n");
        QVERIFY(fixture.start(dialogs));
        boxes = std::make_unique<ModalAnswerer>();
    }

    // `stuck` is read while the answerer still exists; the answerer then goes before the window it
    // watched.
    void cleanup()
    {
        QVERIFY2(boxes->stuck.isEmpty(), qPrintable(boxes->stuck.join(", ")));
        boxes.reset();
        fixture.stop();
    }

    void everyTransferEndsAtARealBox()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("real");
        s.putFile("real/down.bin", pattern(5000, 3));
        writeFile(local / "up.bin", pattern(3000, 4));
        window->zLokRef->trigger();
        connectTo(s);
        openRemote("/real/");

        // While the engine runs, the progress window is the application's modal window: the
        // main window takes no click.
        bool blocked = false;
        // Set up before the download starts, because zRemDown_Click() comes back after the closing
        // box. It waits for any modal window, then checks that this is the progress window and
        // that it is running.
        whenReady(
            window.get(), [] { return QApplication::activeModalWidget() != nullptr; },
            [&] {
                frmProg& progress = window->progressWindow();
                blocked = QApplication::activeModalWidget() == &progress && progress.running();
                click(window->Command4); // would connect again
            });
        selectRows(window->ListView2, {"down.bin"});
        window->zRemDown_Click(); // "Data transfer completed." answered with Return
        QVERIFY(blocked);
        QCOMPARE(boxes->texts(), QStringList({"Data transfer completed."}));
        QCOMPARE(readFile(local / "down.bin"), pattern(5000, 3));
        QVERIFY(!window->progressWindow().isVisible());
        // A single line means that the click on the blocked window started no second connection.
        QCOMPARE(logLines(" > Connected to server."), 1);

        // The first box was answered without a queued answer; this one and the next name the
        // button, by a click and by the accessibility action.
        boxes->answerWithClick("OK");
        selectRows(window->ListView1, {"up.bin"});
        window->zLokUp_Click();
        QCOMPARE(s.readFile("real/up.bin"), pattern(3000, 4));

        // The accessibility bus presses buttons the same way screen readers and robots do.
        boxes->answer({Way::Press, "OK", {}});
        selectRows(window->ListView2, {"down.bin"});
        window->zRemDown_Click();
        // The list grows over the whole test: one closing box for each of the three transfers, and
        // likewise one " > OK" line for each file.
        QCOMPARE(boxes->texts(), QStringList(3, "Data transfer completed."));
        QCOMPARE(logLines(" > OK"), 3);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    /// The question about a file already there, answered from the keyboard: Alt+A ticks
    /// "Apply to all", Alt+S skips the file; the other one is skipped unasked.
    void aFolderQuestionIsAnsweredWithKeys()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("fold");
        s.putFile("fold/a", "theirs a");
        s.putFile("fold/b", "theirs b");
        fs::create_directories(local / "fold");
        writeFile(local / "fold" / "a", "mine a");
        writeFile(local / "fold" / "b", "mine b");
        connectTo(s);
        // The order of the keys matters: "Apply to all" has to be ticked before the skip closes
        // the question.
        boxes->answer({Way::Keys, {}, "Alt+A, Alt+S"});
        QStandardItem* node = window->findNode("/fold/");
        QVERIFY(node);
        window->TView1->setCurrentIndex(node->index());
        window->TView1->setFocus();
        window->zRemDown_Click();
        // One question and one closing box. Had the tick not carried over to the second file,
        // there would be three.
        QCOMPARE(boxes->boxes.size(), 2);
        QCOMPARE(boxes->boxes[0].title, QString("File exists"));
        QCOMPARE(boxes->boxes[1].text, QString("Data transfer completed."));
        QCOMPARE(readFile(local / "fold" / "a"), std::string("mine a"));
        QCOMPARE(readFile(local / "fold" / "b"), std::string("mine b"));
    }

    /// A folder download whose subfolder the server refuses to list ends at the warning box,
    /// not at "Data transfer completed.", and a click on its OK closes it.
    void aFolderLeftOutEndsAtARealWarning()
    {
        // Main marks "mixed/shut" on this server as a folder that cannot be listed. The file
        // beside it is still expected to arrive, and the refused folder must not appear locally,
        // not even empty.
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("mixed");
        s.putFile("mixed/a.txt", "a");
        s.putFile("mixed/shut/b.txt", "b");
        connectTo(s);
        QStandardItem* node = window->findNode("/mixed/");
        QVERIFY(node);
        window->TView1->setCurrentIndex(node->index());
        window->TView1->setFocus();
        boxes->answerWithClick("OK");
        window->zRemDownFolder_Click();

        QCOMPARE(boxes->texts(), QStringList({"1 folder could not be transferred. The log names them."}));
        QVERIFY(boxes->boxes[0].warning);
        QCOMPARE(readFile(local / "mixed" / "a.txt"), std::string("a"));
        QVERIFY(!fs::exists(local / "mixed" / "shut"));
        // The figures follow from the files above: a.txt holds the single character "a", so one
        // file and one byte moved, while the refused folder counts as left out and not as failed.
        QCOMPARE(
            logLines(" > Folder transfer: 1 file (1 bytes) moved, 0 skipped, 0 failed, 1 folder left out."),
            1);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void aLostSessionIsToldInARealBox()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("lost");
        // The session runs through a proxy, so the test can cut it without stopping the server the
        // other tests share. The proxy's port, not the server's, goes into the port field.
        auto proxy = std::make_unique<testing_support::FaultProxy>(s.host(), s.port());
        window->txtserver->setText("127.0.0.1");
        window->txtuser->setText(QString::fromStdString(s.user()));
        window->txtpass->setText(QString::fromStdString(s.password()));
        window->txtport->setText(QString::number(proxy->port()));
        click(window->Command4);
        QVERIFY(SessionState.connected());
        proxy.reset(); // the server's address no longer answers, and the session is cut
        boxes->answerWithClick("OK");
        openRemote("/lost/");
        QCOMPARE(boxes->texts(),
                 QStringList({"The connection to the server is gone. Please connect again."}));
        QCOMPARE(logLines(" > Reconnecting failed."), 1);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void closingDuringARunWaitsForItsEnd()
    {
        FtpServer& s = *g_servers.at("slow");
        // At the 100,000 bytes a second set in main, 300,000 bytes take about three seconds, so
        // the attempt to close falls in the middle of the run.
        s.putFile("closing.bin", pattern(300'000, 5));
        connectTo(s);
        bool refusedThen = false;
        whenReady(
            window.get(), [this] { return window->progressWindow().hFile != 0; },
            [&] {
                // The second and third conditions are tried if the one before held: the main
                // window refuses to close, stays on the screen, and the progress window refuses as
                // well.
                refusedThen = !window->close() && window->isVisible() && !window->progressWindow().close();
            });
        selectRows(window->ListView2, {"closing.bin"});
        window->zRemDown_Click();
        QVERIFY(refusedThen);
        QCOMPARE(readFile(local / "closing.bin"), pattern(300'000, 5)); // the file ended first
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);           // then the window closed
        QVERIFY(!SessionState.connected());
    }

    void aStoppedBatchLeavesTheWindowUsable()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("stop");
        s.putFile("stop/a", "aaa");
        connectTo(s);
        openRemote("/stop/");
        // A row for a file the server does not have. It can be selected like any other, but
        // opening it fails, and that stops the batch after "a".
        testing_support::addRow(window->ListView2, "gone", 5);
        selectRows(window->ListView2, {"a", "gone"});
        boxes->answer({Way::Escape, {}, {}});
        window->zRemDown_Click();

        // One box in all: a stopped batch reports its error and does not add "Data transfer
        // completed."
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].text, QString("Can't open file path!"));
        QCOMPARE(boxes->boxes[0].title, QString("Probl\u00e9m s URL"));
        frmProg& progress = window->progressWindow();
        QVERIFY(progress.isVisible());
        QCOMPARE(progress.windowModality(), Qt::NonModal);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        // The main window takes input again, and the window closes with a real click.
        QVERIFY(window->isEnabled() && !progress.running());
        // The pointer turns null when the window is deleted, which may happen some turns after
        // close() returns, hence the wait.
        QPointer<frmProg> alive = &progress;
        QVERIFY(progress.close());
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 5000);
    }

    void aFailedReadIsReportedInARealBox()
    {
        // The listing promises 5000 bytes, but the server sends 3000 and breaks off. With the
        // retries set to 0 in init() this is reported straight away, the run still comes to its
        // closing box, and no partial file is left.
        ScriptedServer server(testing_support::breaksOffMidFile(std::string(3000, 'n')));
        QVERIFY(testing_support::openScriptedSession(*window, server.port(), {{"cut.txt", 5000}}));
        selectRows(window->ListView2, {"cut.txt"});
        window->zRemDown_Click();
        QCOMPARE(boxes->texts(), QStringList({"Error while receiving data!", "Data transfer completed."}));
        QVERIFY(!fs::exists(local / "cut.txt"));
    }

    void cancelActsAtOnceOnASlowLink_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("download") << false;
        QTest::newRow("upload") << true;
    }

    void cancelActsAtOnceOnASlowLink()
    {
        QFETCH(bool, upload);
        FtpServer& s = *g_servers.at("slow"); // 100 KB/s
        // A million bytes take about ten seconds at this speed. A Cancel after one second
        // therefore finds most of the file still to come, and a box that waited for the end would
        // miss the limit below by far.
        const std::string big = pattern(1'000'000, 9);
        const std::string name = upload ? "up-slow" : "down-slow";
        if (upload)
            writeFile(local / name, big);
        else
            s.putFile(name, big);
        window->zLokRef->trigger();
        connectTo(s);

        // A second after the file opened, a real click on Cancel: the read or write waiting
        // for the slow server ends, and the box follows within a fraction of a second.
        QElapsedTimer sinceClick;
        // Stays -1 if no box was seen, which the check on the time rejects.
        qint64 boxAfterMs = -1;
        QElapsedTimer opened;
        whenReady(
            window.get(),
            [&] {
                if (window->progressWindow().hFile == 0)
                    return false;
                // The condition is asked at every turn of the loop; the clock starts the first
                // time the file is open, and the condition holds once 1000 ms have passed on it.
                if (!opened.isValid())
                    opened.start();
                return opened.elapsed() >= 1000;
            },
            [&] {
                sinceClick.start();
                click(window->progressWindow().Command1);
            });
        boxes->answer({Way::Return, {}, {}});
        // A second watcher takes the time as soon as the answerer has recorded a box. It is set up
        // before the transfer, as the handlers below return too late to measure anything.
        whenReady(
            window.get(), [&] { return !boxes->boxes.isEmpty(); },
            [&] { boxAfterMs = sinceClick.elapsed(); });
        if (upload) {
            selectRows(window->ListView1, {QString::fromStdString(name)});
            window->zLokUp_Click();
        } else {
            selectRows(window->ListView2, {QString::fromStdString(name)});
            window->zRemDown_Click();
        }

        // value(0) gives an empty entry if no box came, so the comparison fails instead of reading
        // past the end of the list.
        QCOMPARE(boxes->boxes.value(0).text, QString("Opertion Canceled."));
        qInfo("The cancel box came %lld ms after the click", boxAfterMs);
        QVERIFY2(boxAfterMs >= 0 && boxAfterMs < 1000, qPrintable(QString::number(boxAfterMs)));
        QCOMPARE(logLines(" > Incomplete!"), 1);
        const std::string kept = upload ? s.readFile(name) : readFile(local / name);
        QVERIFY2(kept.size() < big.size(), qPrintable(QString::number(kept.size())));
        // Comparing with the beginning of the original catches bytes lost or out of order, which
        // the length alone would not show.
        QCOMPARE(kept, big.substr(0, kept.size())); // the bytes moved so far
        if (!upload)
            QVERIFY(kept.size() >= 1024);
        QCOMPARE(boxes->texts().last(), QString("Data transfer completed."));
        QVERIFY(SessionState.connected());
    }

    void cancelWhileTheNextFileOpens()
    {
        // Over a link with a long round trip, opening a file takes several of them. A Cancel
        // pressed meanwhile stops that file as soon as it is open; the file before it stays.
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("next");
        const std::map<std::string, std::string> files{{"one.bin", pattern(200'000, 1)},
                                                       {"two.bin", pattern(200'000, 2)}};
        for (const auto& [name, content] : files)
            s.putFile("next/" + name, content);
        testing_support::FaultProxy proxy(s.host(), s.port());
        // Connected through the proxy, so that the delay can be added to this session alone.
        testing_support::quickConnect(*window, s, proxy.port());
        QVERIFY(SessionState.connected());
        openRemote("/next/");
        // Set after the connection and the listing, which would otherwise be slowed down as well.
        proxy.setRoundTrip(std::chrono::milliseconds(300));

        // The first file's handle has come and gone: the second is being opened.
        bool firstOpened = false, pressedWhileOpening = false;
        whenReady(
            window.get(),
            [&] {
                const frmProg& progress = window->progressWindow();
                // Remembers that a file was open at some time. The handle is 0 before the first
                // file too, so 0 alone proves nothing; open once, then 0 again during the run with
                // a call in progress, means that the next file is on its way.
                firstOpened = firstOpened || progress.hFile != 0;
                return firstOpened && progress.running() && progress.hFile == 0 && InternetBusy();
            },
            [&] {
                pressedWhileOpening = true;
                click(window->progressWindow().Command1);
            });
        boxes->answer({Way::Return, {}, {}});
        selectRows(window->ListView2, {"one.bin", "two.bin"});
        window->zRemDown_Click();

        QVERIFY(pressedWhileOpening);
        QCOMPARE(boxes->texts(), QStringList({"Opertion Canceled.", "Data transfer completed."}));
        // Which of the two comes first is not assumed. One has to be whole, and the other has to
        // be a beginning of its content; a file that was never created counts as empty and passes
        // that check.
        int whole = 0;
        for (const auto& [name, content] : files) {
            const std::string kept = fs::exists(local / name) ? readFile(local / name) : "";
            whole += kept == content;
            QCOMPARE(kept, content.substr(0, kept.size()));
        }
        QCOMPARE(whole, 1);
        QCOMPARE(logLines(" > Incomplete!"), 1);
        QVERIFY(SessionState.connected());
    }

    void siteManagerBoxes()
    {
        window->zConnect_Click();
        QPointer<FrmConnect> site = &window->siteManager();
        QCOMPARE(QApplication::activeModalWidget(), site.data());
        site->txtSiteName->setText("work");
        site->txtServer->setText("ftp.example.org");
        click(site->Command1); // Save; "Profil Saved" answered with Return
        QCOMPARE(boxes->texts(), QStringList({"Profil Saved"}));
        // The site name becomes the file name: "work" is kept as work.ftp in the program's folder
        // under the configuration directory.
        const fs::path profile =
            fs::path(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString()) / "quillon" / "work.ftp";
        QVERIFY(fs::exists(profile));

        QTreeWidgetItem* node = site->TView1->topLevelItem(0)->child(0);
        QVERIFY(node);
        site->TView1->setCurrentItem(node);
        site->TView1->setFocus();
        // "No" has to leave the profile in place, "Yes" has to remove it. The key goes to the site
        // manager's own window, where the tree has the focus.
        boxes->answerWithClick("No");
        QTest::keyClick(site->windowHandle(), Qt::Key_Delete);
        QVERIFY(fs::exists(profile));
        // The item is looked up anew after the first question, so the test does not depend on the
        // earlier one still existing.
        site->TView1->setCurrentItem(site->TView1->topLevelItem(0)->child(0));
        boxes->answerWithClick("Yes");
        QTest::keyClick(site->windowHandle(), Qt::Key_Delete);
        QVERIFY(!fs::exists(profile));
        // mid(1) skips "Profil Saved"; the two questions that remain carry the same text.
        QCOMPARE(boxes->texts().mid(1),
                 QStringList(2, "Are you sure you want to delete this profile: work.ftp?"));
        click(site->Command4); // Cancel closes it
        QTRY_VERIFY_WITH_TIMEOUT(!site, 5000);
    }

    void theSiteManagerClosedWhileTheKeyIsFetched()
    {
        const fs::path folder = fs::path(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString()) / "quillon";
        fs::create_directories(folder);
        // The stored password carries a prefix and is not plain text, so choosing this profile
        // makes the window ask `keys`, and the slow answer opens the gap this test needs.
        writeFile(folder / "locked.ftp",
                  "[PROFIL]\nsname=locked\nadresa=h\nID=u\npass=quillon-aes256gcm:AAAA\nport=21\n");
        // Declared before the window, which is given this object and may still use it until it is
        // gone.
        SlowKeys keys;
        QPointer<FrmConnect> site = new FrmConnect(
            window.get(), dialogs, keys, [this](FrmConnect& s) { ConnectSequence(*window, s, dialogs); });
        site->setWindowModality(Qt::ApplicationModal);
        site->show();
        QTreeWidgetItem* node = site->TView1->topLevelItem(0)->child(0);
        QVERIFY(node);
        // While the key is awaited: a click on Cancel and the close timer.
        QTimer::singleShot(50, site, [site] {
            click(site->Command4);
            site->Timer1_Timer();
        });
        site->TView1->setCurrentItem(node);
        site->TView1_NodeClick(node);
        QVERIFY(site); // not closed under the running handler
        // The other fields are filled in although no key came for the password.
        QCOMPARE(site->txtServer->text(), QString("h"));
        QTRY_VERIFY_WITH_TIMEOUT(!site, 5000); // closed once it returned
    }

    void everyCaptionAndValueIsWhole()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        s.makeFolder("many");
        QStringList names;
        for (int i = 0; i < 1000; ++i) {
            // Padded to four digits, as in "f0007", so that sorting by name is also sorting by
            // number.
            names << QString("f%1").arg(i, 4, 10, QChar('0'));
            s.putFile("many/" + names.last().toStdString(), "x");
        }
        connectTo(s);
        openRemote("/many/");
        // The last row names a file that is gone: the run stops there and the window stays,
        // showing the figures of a thousand files.
        testing_support::addRow(window->ListView2, "zz-gone", 2147483647);
        // Ascending order puts "zz-gone" after the names beginning with "f", so the run reaches it
        // last, with the counter at 1001.
        window->ListView2->sortByColumn(0, Qt::AscendingOrder);
        selectRows(window->ListView2, names << "zz-gone");
        window->zRemDown_Click();
        frmProg& progress = window->progressWindow();
        QVERIFY(progress.isVisible());
        QCOMPARE(progress.lbCount->text(), QString("1001"));

        window->zAbout_Click();
        window->zConnect_Click();
        // The progress window and the About box open in the middle of the screen.
        const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
        // Up to 4 px off, across and down together, are allowed, as halving odd sizes moves the
        // centre by a pixel here and there.
        for (QWidget* w : std::initializer_list<QWidget*>{&progress, &window->aboutBox()})
            QVERIFY2((w->frameGeometry().center() - middle).manhattanLength() <= 4,
                     qPrintable(w->windowTitle()));
        for (QWidget* w : std::initializer_list<QWidget*>{window.get(), &progress, &window->siteManager(),
                                                          &window->aboutBox()})
            QVERIFY2(cutTexts(w).isEmpty(), qPrintable(w->windowTitle() + ": " + cutTexts(w).join("; ")));
        // Captions stay clear of the fields after them, and the port field holds five digits.
        const std::pair<QWidget*, QWidget*> pairs[] = {
            {window->Label9, window->txtserver},
            {window->Label10, window->txtuser},
            {window->Label11, window->txtpass},
            {window->Label12, window->txtport},
            {window->siteManager().LabelPass, window->siteManager().txtPass}};
        // right() is the last pixel column inside the caption, so a caption that ends directly
        // before its field still passes, while an overlap of one pixel does not.
        for (const auto& [caption, field] : pairs)
            QVERIFY2(caption->geometry().right() < field->x(),
                     qPrintable(caption->accessibleName() + field->accessibleName()));
        // 65535 is the highest port number there is.
        QVERIFY(window->txtport->contentsRect().width() >=
                window->txtport->fontMetrics().horizontalAdvance("65535"));
        // The counter stands left of its "/", clear of its caption.
        QVERIFY(progress.lbCount->geometry().right() <
                progress.Label2->x() +
                    progress.Label2->fontMetrics().horizontalAdvance(
                        progress.Label2->text().left(progress.Label2->text().indexOf('/'))));
        // The site manager is modal and would keep the Escape key below from reaching the About
        // box, so it is closed first.
        window->siteManager().close();
        progress.close();
        // The About box closes from the keyboard.
        QVERIFY(window->aboutBox().isVisible());
        QTest::keyClick(window->aboutBox().windowHandle(), Qt::Key_Escape);
        QVERIFY(!window->aboutBox().isVisible());
    }

    void theTrustPromptTakesAClick()
    {
        QTemporaryDir data;
        // A fresh data directory, so that no certificate accepted earlier is found there and the
        // prompt has to appear. It is unset again at the end, since the environment is shared with
        // the tests that follow.
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        FtpServer& s = *g_servers.at("tls");
        window->txtserver->setText("ftpes://localhost");
        window->txtuser->setText(QString::fromStdString(s.user()));
        window->txtpass->setText(QString::fromStdString(s.password()));
        window->txtport->setText(QString::number(s.port()));
        boxes->answerWithClick("Cancel");
        click(window->Command4);
        QVERIFY(!SessionState.connected());
        // The boxes are counted through the whole test: 0 is the first trust prompt, 1 the failure
        // after Cancel, and 2 the prompt of the second attempt, which shows that the refusal was
        // not remembered.
        QCOMPARE(boxes->texts().value(1), QString("Connection to server failed"));

        boxes->answerWithClick("Trust this certificate");
        click(window->Command4);
        QVERIFY(SessionState.connected());
        QVERIFY(boxes->texts().value(2).contains("SHA-256: "));
        qunsetenv("XDG_DATA_HOME");
    }
};

int main(int argc, char* argv[])
{
    RealInputTest test;
    return testing_support::runWindowTests(test, argc, argv, &g_servers,
                                           {{"pyftpdlib", FtpServer::Kind::Pyftpdlib},
                                            {"slow", FtpServer::Kind::Pyftpdlib},
                                            {"tls", FtpServer::Kind::Vsftpd}},
                                           [](const std::string& name, FtpServer& s) {
                                               // The set-up depends on the server's name, not its
                                               // kind, as two of them are of the same kind. The
                                               // 100,000 bytes a second are what the tests of
                                               // Cancel and of closing build their timing on.
                                               if (name == "slow")
                                                   s.setThrottle(100'000);
                                               // The folder is marked here although its files are
                                               // made later, by the test that downloads "mixed".
                                               if (name == "pyftpdlib")
                                                   s.setUnlistableFolder("mixed/shut");
                                               // Passed for every server: true for "tls" and false
                                               // for the other two.
                                               s.setTls(name == "tls");
                                           });
}

#include "realinput_test.moc"
