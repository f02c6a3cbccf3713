// Every window under a dark desktop palette (Fusion with qt6ct's "darker" colours): each text
// that is drawn must stand out from what it is drawn on, measured on the rendered pixels.

#include "core/contrast.h"
#include "gui/mainwindow/form1.h"
#include "gui/mainwindow/frmmain.h"
#include "gui/sites/frmconnect.h"
#include "gui/transfer/frmprog.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/logpane.h"

#include "support/rendered_contrast.h"
#include "support/scripted_dialogs.h"
#include "support/window_tests.h"

#include <QApplication>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QTest>
#include <QTreeView>

#include <functional>

using testing_support::DrawnText;

namespace {

/// qt6ct's "darker" colour scheme: light texts on dark windows, fields and buttons.
QPalette darkerPalette()
{
    QPalette p;
    // The values carry no alpha; QColor built from a QRgb ignores it and makes each colour opaque.
    const std::pair<QPalette::ColorRole, QRgb> active[] = {
        {QPalette::WindowText, 0xffffff},    {QPalette::Button, 0x424245},
        {QPalette::Light, 0x979797},         {QPalette::Midlight, 0x5e5c5b},
        {QPalette::Dark, 0x302f2e},          {QPalette::Mid, 0x4a4947},
        {QPalette::Text, 0xffffff},          {QPalette::BrightText, 0xffffff},
        {QPalette::ButtonText, 0xffffff},    {QPalette::Base, 0x3d3d3d},
        {QPalette::Window, 0x222020},        {QPalette::Shadow, 0xe7e4e0},
        {QPalette::Highlight, 0x12608a},     {QPalette::HighlightedText, 0xf9f9f9},
        {QPalette::Link, 0x0986d3},          {QPalette::LinkVisited, 0xa70b06},
        {QPalette::AlternateBase, 0x5c5b5a}, {QPalette::ToolTipBase, 0x3f3f36},
        {QPalette::ToolTipText, 0xffffff},   {QPalette::PlaceholderText, 0x828282},
    };
    // Without a group, setColor sets the role for active, inactive and disabled widgets alike.
    for (const auto& [role, colour] : active)
        p.setColor(role, QColor(colour));
    // Has to follow the loop above, which would overwrite it. Text, for example, is first white in
    // all three groups and then grey 0x808080 for disabled widgets only.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, QColor(0x808080));
    return p;
}

} // namespace

// The palette is set once for the whole run, while each test and each data row gets its own main
// window. The contents are put in by hand, so no server is needed.
class DarkPaletteTest : public QObject
{
    Q_OBJECT

  private:
    testing_support::ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;

    /// The main window as a session leaves it: files on both sides, a folder tree, the status
    /// panel and the log filled in.
    void fillMainWindow()
    {
        // An empty window would show few texts to measure, so each pane gets some.
        frmmain& w = *fixture.window;
        for (const char* name : {"readme.txt", "photo.jpg"})
            testing_support::writeFile(fixture.local / name, std::string(2500, 'x'));
        // The files must be on disk before this refresh, which lists them in the local pane.
        w.zLokRef->trigger();
        // These rows go straight into the remote list without a connection. The second has no
        // size, as for a folder.
        testing_support::addRow(w.ListView2, "index.html", 2048);
        testing_support::addRow(w.ListView2, "pub", std::nullopt);
        w.addNode(nullptr, "/", "/");
        w.TView1->expandAll();
        w.Label6->setText("127.0.0.1");
        w.Label7->setText("21");
        w.Label8->setText("anonymous");
        w.logPane().timed(" > Connected.");
        w.logPane().plain("230 Login successful.");
        // Has to come before the measuring, so that the lines added above are in the pane when it
        // is drawn.
        w.logPane().flush();
    }

