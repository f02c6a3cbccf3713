// The main window at any size: the arrangement rule as a table, no text cut at the designed size
// and at 1600 x 1000 with realistic values in every field and list, and the size, place, split
// and column widths remembered from one run to the next.

#include "core/preferences.h"
#include "gui/mainwindow/form1.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/mainwindow/mainlayout.h"
#include "gui/sites/frmconnect.h"
#include "gui/widgets/filelist.h"
#include "session/sessionstate.h"

#include "support/ftp_servers.h"
#include "support/scripted_dialogs.h"
#include "support/window_tests.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionFrame>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

using testing_support::FtpServer;
using testing_support::ScriptedDialogs;

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::unique_ptr<FtpServer>> g_servers;

/// The designed arrangement in pixels, as the window has it for a font whose captions fit.
MainRects designed()
{
    MainRects r;
    r.toolbar = {0, 0, 640, 42};
    r.serverLabel = {5, 51, 30, 13};
    r.server = {40, 48, 169, 19};
    r.userLabel = {216, 50, 52, 13};
    r.user = {272, 48, 73, 19};
    r.passwordLabel = {352, 50, 52, 13};
    r.password = {408, 48, 65, 19};
    r.portLabel = {480, 50, 27, 13};
    r.port = {512, 48, 25, 19};
    r.connect = {552, 48, 81, 20};
    r.drive = {0, 72, 209, 21};
    r.folders = {0, 96, 209, 102};
    r.localFiles = {0, 200, 209, 152};
    r.status = {0, 360, 209, 89};
    r.tree = {216, 72, 417, 105};
    r.remoteFiles = {216, 184, 417, 168};
    r.log = {216, 360, 417, 89};
    r.split = {209, 72, 7, 377};
    return r;
}

/// The rectangle QLineEdit draws its text in, worked out as QLineEdit::paintEvent does: the
/// style's contents rectangle, less the text margins and the 2-pixel margin on either side.
QRect textRoom(const QLineEdit* field)
{
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.state |= QStyle::State_Sunken;
    QRect r = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    r = r.marginsRemoved(field->textMargins());
    return r.adjusted(2, 0, -2, 0);
}

/// What a field shows of its text.
QString shown(const QLineEdit* field)
{
    if (field->echoMode() != QLineEdit::Password)
        return field->text();
    QStyleOptionFrame option;
    option.initFrom(field);
    const QChar mask(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, field));
    return QString(field->text().size(), mask);
}

/// Every piece of text in `window` that does not fit where it is drawn, one line each.
QStringList cutTexts(const QWidget& window)
{
    QStringList cut;
    for (const QLineEdit* field : window.findChildren<QLineEdit*>()) {
        if (!field->isVisible() || field->text().isEmpty())
            continue;
        // The text and the cursor after it.
        const int needed = field->fontMetrics().horizontalAdvance(shown(field)) + 1;
        if (needed > textRoom(field).width())
            cut << QString("field %1: \"%2\" needs %3 px, has %4")
                       .arg(field->accessibleName(), field->text())
                       .arg(needed)
                       .arg(textRoom(field).width());
    }
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        const int right = label->mapTo(label->parentWidget(), QPoint(label->width(), 0)).x();
        if (needed > label->contentsRect().width() || right > label->parentWidget()->width())
            cut << QString("label \"%1\": needs %2 px, has %3 (ends at %4 of %5)")
                       .arg(label->text())
                       .arg(needed)
                       .arg(label->contentsRect().width())
                       .arg(right)
                       .arg(label->parentWidget()->width());
    }
    // (FileListView has no meta-object of its own: the cast tells it from the folder tree.)
    for (const QTreeView* view : window.findChildren<QTreeView*>()) {
        const auto* list = dynamic_cast<const FileListView*>(view);
        if (!list || !list->isVisible())
            continue;
        int total = 0;
        // The byte-count column is kept at width 0, out of sight.
        if (list->columnWidth(FileListView::countColumn) != 0)
            cut << QString("list %1: the byte counts show").arg(list->accessibleName());
        for (int column = 0; column < FileListView::countColumn; ++column) {
            total += list->columnWidth(column);
            // The widest cell, as the list's own delegate sizes it (icon and margins included).
            const int widest = static_cast<const QAbstractItemView*>(list)->sizeHintForColumn(column);
            if (widest > list->columnWidth(column))
                cut << QString("list %1, column %2: widest cell needs %3 px, has %4")
                           .arg(list->accessibleName())
                           .arg(column)
                           .arg(widest)
                           .arg(list->columnWidth(column));
        }
        if (total < list->viewport()->width())
            cut << QString("list %1: columns fill %2 of %3 px")
                       .arg(list->accessibleName())
                       .arg(total)
                       .arg(list->viewport()->width());
    }
    return cut;
}

