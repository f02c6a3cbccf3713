// The keys of the main window and the password prompt of a start-up address, pressed as a
// person presses them: key events sent through QApplication to the real window and the real
// boxes, shortcuts and menus' access keys included.

#include "gui/mainwindow/frmmain.h"
#include "gui/mainwindow/starturl.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/labeledit.h"
#include "gui/widgets/qtdialogs.h"
#include "session/sessionstate.h"

#include "support/ftp_servers.h"
#include "support/modal_answerer.h"
#include "support/window_tests.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>
#include <QWindow>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

using testing_support::FtpServer;
using testing_support::ModalAnswerer;
using testing_support::readFile;
using testing_support::rowNames;
using testing_support::selectRows;
using testing_support::writeFile;
using Way = ModalAnswerer::Answer::Way;
namespace fs = std::filesystem;

namespace {

// Main hands this map's address to runWindowTests along with the server list. The tests look
// servers up with at(), which throws for an absent key, so a name used in a test has to stand in
// that list too.
std::map<std::string, std::unique_ptr<FtpServer>> g_servers;

/// Types `text` into whatever has the focus in `window`, one key at a time.
void type(QWindow* window, const QString& text)
{
    // toLatin1() turns a character outside Latin-1 into a zero byte, so the names and texts typed
    // in these tests have to stay within that set.
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

} // namespace

// Each test gets a fresh window and a fresh box answerer from init(). It prepares files on the
// local or server side, puts the focus somewhere with focusOn(), sends keys with press() or
// type(), and then compares the lists, the files and the boxes that came up. The servers are
// shared between tests, which is why the file names differ from test to test.
class KeyboardTest : public QObject
{
    Q_OBJECT

  private:
    QtDialogs dialogs;
    // The two references below are bound to members of this fixture, so it has to be declared
    // before them. As `window` refers to the unique_ptr itself, it follows whichever window the
    // fixture holds at the time.
    testing_support::WindowFixture fixture;
    std::unique_ptr<frmmain>& window = fixture.window;
    fs::path& local = fixture.local;
    std::unique_ptr<ModalAnswerer> boxes;

    /// The widget of the window with this accessible name.
    QWidget* named(const QString& name) const
    {
        // The main window's own controls; the site manager, also its child, has a "Server" too.
        for (QWidget* w : window->centralWidget()->findChildren<QWidget*>())
            if (w->accessibleName() == name)
                return w;
        // Null means that no control bears the name; the caller checks for it before using the
        // widget.
        return nullptr;
    }

    void focusOn(QWidget* widget)
    {
        // Activation goes through the window system and may take a few turns of the event loop.
        // Without the wait, setFocus() could run in an inactive window, and focusWidget() would
        // not yet report the widget.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        widget->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), widget);
    }

    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // An open menu is a window of its own, so a key meant for it is sent to the popup's
        // handle. With no popup open the key goes to the main window, which passes it to the
        // widget with the focus.
        QWindow* target = window->windowHandle();
        if (QWidget* popup = QApplication::activePopupWidget())
            target = popup->windowHandle();
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

  private slots:
    // Qt Test runs this before each test function and each of its data rows, so the count in
    // boxes->boxes covers one row's boxes and no earlier ones.
    void init()
    {
        QVERIFY(fixture.start(dialogs));
        boxes = std::make_unique<ModalAnswerer>();
    }

    // The stuck list belongs to the answerer, so it is read before reset() destroys it.
    void cleanup()
    {
        QVERIFY2(boxes->stuck.isEmpty(), qPrintable(boxes->stuck.join(", ")));
        boxes.reset();
        fixture.stop();
    }

    // The two flags are the expected outcome: whether the new file shows up in the local and in
    // the remote list. The last two rows expect neither, as the focus is then on no side.
    void f5RefreshesTheSideWithTheFocus_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("remote");
        QTest::addRow("drive") << "Drive" << true << false;
        QTest::addRow("local-folders") << "Local folders" << true << false;
        QTest::addRow("local-files") << "Local files" << true << false;
        QTest::addRow("remote-folders") << "Remote folders" << false << true;
        QTest::addRow("remote-files") << "Remote files" << false << true;
        QTest::addRow("quick-connect-field") << "Server" << false << false;
        QTest::addRow("log") << "Log" << false << false;
    }