    /// Shows `window` and measures its texts; fails with each one that does not read.
    void checkTexts(QWidget* window, const char* name)
    {
        window->show();
        // The pixels count only once the window is really on the screen. In this helper a failed
        // check returns to the caller, which has nothing left to do for that window.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const std::vector<DrawnText> texts = testing_support::measureDrawnTexts(window);
        // Guards against an empty pass: if the measuring found next to nothing, there would be no
        // bad text to report either.
        QVERIFY2(texts.size() > 3, name);
        QStringList bad;
        const DrawnText* lowest = nullptr;
        for (const DrawnText& t : texts) {
            // Only texts that were found have a meaningful ratio, so the others are kept out of
            // the lowest value.
            if (t.found && (!lowest || t.ratio < lowest->ratio))
                lowest = &t;
            // A text whose colour was not found in the pixels counts as unreadable too; the note
            // at the end of its line tells the two cases apart.
            if (!t.found || t.ratio < readableContrast)
                bad << QString("%1 at %2,%3 %4x%5: %6 on %7, ratio %8%9")
                           .arg(t.what)
                           .arg(t.rect.x())
                           .arg(t.rect.y())
                           .arg(t.rect.width())
                           .arg(t.rect.height())
                           .arg(t.text.name(), t.background.name())
                           .arg(t.ratio, 0, 'f', 2)
                           .arg(t.found ? "" : " (no text drawn in a text colour)");
        }
        // Printed on success as well, which shows how close a window is to the limit. lowest stays
        // null when no text was found, hence the fallbacks.
        qInfo("%s: %zu texts, lowest ratio %.2f (%s)", name, texts.size(), lowest ? lowest->ratio : 0.0,
              lowest ? qPrintable(lowest->what) : "-");
        // Listed before the check, because QVERIFY2 returns at once and its message gives only the
        // number.
        for (const QString& line : bad)
            qInfo("unreadable: %s", qPrintable(line));
        QVERIFY2(bad.isEmpty(),
                 qPrintable(QString("%1 unreadable texts in the %2").arg(bad.size()).arg(name)));
    }

  private slots:
    // Runs once, before the first init() builds a window, so each window is created with this
    // style and palette.
    void initTestCase()
    {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(darkerPalette());
    }

    // Runs for each data row too, so no window is measured with what an earlier row left in it.
    void init() { QVERIFY(fixture.start(dialogs)); }
    void cleanup() { fixture.stop(); }

    // The numbers select the case in everyTextReads; a new row needs a case there, or it ends in
    // QFAIL.
    void everyTextReads_data()
    {
        QTest::addColumn<int>("window");
        QTest::newRow("main-window") << 0;
        QTest::newRow("progress-window") << 1;
        QTest::newRow("site-manager") << 2;
        QTest::newRow("about-box") << 3;
    }

    void everyTextReads()
    {
        QFETCH(int, window);
        frmmain& main = *fixture.window;
        fillMainWindow();
        switch (window) {
        case 0:
            checkTexts(&main, "main window");
            break;
        // The braces are needed: without them the later labels would jump past the initialisation
        // of the reference, which does not compile.
        case 1: {
            frmProg& progress = main.progressWindow();
            // Sample values in place of a running transfer, so that the value labels have text to
            // measure.
            progress.lbCelkem->setText("  2.44 Kb");
            progress.lbFar->setText("  1. Kb");
            progress.lbLeft->setText("  1.44 Kb");
            progress.lbLeft->show();
            progress.lbTime->setText(" 1 s");
            progress.lbTimeLeft->setText(" 1 s");
            progress.lbSpeed->setText("1.02 Kbps");
            progress.Label1->setText("Downloading File: index.html / 2048 bytes.");
            progress.lbCount->setText("1");
            checkTexts(&progress, "progress window");
            break;
        }
        case 2:
            checkTexts(&main.siteManager(), "site manager");
            break;
        case 3:
            checkTexts(&main.aboutBox(), "about box");
            break;
        default:
            QFAIL("no such window");
        }
    }

    /// The remote folders and the remote files are one pane: drawn on the same background.
    void remotePaneIsOneColour()
    {
        frmmain& w = *fixture.window;
        fillMainWindow();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The background covers more of the area than the texts do, so the most common colour
        // stands for it. Measuring the viewport keeps headers and frames out.
        const QColor tree =
            testing_support::mostCommonColour(w.TView1->viewport(), w.TView1->viewport()->rect());
        const QColor list =
            testing_support::mostCommonColour(w.ListView2->viewport(), w.ListView2->viewport()->rect());
        // Compares the names, such as "#3d3d3d", so that a failure prints both colours in readable
        // form.
        QCOMPARE(tree.name(), list.name());
    }
};

int main(int argc, char* argv[])
{
    DarkPaletteTest test;
    return testing_support::runWindowTests(test, argc, argv);
}

#include "darkpalette_test.moc"