void putSparse(const fs::path& file, uintmax_t size, int day)
{
    std::ofstream(file) << "x";
    fs::resize_file(file, size);
    // 17 December 2026 at 21:34:09 and the days before, in UTC (the tests' zone).
    const auto when = std::chrono::sys_days(std::chrono::year(2026) / 12 / day) + std::chrono::hours(21) +
                      std::chrono::minutes(34) + std::chrono::seconds(9);
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(when));
}

/// A folder of the names, big sizes and dates of an ordinary download folder.
void fillFolder(const fs::path& folder)
{
    putSparse(folder / "debian-12.4.iso", 3'994'091'520, 17);
    putSparse(folder / "backup-2026.tgz", 99'999'999'999, 16);
    putSparse(folder / "readme.txt", 2500, 10);
    putSparse(folder / "empty", 0, 1);
    fs::create_directory(folder / "pub");
}

} // namespace

Q_DECLARE_METATYPE(MainRects)
Q_DECLARE_METATYPE(QuickBarNeeds)

class ResizeTest : public QObject
{
    Q_OBJECT

  private:
    ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;
    std::unique_ptr<frmmain>& window = fixture.window;

    /// The window as a user has it: connected, a listing on both sides, every field filled
    /// (with `host` in the quick-connect bar).
    void fillEverything(const QString& host)
    {
        FtpServer& server = *g_servers.at("pyftpdlib");
        testing_support::quickConnect(*window, server);
        QTRY_VERIFY_WITH_TIMEOUT(window->ListView2->rows().rowCount() >= 4, 10000);
        fillFolder(fixture.local);
        window->RefreshLocalList();
        QVERIFY(window->ListView1->rows().rowCount() >= 4);
        // A long host, a five-digit port and a twelve-character password, as typed.
        window->txtserver->setText(host);
        window->txtuser->setText("anonymous");
        window->txtpass->setText("c0rrect-H0rs");
        window->txtport->setText("33215");
        window->Command4->setFocus();
        // The status panel shows the long one at any size.
        window->Label6->setText("ftp.fr.debian-mirror.org");
        window->Label7->setText("65535");
        window->Label8->setText(window->txtuser->text());
    }

  private slots:
    void cleanup()
    {
        fixture.stop();
        dialogs.clear();
    }

    void arrangement_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("split");
        QTest::addColumn<MainRects>("expected");
        const MainRects base = designed();
        const int split = baseSplit(base);
        QTest::addRow("designed") << QSize(640, 456) << split << base;
        QTest::addRow("smaller-stays-designed") << QSize(300, 200) << split << base;
        QTest::addRow("designed-split-cannot-move") << QSize(640, 456) << 900 << base;

        // 960 px wider and 544 taller: the bar stretches at the server field, the columns keep
        // their shares, the trees and the bottom row take 136 px each, the lists 272.
        MainRects big = base;
        big.toolbar.setWidth(1600);
        big.server.setWidth(169 + 960);
        for (QRect* r : {&big.userLabel, &big.user, &big.passwordLabel, &big.password, &big.portLabel,
                         &big.port, &big.connect})
            r->translate(960, 0);
        const int left = (1586 * split + 500) / 1000; // of the 1593 - 7 px the columns share
        big.drive = {0, 72, left, 21};
        big.folders = {0, 96, left, 102 + 136};
        big.localFiles = {0, 200 + 136, left, 152 + 272};
        big.status = {0, 360 + 408, left, 89 + 136};
        big.tree = {left + 7, 72, 1586 - left, 105 + 136};
        big.remoteFiles = {left + 7, 184 + 136, 1586 - left, 168 + 272};
        big.log = {left + 7, 360 + 408, 1586 - left, 89 + 136};
        big.split = {left, 72, 7, 377 + 544};
        QTest::addRow("1600x1000") << QSize(1600, 1000) << split << big;

        // A split to either end stops where the other column is as narrow as designed.
        MainRects wideLocal = base;
        wideLocal.toolbar.setWidth(1000);
        wideLocal.server.setWidth(169 + 360);
        for (QRect* r : {&wideLocal.userLabel, &wideLocal.user, &wideLocal.passwordLabel, &wideLocal.password,
                         &wideLocal.portLabel, &wideLocal.port, &wideLocal.connect})
            r->translate(360, 0);
        for (QRect* r : {&wideLocal.drive, &wideLocal.folders, &wideLocal.localFiles, &wideLocal.status})
            r->setWidth(209 + 360);
        for (QRect* r : {&wideLocal.tree, &wideLocal.remoteFiles, &wideLocal.log})
            r->translate(360, 0);
        wideLocal.split.translate(360, 0);
        QTest::addRow("split-right-end") << QSize(1000, 456) << 1000 << wideLocal;
        MainRects wideRemote = wideLocal;
        for (QRect* r : {&wideRemote.drive, &wideRemote.folders, &wideRemote.localFiles, &wideRemote.status})
            r->setWidth(209);
        for (QRect* r : {&wideRemote.tree, &wideRemote.remoteFiles, &wideRemote.log}) {
            r->translate(-360, 0);
            r->setWidth(417 + 360);
        }
        wideRemote.split.translate(-360, 0);
        QTest::addRow("split-left-end") << QSize(1000, 456) << 0 << wideRemote;
    }

    void arrangement()
    {
        QFETCH(QSize, size);
        QFETCH(int, split);
        QFETCH(MainRects, expected);
        const MainRects got = layOutMain(designed(), QSize(640, 456), size, split);
        const std::pair<const char*, QRect MainRects::*> parts[] = {{"toolbar", &MainRects::toolbar},
                                                                    {"server", &MainRects::server},
                                                                    {"userLabel", &MainRects::userLabel},
                                                                    {"user", &MainRects::user},
                                                                    {"password", &MainRects::password},
                                                                    {"port", &MainRects::port},
                                                                    {"connect", &MainRects::connect},
                                                                    {"drive", &MainRects::drive},
                                                                    {"folders", &MainRects::folders},
                                                                    {"localFiles", &MainRects::localFiles},
                                                                    {"status", &MainRects::status},
                                                                    {"tree", &MainRects::tree},
                                                                    {"remoteFiles", &MainRects::remoteFiles},
                                                                    {"log", &MainRects::log},
                                                                    {"split", &MainRects::split}};
        for (const auto& [name, part] : parts)
            QVERIFY2(got.*part == expected.*part, name);
        QVERIFY(got == expected);
        // The split that a drag to the local column's width gives lays the window out the same.
        QVERIFY(layOutMain(designed(), QSize(640, 456), size,
                           splitAt(designed(), QSize(640, 456), size, got.drive.width())) == got);
    }

    void quickBarMakesRoom_data()
    {
        QTest::addColumn<QuickBarNeeds>("needs");
        QTest::addColumn<MainRects>("expected");
        const MainRects base = designed();
        QTest::addRow("everything-fits") << QuickBarNeeds{30, 52, 52, 27, 50, 60, 20, 60} << base;
        // The port field widens leftwards; its caption, the password pair and the user pair keep
        // their designed gaps and move with it, and the server field gives up the room.
        MainRects port = base;
        port.port = {512 - 20, 48, 45, 19};
        for (QRect* r : {&port.portLabel, &port.password, &port.passwordLabel, &port.user, &port.userLabel})
            r->translate(-20, 0);
        port.server.setWidth(169 - 20);
        QTest::addRow("wider-port") << QuickBarNeeds{0, 0, 0, 0, 0, 0, 45, 0} << port;
        // A caption wider than its slot pushes the items on its left, not its field.
        MainRects caption = base;
        caption.portLabel = {512 - 4 - 37, 50, 37, 13};
        for (QRect* r : {&caption.password, &caption.passwordLabel, &caption.user, &caption.userLabel})
            r->translate(-9, 0);
        caption.server.setWidth(169 - 9);
        QTest::addRow("wider-caption") << QuickBarNeeds{0, 0, 0, 37, 0, 0, 0, 0} << caption;
        // A wider button keeps its right edge.
        MainRects button = base;
        button.connect = {552 - 19, 48, 100, 20};
        for (QRect* r : {&button.port, &button.portLabel, &button.password, &button.passwordLabel,
                         &button.user, &button.userLabel})
            r->translate(-19, 0);
        button.server.setWidth(169 - 19);
        QTest::addRow("wider-button") << QuickBarNeeds{0, 0, 0, 0, 0, 0, 0, 100} << button;
    }

    void quickBarMakesRoom()
    {
        QFETCH(QuickBarNeeds, needs);
        QFETCH(MainRects, expected);
        const MainRects got = fitQuickBar(designed(), needs);
        for (auto [name, part] : {std::pair{"serverLabel", &MainRects::serverLabel},
                                  {"server", &MainRects::server},
                                  {"userLabel", &MainRects::userLabel},
                                  {"user", &MainRects::user},
                                  {"passwordLabel", &MainRects::passwordLabel},
                                  {"password", &MainRects::password},
                                  {"portLabel", &MainRects::portLabel},
                                  {"port", &MainRects::port},
                                  {"connect", &MainRects::connect}})
            QVERIFY2(got.*part == expected.*part, qPrintable(QString("%1: %2,%3 %4x%5")
                                                                 .arg(name)
                                                                 .arg((got.*part).x())
                                                                 .arg((got.*part).y())
                                                                 .arg((got.*part).width())
                                                                 .arg((got.*part).height())));
        QVERIFY(got == expected);
    }

    void reachablePlaces_data()
    {
        QTest::addColumn<QRect>("place");
        QTest::addColumn<bool>("reachable");
        QTest::addRow("on-the-first") << QRect(100, 100, 640, 480) << true;
        QTest::addRow("on-the-second") << QRect(2000, 100, 640, 480) << true;
        QTest::addRow("between-them") << QRect(1600, 100, 640, 480) << true;
        QTest::addRow("right-of-both") << QRect(3000, 100, 640, 480) << false;
        QTest::addRow("above") << QRect(100, -600, 640, 480) << false;
        QTest::addRow("title-just-off-the-top") << QRect(100, -20, 640, 480) << false;
        QTest::addRow("a-corner-showing") << QRect(1890, 1050, 640, 480) << false;
        QTest::addRow("in-the-gap-below-the-smaller") << QRect(2000, 1300, 640, 480) << false;
    }

    void reachablePlaces()
    {
        QFETCH(QRect, place);
        QFETCH(bool, reachable);
        const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1024, 768)};
        QCOMPARE(::reachable(place, screens), reachable);
    }

    void noTextCut_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("host");
        // The server field stretches with the window; at the smallest size it holds an ordinary
        // host name.
        QTest::addRow("designed") << QSize() << "ftp.debian.org";
        QTest::addRow("1600x1000") << QSize(1600, 1000) << "ftp.fr.debian-mirror.org";
    }

    void noTextCut()
    {
        QFETCH(QSize, size);
        QFETCH(QString, host);
        QVERIFY(fixture.start(dialogs));
        const QSize designedSize = window->size();
        if (size.isValid())
            window->resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), size.isValid() ? size : designedSize, 2000);
        fillEverything(host);
        QApplication::processEvents();
        const QStringList cut = cutTexts(*window);
        if (qEnvironmentVariableIsSet("QUILLON_SCREENSHOT"))
            window->grab().save(qEnvironmentVariable("QUILLON_SCREENSHOT") + QTest::currentDataTag() +
                                ".png");
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }

    void otherWindowsNoTextCut()
    {
        QVERIFY(fixture.start(dialogs));
        FrmConnect& sites = window->siteManager();
        sites.txtSiteName->setText("Debian mirror");
        sites.txtServer->setText("ftp.fr.debian-mirror.org");
        sites.txtUser->setText("anonymous");
        sites.txtPass->setText("c0rrect-H0rs");
        sites.txtPort->setText("33215");
        sites.show();
        Form1& about = window->aboutBox();
        about.show();
        QApplication::processEvents();
        QStringList cut = cutTexts(sites);
        cut << cutTexts(about);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }

    void growsAndShrinksBack()
    {
        QVERIFY(fixture.start(dialogs));
        const QSize designed = window->centralWidget()->size();
        QCOMPARE(designed, QSize(640, 456));
        const QRect connect = window->Command4->geometry();
        const QRect remote = window->ListView2->geometry();
        const QRect local = window->ListView1->geometry();
        const QRect log = window->txtInfo->geometry();
        // The log, read at its newest line, stays there through the resizes.
        for (int i = 0; i < 100; ++i)
            window->txtInfo->appendPlainText(QString("line %1").arg(i));
        QScrollBar* logBar = window->txtInfo->verticalScrollBar();
        logBar->setValue(logBar->maximum());
        window->resize(window->size() + QSize(960, 544));
        QTRY_COMPARE_WITH_TIMEOUT(window->centralWidget()->size(), QSize(1600, 1000), 2000);
        // The button keeps its distance to the right edge; the lists take the room.
        QCOMPARE(window->Command4->geometry(), connect.translated(960, 0));
        QVERIFY(window->ListView2->width() > remote.width() + 500);
        QVERIFY(window->ListView2->height() == remote.height() + 272);
        QVERIFY(window->ListView1->width() > local.width() + 300);
        QCOMPARE(window->txtInfo->geometry().bottom(), log.bottom() + 544);
        // Smaller than designed it does not get.
        QCOMPARE(logBar->value(), logBar->maximum());
        window->resize(200, 100);
        QTRY_COMPARE_WITH_TIMEOUT(window->centralWidget()->size(), designed, 2000);
        QCOMPARE(window->Command4->geometry(), connect);
        QCOMPARE(window->ListView2->geometry(), remote);
        QVERIFY(logBar->maximum() > 0);
        QCOMPARE(logBar->value(), logBar->maximum());
    }

    void remembered_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::addRow("normal") << false;
        QTest::addRow("maximized") << true;
    }

    void remembered()
    {
        QFETCH(bool, maximized);
        QVERIFY(fixture.start(dialogs, {.freshConfig = true}));
        const std::string file = (fixture.config / "quillon" / "quillon.ini").string();
        fixture.preferences.file = file;
        fixture.restart(dialogs); // now with a settings file
        window->show();
        const QSize designed = window->size();
        window->setGeometry(QRect(30, 40, 760, 540));
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), QRect(30, 40, 760, 540), 2000);
        // The split dragged 60 px to the right, a column widened by hand.
        QWidget* handle = window->centralWidget();
        for (QWidget* w : window->centralWidget()->findChildren<QWidget*>())
            if (w->accessibleName() == "Split")
                handle = w;
        QCOMPARE(handle->accessibleName(), QString("Split"));
        const int localWidth = window->ListView1->width();
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 50));
        QTest::mouseMove(handle, QPoint(63, 50));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(63, 50));
        QVERIFY2(std::abs(window->ListView1->width() - (localWidth + 60)) <= 1,
                 qPrintable(QString::number(window->ListView1->width())));
        window->ListView2->setColumnWidth(0, 190);
        const int splitWidth = window->ListView1->width();
        if (maximized) {
            window->showMaximized();
            QTRY_VERIFY_WITH_TIMEOUT(window->isMaximized(), 2000);
        }
        QVERIFY(window->close());

        fixture.restart(dialogs);
        window->show();
        QCOMPARE(window->isMaximized(), maximized);
        if (maximized) {
            window->showNormal();
            QTRY_VERIFY_WITH_TIMEOUT(!window->isMaximized(), 2000);
        }
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), QRect(30, 40, 760, 540), 2000);
        QVERIFY2(std::abs(window->ListView1->width() - splitWidth) <= 1,
                 qPrintable(QString::number(window->ListView1->width())));
        QCOMPARE(window->ListView2->columnWidth(0), 190);
        QVERIFY(designed != window->size());

        // A place on no screen is not used (the window is centred); a bad size keeps the default.
        std::ofstream(file) << "[Window]\nX=-5000\nY=40\nWidth=80x\nHeight=540\nSplit=-3\n";
        fixture.restart(dialogs);
        window->show();
        QCOMPARE(window->size(), designed);
        QVERIFY(window->geometry().x() > -1000);
        QCOMPARE(window->ListView1->width(), 209);
    }
};

int main(int argc, char* argv[])
{
    ResizeTest test;
    return testing_support::runWindowTests(test, argc, argv, &g_servers,
                                           {{"pyftpdlib", FtpServer::Kind::Pyftpdlib}},
                                           [](const std::string&, FtpServer& s) { fillFolder(s.root()); });
}

#include "resize_test.moc"
