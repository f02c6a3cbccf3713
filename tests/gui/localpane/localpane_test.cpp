// The local pane in-process on the offscreen platform, over a temporary folder tree.

#include "gui/mainwindow/frmmain.h"
#include "gui/widgets/columnsort.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/labeledit.h"
#include "gui/widgets/listrows.h"
#include "session/sessionstate.h"

#include "support/scripted_dialogs.h"
#include "support/window_tests.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QStandardPaths>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

using testing_support::ScriptedDialogs;
using Answer = Dialogs::Answer;
using Icon = Dialogs::Icon;
namespace fs = std::filesystem;

namespace {

// Drives the window's local file list and folder list through menu actions, keys and mouse clicks,
// then compares the rows shown, the message boxes raised and what is left on disk. Before each
// test init clears the scripted dialogs and starts a window that has not opened dir, so a test
// first builds its files there and then calls open. Answers and typed inputs must be queued in
// dialogs before the action that asks for them, because the boxes come up while that action runs;
// their texts are read from dialogs.boxes afterwards.
void writeFile(const fs::path& p, std::size_t size)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so its full size is on disk before the list reads it. A size of 0 still creates the
    // file, and an existing file is replaced.
    std::ofstream(p, std::ios::binary) << std::string(size, 'x');
}

// Gives the name column from top to bottom in the order shown, so comparing against it checks the
// sort order as well as the contents.
QStringList names(const FileListView* list)
{
    QStringList out;
    for (int i = 0; i < list->rows().rowCount(); ++i)
        out << list->rows().text(i, 0);
    return out;
}

testing_support::ListRow row(FileListView* list, const QString& name)
{
    return testing_support::findRow(list, name);
}