    void f5RefreshesTheSideWithTheFocus()
    {
        QFETCH(QString, focus);
        QFETCH(bool, local);
        QFETCH(bool, remote);
        FtpServer& s = *g_servers.at("pyftpdlib");
        testing_support::quickConnect(*window, s);
        QVERIFY(SessionState.connected());
        // The row's tag goes into the name, for instance "f5-drive", because the server outlives
        // the row: a file left by an earlier row cannot pass for this one's.
        const QString name = "f5-" + QString(QTest::currentDataTag());
        // Both files are made after the connection, so a list can show its file just by being read
        // again. `this->` is needed because the fetched flag `local` hides the member.
        writeFile(this->local / name.toStdString(), "l");
        s.putFile(name.toStdString(), "r");
        QWidget* widget = named(focus);
        QVERIFY2(widget, qPrintable(focus));
        focusOn(widget);

        press(Qt::Key_F5);

        QCOMPARE(rowNames(window->ListView1).contains(name), local);
        QCOMPARE(rowNames(window->ListView2).contains(name), remote);
        QCOMPARE(boxes->boxes.size(), 0);
    }

    void f2RenamesInEitherList_data()
    {
        QTest::addColumn<bool>("remote");
        QTest::addRow("local") << false;
        QTest::addRow("remote") << true;
    }

    void f2RenamesInEitherList()
    {
        QFETCH(bool, remote);
        FtpServer& s = *g_servers.at("pyftpdlib");
        const std::string before = remote ? "f2-remote-old.txt" : "f2-local-old.txt";
        const std::string after = remote ? "f2-remote-new.txt" : "f2-local-new.txt";
        // Either way the file has to exist before its list is read: on the server before the
        // connection, on the local side before the refresh is triggered.
        if (remote) {
            s.putFile(before, "content");
            testing_support::quickConnect(*window, s);
            QVERIFY(SessionState.connected());
        } else {
            writeFile(local / before, "content");
            window->zLokRef->trigger();
        }
        FileListView* list = remote ? window->ListView2 : window->ListView1;
        selectRows(list, {QString::fromStdString(before)});
        focusOn(list);

        press(Qt::Key_F2);
        // The rename editor belongs to the delegate of the name column. Checking that it is open
        // keeps the typed name from going to the list itself, where letters would move the
        // selection.
        auto* edit = dynamic_cast<LabelEdit*>(list->itemDelegateForColumn(0));
        QVERIFY(edit && edit->editing());
        // The editor opens with the old name selected: typing replaces it.
        type(window->windowHandle(), QString::fromStdString(after));
        press(Qt::Key_Return);

        QTRY_VERIFY_WITH_TIMEOUT(rowNames(list).contains(QString::fromStdString(after)), 5000);
        QVERIFY(!rowNames(list).contains(QString::fromStdString(before)));
        // Comparing the content under the new name shows that the file itself was renamed, not
        // that an empty one was created or just the row's text changed.
        if (remote) {
            QCOMPARE(s.readFile(after), std::string("content"));
        } else {
            QCOMPARE(readFile(local / after), std::string("content"));
            QVERIFY(!fs::exists(local / before));
        }
        QCOMPARE(boxes->boxes.size(), 0);
    }

    /// F2 onto a name the folder has: the refusal is a real box, answered with a click, and
    /// both files keep what they hold.
    void f2OntoATakenNameIsRefused_data() { f2RenamesInEitherList_data(); }

    void f2OntoATakenNameIsRefused()
    {
        QFETCH(bool, remote);
        FtpServer& s = *g_servers.at("pyftpdlib");
        const std::string mine = remote ? "taken-remote-mine.txt" : "taken-local-mine.txt";
        const std::string theirs = remote ? "taken-remote-theirs.txt" : "taken-local-theirs.txt";
        if (remote) {
            s.putFile(mine, "mine");
            s.putFile(theirs, "theirs");
            testing_support::quickConnect(*window, s);
            QVERIFY(SessionState.connected());
        } else {
            writeFile(local / mine, "mine");
            writeFile(local / theirs, "theirs");
            window->zLokRef->trigger();
        }
        FileListView* list = remote ? window->ListView2 : window->ListView1;
        selectRows(list, {QString::fromStdString(mine)});
        focusOn(list);

        // The answer is queued before the keys are sent, because the box may open while Return is
        // still being handled, when the test has no chance to act.
        boxes->answerWithClick("OK");
        press(Qt::Key_F2);
        type(window->windowHandle(), QString::fromStdString(theirs));
        press(Qt::Key_Return);

        // Comparing the whole list also proves that the refusal came once and that no other box
        // followed it.
        QTRY_COMPARE_WITH_TIMEOUT(
            boxes->texts(), QStringList({"More than one file with the same name in one folder? no way!"}),
            5000);
        const auto read = [&](const std::string& name) {
            return remote ? s.readFile(name) : readFile(local / name);
        };
        QCOMPARE(read(mine), std::string("mine"));
        QCOMPARE(read(theirs), std::string("theirs"));
    }

