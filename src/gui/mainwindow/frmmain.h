#pragma once

#include "core/preferences.h"
#include "gui/mainwindow/mainlayout.h"

#include <QMainWindow>
#include <QModelIndex>
#include <QPointer>

#include <locale>
#include <memory>
#include <string>

namespace ftp {
struct Certificate;
}
class ColumnSort;
class Dialogs;
class FrmConnect;
class LogPane;
class ProfileKeys;
class Form1;
class SplitHandle;
struct WindowSettings;
class KeepAlive;
class frmProg;
struct TransferCollection;
enum class FolderDirection;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolBar;
class FileListView;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

/// The main window: local pane, remote pane, quick-connect bar, toolbar, status panel and log.
/// Controls are public so the session, transfer and file-command code (and tests) reach them
/// by the names the rest of the program knows them by.
class frmmain final : public QMainWindow
{
    Q_OBJECT

  public:
    /// `preferences` tunes the session's keep-alive and reconnecting.
    frmmain(Dialogs& dialogs, const std::locale& locale, const Preferences& preferences,
            QWidget* parent = nullptr);
    ~frmmain() override;

    // Quick-connect bar
    QToolBar* Toolbar1;
    QLabel* Label9;
    QLineEdit* txtserver;
    QLabel* Label10;
    QLineEdit* txtuser;
    QLabel* Label11;
    QLineEdit* txtpass;
    QLabel* Label12;
    QLineEdit* txtport;
    QPushButton* Command4;
    // Local pane
    QComboBox* Drive1;
    QListWidget* Dir1;
    FileListView* ListView1;
    // Remote pane
    QTreeView* TView1;
    FileListView* ListView2;
    // Status panel and log
    QFrame* Picture1;
    QLabel* Label2;
    QLabel* Label6;
    QLabel* Label4;
    QLabel* Label7;
    QLabel* Label5;
    QLabel* Label8;
    QPlainTextEdit* txtInfo;

    // Menus
    QMenu* zLocal;
    QMenu* zRemote;
    QAction* zConnect;
    QAction* zDisconnect;
    QAction* zEnd;
    QAction* zLokRef;
    QAction* zLokUp;
    QAction* zLokNF;
    QAction* zLokDF;
    QAction* zLokDS;
    QAction* zLokRS;
    QAction* zRemRef;
    QAction* zRemDown;
    QAction* zRemNF;
    QAction* zRemDF;
    QAction* zRemDS;
    QAction* zRemRS;
    QAction* zPassive;
    QAction* zProperties;
    QAction* zAbout;
    /// The context menus of the remote tree and the local folder list.
    QMenu* zTree;
    QMenu* zFolders;
    QAction* zRemDownFolder;
    QAction* zLokUpFolder;

    /// The file mask appended to a remote folder to search it.
    std::string FileMask;

    Dialogs& dialogs() { return m_dialogs; }

    /// The log pane's writer.
    LogPane& logPane() const { return *m_log; }

    /// The site manager, loaded (without showing it) when it is not open.
    FrmConnect& siteManager();
    /// The About box, created on first use and kept.
    Form1& aboutBox();

    // Remote listing and navigation
    void List();
    void TView1_NodeClick(QStandardItem* node);
    void zRemRef_Click();
    /// After a call that found the session with the server gone (and could not make it
    /// again): says so in the log and a box.
    void sessionGone();
    /// The folder tree's nodes.
    QStandardItemModel& folders() const { return *m_folders; }
    /// The first node with this key, in the order the tree shows them, or null.
    QStandardItem* findNode(const std::string& key) const;
    /// A node for a folder at the end of `parent`'s children (a root node when `parent` is null).
    QStandardItem* addNode(QStandardItem* parent, const std::string& key, const std::string& name);
    /// The node the tree's commands act on: the current one when it is selected, else null.
    QStandardItem* selectedNode() const;