// Clears first, so that exactly the wanted rows end up selected. Tests that depend on a certain
// current row also call setCurrentIndex.
void select(FileListView* list, const QStringList& wanted)
{
    list->clearSelection();
    for (const QString& name : wanted)
        row(list, name).setSelected(true);
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. It calls init and
// cleanup around each of them, and around each data row that renameInPlace_data adds.
class LocalPaneTest : public QObject
{
    Q_OBJECT

  private:
    ScriptedDialogs dialogs;
    testing_support::WindowFixture fixture;
    // These are references into the fixture, so they follow whatever window and folder it holds
    // after each start.
    std::unique_ptr<frmmain>& window = fixture.window;
    fs::path& dir = fixture.local;

    // QVERIFY returns from this helper, not from the test that called it: a folder that does not
    // open is recorded as a failure, yet the calling test runs on.
    void open(const fs::path& folder) { QVERIFY(window->setDir1Path(folder.string())); }

  private slots:
    void init()
    {
        dialogs.clear();
        // The window is left in the folder it starts with, which startsInTheProgramFolder checks.
        // If the start fails, Qt Test does not run the test itself.
        QVERIFY(fixture.start(dialogs, {.openLocal = false}));
    }

    void cleanup() { fixture.stop(); }

    void startsInTheProgramFolder()
    {
        // Dir1Path carries no trailing slash, while SessionState.LocalPath for the same folder
        // ends in one.
        QCOMPARE(QString::fromStdString(window->Dir1Path()), QCoreApplication::applicationDirPath());
        QCOMPARE(QString::fromStdString(SessionState.LocalPath),
                 QCoreApplication::applicationDirPath() + "/");
        QCOMPARE(window->Drive1->itemText(0), QString("/"));
    }

    void listsVisibleFilesWithTheirCells()
    {
        writeFile(dir / "a.txt", 2500);
        writeFile(dir / "zero", 0);
        // The dot file, the folder and the link without a target must all be missing from the file
        // list below, while the link to a real file is listed like a file.
        writeFile(dir / ".hidden", 5);
        fs::create_directory(dir / "sub");
        writeFile(dir / "sub" / "inner.txt", 1);
        fs::create_symlink(dir / "a.txt", dir / "link.txt");
        fs::create_symlink(dir / "missing", dir / "dangling");
        fs::last_write_time(dir / "zero", fs::file_time_type::clock::now());
        // The list is read when the folder is opened, so this comes after all the files are in
        // place.
        open(dir);

        QCOMPARE(QString::fromStdString(SessionState.LocalPath), QString::fromStdString(dir.string() + "/"));
        QCOMPARE(testing_support::rowNames(window->ListView1), QStringList({"a.txt", "link.txt", "zero"}));
        const testing_support::ListRow a = row(window->ListView1, "a.txt");
        // The size is shown in units of 1000 bytes: 2500 / 1000 gives 2.5. Column 3 keeps the
        // exact byte count behind a leading space.
        QCOMPARE(a.text(1), QString("  2.5 Kb"));
        QCOMPARE(a.text(3), QString(" 2500"));
        QCOMPARE(a.data(IconRole).toInt(), 10);
        const testing_support::ListRow zero = row(window->ListView1, "zero");
        // With 0 bytes there is no digit on either side of the point, so just the point is left.
        QCOMPARE(zero.text(1), QString("  . Kb"));
        QCOMPARE(zero.text(3), QString(" 0"));
        // The time depends on the run, so the check covers its shape alone: two digits in each
        // field, the year included.
        QVERIFY2(QRegularExpression(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d$)").match(zero.text(2)).hasMatch(),
                 qPrintable(zero.text(2)));
        QVERIFY(!window->ListView1->selectionModel()->hasSelection());

        // The folder list: ancestors down to the open folder, then its subfolders.
        QListWidget* folders = window->Dir1;
        // The full path is kept as bytes under UserRole, apart from the item's text, which holds
        // the padded folder name.
        QCOMPARE(folders->item(0)->data(Qt::UserRole).toByteArray(), QByteArray("/"));
        QCOMPARE(folders->currentItem()->data(Qt::UserRole).toByteArray().toStdString(), dir.string());
        // Subfolders follow the open folder in the list, and there is just one here, so it must be
        // the last item.
        QCOMPARE(folders->item(folders->count() - 1)->data(Qt::UserRole).toByteArray().toStdString(),
                 (dir / "sub").string());

        // An empty folder lists nothing and still sets LocalPath.
        open(dir / "sub");
        // The file goes after the folder was opened, so the row count of 0 also shows that the
        // refresh reads the disk again.
        fs::remove(dir / "sub" / "inner.txt");
        window->zLokRef->trigger();
        QCOMPARE(window->ListView1->rows().rowCount(), 0);
        QCOMPARE(QString::fromStdString(SessionState.LocalPath),
                 QString::fromStdString((dir / "sub").string() + "/"));
    }

    void folderListOpensOnDoubleClickOrEnterOnly()
    {
        fs::create_directory(dir / "one");
        writeFile(dir / "one" / "in-one", 1);
        open(dir);
        // The open folder has a single subfolder, so the last item is that one.
        QListWidgetItem* one = window->Dir1->item(window->Dir1->count() - 1);
        QCOMPARE(one->text().trimmed(), QString("one"));
        QTest::mouseClick(window->Dir1->viewport(), Qt::LeftButton, {},
                          window->Dir1->visualItemRect(one).center());
        QCOMPARE(window->Dir1Path(), dir.string()); // a click only highlights
        // Enter works on the current item, so it is set explicitly and the key does not depend on
        // what the click did.
        window->Dir1->setCurrentItem(one);
        QTest::keyClick(window->Dir1, Qt::Key_Return);
        QCOMPARE(window->Dir1Path(), (dir / "one").string());
        QCOMPARE(names(window->ListView1), QStringList("in-one"));

        QVERIFY(!window->setDir1Path((dir / "nowhere").string())); // stays where it was
        QCOMPARE(window->Dir1Path(), (dir / "one").string());
    }

    void newFolder()
    {
        open(dir);
        // This queues the text that the input box will return. The std::nullopt used further down
        // stands for a cancelled box.
        dialogs.inputs = {std::string("fresh")};
        window->zLokNF->trigger();
        // Using at() makes a missing box throw, where the index operator would read past the end.
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Type a name of the new folder here"));
        QCOMPARE(dialogs.boxes.at(0).title, std::string("New Folder creation"));
        QVERIFY(fs::is_directory(dir / "fresh"));
        QCOMPARE(window->Dir1->item(window->Dir1->count() - 1)->text().trimmed(), QString("fresh"));

        dialogs.clear();
        // The folder now exists from the first part, so the same name must fail: the input box
        // comes first and the warning second.
        dialogs.inputs = {std::string("fresh")};
        window->zLokNF->trigger();
        QCOMPARE(dialogs.boxes.size(), size_t(2));
        QCOMPARE(dialogs.boxes[1].text,
                 std::string("an error apeared while creating new folder\nMake sure folder doesn't exist!"));
        QCOMPARE(dialogs.boxes[1].icon, Icon::Warning);

        dialogs.clear();
        dialogs.inputs = {std::nullopt};
        window->zLokNF->trigger();
        QCOMPARE(dialogs.boxes.size(), size_t(1)); // cancelled: the input box only
    }

    void removeFolder()
    {
        fs::create_directories(dir / "data" / "old");
        writeFile(dir / "data" / "d.txt", 3);
        writeFile(dir / "data" / "old" / "keep", 3);
        // The folder to be removed is the open one itself. Its parent is given a file of its own,
        // so that the list shows where the window went after the removal.
        open(dir / "data" / "old");

        // Not empty: refused with the system's reason, and the list stays on the folder.
        dialogs.answers = {Answer::Yes};
        QTest::keyClick(window->Dir1, Qt::Key_Delete); // the key acts on release, on the open folder
        QCOMPARE(dialogs.boxes.size(), size_t(2));
        QCOMPARE(dialogs.boxes[0].text,
                 std::string("Are you sure to remove this folder: \"old\"? Make sure it contains "
                             "no files!\nIf you are, don't look for it in recycle!"));
        QCOMPARE(dialogs.boxes[0].icon, Icon::Question);
        // A result of 0 from rfind with position 0 means that the text starts with this prefix.
        // The rest is the system's wording and is left unchecked.
        QCOMPARE(dialogs.boxes[1].text.rfind("The folder could not be removed: ", 0), size_t(0));
        QCOMPARE(window->Dir1Path(), (dir / "data" / "old").string());

        // Answered No: nothing happens.
        fs::remove(dir / "data" / "old" / "keep");
        // The folder is empty from here on, so a removal would succeed and nothing but the answer
        // No can keep it.
        dialogs.clear();
        dialogs.answers = {Answer::No};
        window->zLokDF->trigger();
        QVERIFY(fs::exists(dir / "data" / "old"));

        dialogs.clear();
        dialogs.answers = {Answer::Yes};
        window->zLokDF->trigger();
        QVERIFY(!fs::exists(dir / "data" / "old"));
        // Once the open folder is gone the window moves up to its parent and lists that.
        QCOMPARE(window->Dir1Path(), (dir / "data").string());
        QCOMPARE(names(window->ListView1), QStringList("d.txt"));
    }

    void protectedFoldersAreNotRemoved()
    {
        const std::string program = window->programFolder();
        const fs::path logon = fs::path(program) / "Logon";
        // Logon is made inside the program folder, not under dir, so the test takes it away itself
        // at the end.
        fs::create_directories(logon);
        struct
        {
            std::string folder;
            const char* message;
        } cases[] = {{"/", "This is the root folder that can't be removed!"},
                     {program, "This is the program folder that can't be removed!"},
                     {logon.string(), "This is the program folder that can't be removed!"}};
        for (const auto& c : cases) {
            dialogs.clear();
            open(c.folder);
            window->zLokDF->trigger();
            // No answer is queued, and the single box is the warning: the refusal comes before any
            // question is asked.
            QCOMPARE(dialogs.boxes.size(), size_t(1));
            QCOMPARE(dialogs.boxes[0].text, std::string(c.message));
            QCOMPARE(dialogs.boxes[0].icon, Icon::Warning);
            QVERIFY(fs::exists(c.folder));
        }
        fs::remove(logon);
    }

    void deleteFiles()
    {
        for (const char* n : {"1", "2", "3", "4", "5"})
            writeFile(dir / n, 1);
        open(dir);
        // With no row selected, Delete tells the user so and asks nothing.
        QTest::keyClick(window->ListView1, Qt::Key_Delete);
        QCOMPARE(dialogs.boxes.at(0).text, std::string("Nothing to Delete"));

        dialogs.clear();
        // The two rows are not neighbours, so a deletion that lost track of positions after the
        // first row went would show up in the names that remain.
        select(window->ListView1, {"2", "4"});
        dialogs.answers = {Answer::No};
        window->zLokDS->trigger();
        QCOMPARE(
            dialogs.boxes.at(0).text,
            std::string("Are you sure to delete these files?\nif you are, don't look for them in recycle!"));
        QCOMPARE(testing_support::rowNames(window->ListView1).size(), 5);

        dialogs.clear();
        select(window->ListView1, {"2", "4"});
        dialogs.answers = {Answer::Yes};
        QTest::keyClick(window->ListView1, Qt::Key_Delete);
        QCOMPARE(testing_support::rowNames(window->ListView1), QStringList({"1", "3", "5"}));
        QVERIFY(!window->ListView1->selectionModel()->hasSelection());

        // A file gone behind the list's back is reported; the others are still deleted.
        dialogs.clear();
        select(window->ListView1, {"1", "3"});
        // The row stays in the list and stays selected although its file is gone, so the deletion
        // meets a missing file.
        fs::remove(dir / "1");
        dialogs.answers = {Answer::Yes};
        window->zLokDS->trigger();
        // The question comes first, then one report that gives each failed file with its reason.
        // The list is read again, so 1 and 3 are both gone and 5 remains.
        QCOMPARE(dialogs.boxes.size(), size_t(2));
        QCOMPARE(dialogs.boxes[1].text,
                 std::string("These files could not be deleted:\n1: No such file or directory"));
        QCOMPARE(testing_support::rowNames(window->ListView1), QStringList("5"));
    }

    void renameInPlace_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("question"); // empty: none asked
        // This is the answer queued for the question. In rows without a question it is queued but
        // not asked for.
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("message"); // a warning after the rename, if any
        // These names are expected both in the list and on disk, in plain character order, which
        // puts capitals first: README.txt comes before other.txt.
        QTest::addColumn<QStringList>("after");
        QTest::addRow("same extension") << "a.txt"
                                        << "b.txt"
                                        << "" << true << "" << QStringList({"b.txt", "other.txt"});
        // Extensions are compared with regard to case, so txt to TXT counts as a change and is
        // asked about.
        QTest::addRow("case of extension, yes")
            << "a.txt"
            << "a.TXT"
            << "Are you sure to exchange the file extension from: \"txt\" to: \"TXT\"" << true << ""
            << QStringList({"a.TXT", "other.txt"});
        QTest::addRow("case of extension, no")
            << "a.txt"
            << "a.TXT"
            << "Are you sure to exchange the file extension from: \"txt\" to: \"TXT\"" << false << ""
            << QStringList({"a.txt", "other.txt"});
        // A name without a dot counts as its own extension, so the question names README as the
        // old one.
        QTest::addRow("no dot to dot")
            << "README"
            << "README.txt"
            << "Are you sure to exchange the file extension from: \"README\" to: \"txt\"" << true << ""
            << QStringList({"README.txt", "other.txt"});
        QTest::addRow("clash") << "a.txt"
                               << "other.txt"
                               << "" << true << "More than one file with the same name in one folder? no way!"
                               << QStringList({"a.txt", "other.txt"});
        // The slash turns the new name into a path below a folder that does not exist. The
        // extension stays txt, so no question comes before the system's error.
        QTest::addRow("missing folder")
            << "a.txt"
            << "no/such.txt"
            << "" << true << "The file could not be renamed: No such file or directory"
            << QStringList({"a.txt", "other.txt"});
    }

    void renameInPlace()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, question);
        QFETCH(bool, yes);
        QFETCH(QString, message);
        QFETCH(QStringList, after);
        writeFile(dir / from.toStdString(), 4);
        writeFile(dir / "other.txt", 1);
        open(dir);
        select(window->ListView1, {from});
        // The row is made current as well as selected before the rename starts, so that both point
        // at the same file.
        window->ListView1->setCurrentIndex(row(window->ListView1, from).modelIndex());
        dialogs.answers = {yes ? Answer::Yes : Answer::No};
        window->zLokRS->trigger();
        // The edit field exists as a child of the list while a name is being edited, so a null
        // result means that the rename did not start.
        auto* editor = window->ListView1->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->setText(to);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the refresh after a rename is queued

        // A question is expected before a message, and either may be absent. The count is compared
        // first, so that the loop stays within both lists.
        std::vector<std::string> expectedBoxes;
        if (!question.isEmpty())
            expectedBoxes.push_back(question.toStdString());
        if (!message.isEmpty())
            expectedBoxes.push_back(message.toStdString());
        QCOMPARE(dialogs.boxes.size(), expectedBoxes.size());
        for (std::size_t i = 0; i < expectedBoxes.size(); ++i)
            QCOMPARE(dialogs.boxes[i].text, expectedBoxes[i]);
        QCOMPARE(testing_support::rowNames(window->ListView1), after);
        QStringList onDisk;
        // The folder is read directly, so a list that merely shows the new name without renaming
        // the file would fail.
        for (auto& e : fs::directory_iterator(dir))
            onDisk << QString::fromStdString(e.path().filename().string());
        onDisk.sort();
        QCOMPARE(onDisk, after);
    }

    void aClickNarrowsASelectionAndRenamesOnlyOneSelectedRow()
    {
        writeFile(dir / "p", 1);
        writeFile(dir / "q", 1);
        open(dir);
        FileListView* list = window->ListView1;
        // The delegate of the name column does the editing, and its state tells whether a rename
        // has begun without looking for the edit field.
        const auto* rename = dynamic_cast<LabelEdit*>(list->itemDelegateForColumn(0));
        QVERIFY(rename);
        select(list, {"p", "q"});
        const QPoint p = list->visualRect(row(list, "p").modelIndex()).center();
        // A rename would begin once the double-click time has passed.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        // qWait keeps the event loop running, so a delayed rename would have its chance to begin.
        // The pause also keeps the next click from being taken for the second half of a double
        // click.
        QTest::qWait(QApplication::doubleClickInterval() + 300);
        QVERIFY(!rename->editing());
        const QModelIndexList marked = selectedRowsInOrder(list);
        QCOMPARE(marked.size(), 1);
        QCOMPARE(rawName(marked.first()), std::string("p"));

        // The one selected row clicked again: its name is edited in place.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        // Editing starts some time after the click, so its state is polled for up to five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(rename->editing(), 5000);
    }

    void openNeedsASelection()
    {
        writeFile(dir / "f.txt", 1);
        open(dir);
        QTest::keyClick(window->ListView1, Qt::Key_Return);
        QCOMPARE(dialogs.boxes.size(), size_t(1));
        QCOMPARE(dialogs.boxes[0].text, std::string("Nothing to open!"));
        QCOMPARE(dialogs.boxes[0].icon, Icon::Warning);
        dialogs.clear();
        window->zLokRS->trigger();
        QCOMPARE(dialogs.boxes.at(0).text, std::string("nothing to rename!"));
    }

    void columnSorting()
    {
        // The sizes make the possible orders differ: by number they run a, b, c, but as text they
        // run a, c, b.
        writeFile(dir / "b", 3000);
        writeFile(dir / "a", 200);
        writeFile(dir / "c", 10000);
        open(dir);
        testing_support::addRow(window->ListView2, "y");
        testing_support::addRow(window->ListView2, "x");

        window->ListView1_ColumnClick(0);
        QCOMPARE(names(window->ListView1), QStringList({"c", "b", "a"})); // first click: descending
        window->ListView1_ColumnClick(0);
        QCOMPARE(names(window->ListView1), QStringList({"a", "b", "c"}));
        // The direction flips with each click, whichever column it hits. After descending and
        // ascending this one is descending again, so the click on column 1 sorts ascending.
        window->ListView1_ColumnClick(0);
        window->ListView1_ColumnClick(1); // another column flips too: size text ascending
        // "  .2 Kb" < "  10. Kb" < "  3. Kb": texts, not numbers.
        QCOMPARE(names(window->ListView1), QStringList({"a", "c", "b"}));
        QCOMPARE(names(window->ListView2), QStringList({"y", "x"})); // the other list is untouched

        // A selection follows its rows through a sort: an upload then takes what was marked.
        select(window->ListView1, {"c"});
        // The current row is set too, because the selection and the current row must each end up
        // on c after the rows move.
        window->ListView1->setCurrentIndex(row(window->ListView1, "c").modelIndex());
        window->ListView1_ColumnClick(0);
        QCOMPARE(names(window->ListView1), QStringList({"c", "b", "a"}));
        const QModelIndexList marked = selectedRowsInOrder(window->ListView1);
        QCOMPARE(marked.size(), 1);
        QCOMPARE(QString::fromStdString(rawName(marked.first())), QString("c"));
        QCOMPARE(rawName(window->ListView1->currentIndex()), std::string("c"));
        // Column 0 has just sorted descending, so this flips back to ascending by size, the order
        // that the refresh below must keep.
        window->ListView1_ColumnClick(1);

        // Later fillings come out in the same order.
        writeFile(dir / "d", 1);
        window->zLokRef->trigger();
        // One byte rounds away to a bare point, and the space after it sorts before the 2 in a's "
        // .2 Kb".
        QCOMPARE(names(window->ListView1), QStringList({"d", "a", "c", "b"})); // "  . Kb" first
        QCOMPARE(window->localSort().SortKey, 1);
        QVERIFY(!window->remoteSort().Sorted);

        // A real click on a header reaches the list's column-click handler.
        QHeaderView* header = window->ListView2->header();
        // Mouse events go to the header's viewport, so the point is given there: 5 pixels into the
        // name column and half way down.
        const QPoint nameSection(header->sectionViewportPosition(0) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameSection);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, nameSection);
        QVERIFY(window->remoteSort().Sorted);
        // The rows began as y, x, which is also the descending order. Finding x, y therefore shows
        // that both clicks were counted.
        QCOMPARE(names(window->ListView2), QStringList({"x", "y"})); // descending, then ascending
        QCOMPARE(names(window->ListView1), QStringList({"d", "a", "c", "b"}));
    }
};

int main(int argc, char* argv[])
{
    LocalPaneTest test;
    return testing_support::runWindowTests(test, argc, argv);
}

#include "localpane_test.moc"