    // The key asks first; "Yes" is queued for that question. The box and the missing file are
    // checked without waiting, so both have to be finished by the time press() returns.
    void deleteStillDeletesALocalFile()
    {
        writeFile(local / "doomed.txt", "x");
        window->zLokRef->trigger();
        selectRows(window->ListView1, {"doomed.txt"});
        focusOn(window->ListView1);
        boxes->answerWithClick("Yes");
        press(Qt::Key_Delete);
        QCOMPARE(boxes->texts(),
                 QStringList(
                     {"Are you sure to delete these files?\nif you are, don't look for them in recycle!"}));
        QVERIFY(!fs::exists(local / "doomed.txt"));
    }

    void ctrlQQuits()
    {
        focusOn(window->ListView1);
        press(Qt::Key_Q, Qt::ControlModifier);
        // The window may close in a later turn of the event loop, so its disappearance is waited
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 5000);
    }

    void everyMenuHasItsAccessKey()
    {
        // Each menu and item (separators aside) has an access key. Two items of a menu may share
        // one ("&Refresh" and "&Remove Folder"): the key then moves between them and Return picks.
        QStringList missing;
        // A std::function, because the lambda calls itself for submenus and needs a name it can
        // capture.
        std::function<void(const QList<QAction*>&, const QString&)> walk = [&](const QList<QAction*>& actions,
                                                                               const QString& where) {
            for (QAction* action : actions) {
                if (action->isSeparator())
                    continue;
                const QString text = action->text();
                const auto amp = text.indexOf('&');
                // Three cases count as missing: no "&", an "&" at the very end, and one before a
                // space. "&Refresh" has it at 0 followed by "R" and passes; "Save" gives -1 and is
                // reported, and so is "A & B", where a space follows.
                if (amp < 0 || amp + 1 >= text.size() || text[amp + 1].isSpace())
                    missing << where + text;
                // The path grows with each level, so that a reported item can be found by the
                // menus that lead to it.
                if (action->menu())
                    walk(action->menu()->actions(), where + text + " > ");
            }
        };
        walk(window->menuBar()->actions(), "");
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    void theMenusOpenFromTheKeyboard()
    {
        // Alt+O, C, Return: "Option", "Client", and its first item, "Refresh", lists the local
        // folder again. (R would move on: "Remove Folder" shares the key.)
        writeFile(local / "by-keys.txt", "k");
        focusOn(window->ListView1);
        press(Qt::Key_O, Qt::AltModifier);
        // Each key waits for the menu opened by the one before, since press() chooses its target
        // window at the moment it is called.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget(), 5000);
        press(Qt::Key_C);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), static_cast<QWidget*>(window->zLocal),
                                  5000);
        // Return runs the highlighted item, so the highlight is checked first; otherwise a changed
        // menu order would run some other action.
        QCOMPARE(window->zLocal->activeAction(), window->zLokRef);
        press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(rowNames(window->ListView1).contains("by-keys.txt"), 5000);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
    }

    void thePasswordPromptTakesTypedKeys()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        // The address below names the user, host and port but no password, so StartFromUrl has to
        // ask. The answer is queued first because the prompt is dealt with before that call
        // returns.
        boxes->answer({Way::TypeReturn, {}, QString::fromStdString(s.password())});
        StartFromUrl(*window, "ftp://" + s.user() + "@" + s.host() + ":" + std::to_string(s.port()) + "/");
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].title, QString("Quillon"));
        QCOMPARE(boxes->boxes[0].text,
                 QString::fromStdString("Password for " + s.user() + " at " + s.host() + ":"));
        QVERIFY(boxes->boxes[0].hidesTyping);
        QVERIFY(SessionState.connected());
        // The typed password also lands in the quick connect field, as if it had been entered
        // there.
        QCOMPARE(window->txtpass->text(), QString::fromStdString(s.password()));
    }

    void thePasswordPromptCancelledWithEscape()
    {
        FtpServer& s = *g_servers.at("pyftpdlib");
        // Escape has to leave nothing behind: no session handle, no server name in the field, no
        // line in the log and no modal box still open.
        boxes->answer({Way::Escape, {}, {}});
        StartFromUrl(*window, "ftp://" + s.user() + "@" + s.host() + ":" + std::to_string(s.port()) + "/");
        QCOMPARE(boxes->boxes.size(), 1);
        QVERIFY(!SessionState.connected());
        QCOMPARE(SessionState.hOpen, HINTERNET(0));
        QVERIFY(window->txtserver->text().isEmpty());
        QVERIFY(window->txtInfo->toPlainText().isEmpty());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
};

// The key given here is the one the tests pass to g_servers.at().
int main(int argc, char* argv[])
{
    KeyboardTest test;
    return testing_support::runWindowTests(test, argc, argv, &g_servers,
                                           {{"pyftpdlib", FtpServer::Kind::Pyftpdlib}});
}

#include "keyboard_test.moc"