    // Local pane
    /// The folder list's path: the open local folder ("/" or a path without a final "/").
    const std::string& Dir1Path() const { return m_dir1Path; }
    /// Opens a folder in the folder list, as the user or code setting its path; false when the
    /// folder cannot be opened (the pane then stays where it was).
    bool setDir1Path(const std::string& path);
    void RefreshLocalList();
    void Dir1_Change();
    void Drive1_Change(int index);
    void zLokRef_Click();
    void zLokNF_Click();
    void zLokDF_Click();
    void zLokDS_Click();
    void zLokRS_Click();
    bool ListView1_AfterLabelEdit(const QModelIndex& row, const QString& newName);
    void OpenLocalFile();
    /// The folder of the program's executable, protected from removal with its "Logon" folder.
    std::string programFolder() const;
    /// Where the local pane opens at the start (see startFolder).
    std::string localStartFolder() const;
    void ListView1_ColumnClick(int column);
    void ListView2_ColumnClick(int column);
    ColumnSort& localSort() { return *m_localSort; }
    ColumnSort& remoteSort() { return *m_remoteSort; }

    // Remote file commands
    void zRemNF_Click();
    void zRemDF_Click();
    void zRemDS_Click();
    void zRemRS_Click();
    bool ListView2_AfterLabelEdit(const QModelIndex& row, const QString& newName);
    /// Asked when a server's certificate is not trusted by itself: a remembered fingerprint
    /// passes, a changed one is refused with a warning, an unknown one is shown to the user.
    bool checkCertificate(const ftp::Certificate& certificate, const std::string& host, uint16_t port);

    // Transfers
    /// The progress window: the one still open with its batch, or a fresh, hidden one.
    frmProg& progressWindow();
    /// Closes the window, later, when a close came while a transfer ran.
    void closeIfAskedDuringRun();
    void zRemDown_Click();
    void zLokUp_Click();
    /// The selected remote tree node's folder, and everything below it, into the open local
    /// folder under its own name.
    void zRemDownFolder_Click();
    /// The local folder list's current folder, and everything below it, into the open remote
    /// folder.
    void zLokUpFolder_Click();

    // Commands
    void Command4_Click();
    void zConnect_Click();
    void zDisconnect_Click();
    void zPassive_Click();
    void zEnd_Click();
    void zAbout_Click();
    void Toolbar1_ButtonClick(const QString& key);
    /// F5: the local refresh when the focus is in the local pane, the remote one in the remote
    /// pane; nothing elsewhere.
    void refreshFocusedPane();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls(QWidget* client, const std::locale& locale);
    void buildMenus();
    void buildToolbar(QWidget* client);
    /// Places every control for the client area's size and the split.
    void layOut();
    /// The split handle dragged to `left`.
    void dragSplit(int left);
    /// Size, place, split and column widths as remembered.
    void restoreWindow(const WindowSettings& settings);
    void saveWindow() const;
    bool collectBatch(FileListView* source, const TransferCollection& collection);
    /// Moves a whole folder over connections of its own, with its progress window, the
    /// questions about files already there and a summary; then lists both panes again.
    void runFolderTransfer(FolderDirection direction, const std::string& source,
                           const std::string& targetParent);
    /// True with a session open; otherwise shows `refusal` (each command words it its own way)
    /// and returns false.
    bool sessionOpen(const char* refusal = "Not connected to any server!");
    void fillDrives();
    void fillDir1();

    Dialogs& m_dialogs;
    /// As the window was handed them: what runs from here never reads the file again.
    const Preferences m_preferences;
    QPointer<FrmConnect> m_siteManager;
    QPointer<Form1> m_about;
    QPointer<frmProg> m_progress;
    bool m_folderRunning = false;
    bool m_closeAfterRun = false;
    std::unique_ptr<ProfileKeys> m_profileKeys;
    std::string m_dir1Path;
    LogPane* m_log = nullptr;
    ColumnSort* m_localSort = nullptr;
    ColumnSort* m_remoteSort = nullptr;
    QStandardItemModel* m_folders = nullptr;
    KeepAlive* m_keepAlive = nullptr;
    /// The arrangement at the designed (and smallest) client size.
    MainRects m_base;
    QSize m_baseSize;
    /// The local column's share of the columns' width, in thousandths.
    int m_split = 0;
    SplitHandle* m_splitHandle = nullptr;
    /// Where the size and place are remembered; empty for nowhere.
    std::string m_settingsFile;
    /// Whether the window was put at a remembered place (otherwise it is centred).
    bool m_placed = false;
};
