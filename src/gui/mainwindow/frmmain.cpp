/*
 * Runs the main window: a connection bar and toolbar above a local pane and a remote pane, with a
 * status panel and a log below. The constructor builds the widgets first, records their designed
 * places in m_base, then restores the saved window and lays everything out from m_base and
 * m_split. Toolbar buttons, menus, keys and drops are routed to the same command slots, so one
 * action behaves alike wherever it starts. The session reports back through callbacks that hold
 * this window, set up once the log exists and cleared in the destructor. Closing is put off while
 * a transfer runs and taken up again when the run ends.
 */
#include "gui/mainwindow/frmmain.h"

#include "core/dialogs.h"
#include "core/filerow.h"
#include "core/logline.h"
#include "core/preferences.h"
#include "core/windowsettings.h"
#include "gui/mainwindow/connectsequence.h"
#include "gui/mainwindow/form1.h"
#include "gui/mainwindow/keepalive.h"
#include "gui/mainwindow/mainlayout.h"
#include "gui/sites/frmconnect.h"
#include "gui/sites/profilekeys.h"
#include "gui/transfer/frmprog.h"
#include "gui/widgets/columnsort.h"
#include "gui/widgets/filelist.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/labeledit.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/logpane.h"
#include "gui/widgets/splithandle.h"
#include "gui/widgets/textroom.h"
#include "session/knowncertificates.h"
#include "session/sessionstate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

/// The width a list's cell needs for `text`, with the margins the style keeps around it.
int cellWidth(const QWidget* list, const QString& text)
{
    // The margin is counted once for each side, and two more pixels are spare. With a style margin
    // of 2 and a text 50 pixels wide, margin is 3 and the result is 50 + 6 + 2 = 58.
    const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
    return list->fontMetrics().horizontalAdvance(text) + 2 * margin + 2;
}

// The formatters in cells fill the list and are also used here to measure sample values, so the
// column widths follow the texts the list will really show.
FileListView* makeFileList(const FileListCells& cells, QWidget* parent)
{
    auto* list = new FileListView(cells, parent);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // The Size and Date columns are at least as wide as a large file's size and the widest date
    // of the year, in this font.
    int size = 0;
    int date = 0;
    // Both samples are formatted and the wider text wins, because a formatter may change units and
    // the larger number need not give the longer text.
    for (uint64_t bytes : {999'999'999ULL, 99'999'999'999ULL})
        size = std::max(size, cellWidth(list, QString::fromStdString(cells.size(bytes))));
    for (int month = 0; month < 12; ++month)
        for (int hour : {8, 20}) {
            // Day 28 exists in every month, February included, and has two digits. The hours 8 and
            // 20 cover both halves of the day for locales that write them differently. tm_year
            // counts from 1900, so 2026 becomes 126, and tm_isdst of -1 leaves summer time to
            // mktime.
            std::tm when{};
            when.tm_year = 2026 - 1900;
            when.tm_mon = month;
            when.tm_mday = 28;
            when.tm_hour = hour;
            when.tm_min = 58;
            when.tm_sec = 58;
            when.tm_isdst = -1;
            date = std::max(date, cellWidth(list, QString::fromStdString(cells.date(std::mktime(&when)))));
        }
    list->setColumnWidth(0, twips(2000));
    // The designed width is the least these columns get; the measured width counts only when it is
    // larger, as with a wide font.
    list->setColumnWidth(1, std::max(twips(1200), size));
    list->setColumnWidth(2, std::max(twips(1200), date));
    list->setFillFloor(std::max(twips(1200), date));
    // With this policy a right click emits customContextMenuRequested, which buildMenus connects
    // to the menu of the list's side.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    return list;
}

} // namespace

frmmain::frmmain(Dialogs& dialogs, const std::locale& locale, const Preferences& preferences, QWidget* parent)
    : QMainWindow(parent), m_dialogs(dialogs), m_preferences(preferences),
      // The keyring is asked only within a desktop session.
      m_profileKeys(std::make_unique<DesktopProfileKeys>(
          defaultKeyFile(), !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")))
{
    setWindowTitle("Quillon 2.1");
    setWindowIcon(productLogo());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);

    // The layout is designed in twips, drawn for a small dialog font; that size is the smallest
    // the window gets.
    QFont small = font();
    // Set before any child exists: the children inherit this font, and buildControls measures
    // captions, fields and columns in it.
    small.setPointSizeF(8);
    setFont(small);

    auto* client = new QWidget(this);
    m_baseSize = QSize(twips(9600), twips(6840));
    // The minimum on the central widget also limits the window, whose minimumSizeHint adds the
    // room for the menu bar. That is why the resize below comes after buildMenus.
    client->setMinimumSize(m_baseSize);
    setWindowColour(client, colours::windowGrey);
    setCentralWidget(client);
    // The order of the three calls matters. buildControls reads the toolbar's geometry into the
    // design, and buildMenus connects to the views that buildControls makes.
    buildToolbar(client);
    buildControls(client, locale);
    buildMenus();
    // Created after the panes, so it is stacked above them and gets the mouse where they overlap.
    m_splitHandle = new SplitHandle([this](int left) { dragSplit(left); }, client);
    m_split = baseSplit(m_base);
    // From here on a resize of the central widget calls layOut, which uses m_base, m_split and
    // m_splitHandle; all three must be set by now.
    client->installEventFilter(this);
    resize(minimumSizeHint());
    m_settingsFile = preferences.file;
    // An empty file name means that no window settings are kept: nothing is loaded here and
    // saveWindow writes nothing.
    if (!m_settingsFile.empty())
        restoreWindow(WindowSettings::load(m_settingsFile));
    // Called directly because Qt holds back the resize event of a window that is not shown yet. It
    // comes after restoreWindow so that the saved size and split are used.
    layOut();
    if (!m_placed)
        centreOnScreen(this);

    // The check is installed by a free function and captures this window, so it must not outlive
    // it; the destructor puts an empty function in its place.
    InternetSetCertificateCheck([this](const ftp::Certificate& c, const std::string& host, uint16_t port) {
        return checkCertificate(c, host, port);
    });
    // What the session meets between the user's commands is logged, never put in a box: the
    // user may be away, and the next command deals with it.
    InternetSetStatusCallback([this](HINTERNET, uint32_t status, const std::string& info) {
        switch (status) {
        case INTERNET_STATUS_CONNECTION_CLOSED:
            m_log->timed(" > The server closed the idle connection.");
            m_log->plain(info);
            break;
        case INTERNET_STATUS_RECONNECTING:
            m_log->timed(" > Connection lost; reconnecting...");
            m_log->plain(info);
            break;
        case INTERNET_STATUS_RECONNECTED:
            m_log->timed(" > Reconnected.");
            break;
        case INTERNET_STATUS_RECONNECT_FAILED:
            m_log->timed(" > Reconnecting failed.");
            m_log->plain(info);
            break;
        default:
            break;
        }
    });
    InternetSetAutoReconnect(preferences.reconnect);
    // KeepAlive is given the log pane by reference, so it can only be made after buildControls has
    // set m_log.
    m_keepAlive = new KeepAlive(preferences, *m_log, this);

    // Load: the file mask; the local pane starts in the program's folder, or at home when the
    // program is installed.
    FileMask = "*.*";
    // When setDir1Path turns the start folder down, the root folder is tried instead.
    if (!setDir1Path(localStartFolder()))
        setDir1Path("/");
}

frmmain::~frmmain()
{
    // A rename still being typed is dropped, not carried out by a window half gone.
    for (FileListView* list : {ListView1, ListView2})
        if (auto* edit = dynamic_cast<LabelEdit*>(list->itemDelegateForColumn(0)))
            edit->detach();
    // The callbacks captured this window. Left in place, a later session event would call into a
    // destroyed object.
    InternetSetCertificateCheck({});
    InternetSetStatusCallback({});
    InternetSetAutoReconnect(false);
}

// Returns whether the connection may go on. A fingerprint equal to the remembered one passes
// without a question, a different one is refused with a warning, and a host without an entry is
// put to the user.
bool frmmain::checkCertificate(const ftp::Certificate& c, const std::string& host, uint16_t port)
{
    KnownCertificates known;
    const std::string where = host + ":" + std::to_string(port);
    // The lookup takes host and port together, as remember does below, so an answer given for one
    // port of a host is not looked up for another.
    if (auto remembered = known.fingerprint(host, port)) {
        if (*remembered == c.sha256)
            return true;
        // Never silently: a changed certificate may mean someone is in the middle.
        m_dialogs.message("The certificate of " + where +
                              " has changed since you trusted it. The connection is refused.\n\nNew SHA-256 "
                              "fingerprint: " +
                              c.sha256 + "\nTrusted before: " + *remembered,
                          AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return false;
    }
    const std::string text = "The certificate of " + where + " is not trusted: " + c.problem +
                             "\n\nSubject: " + c.subject + "\nIssuer: " + c.issuer +
                             "\nValid from: " + c.notBefore + "\nValid until: " + c.notAfter +
                             "\nSHA-256: " + c.sha256;
    // Every answer other than Trust refuses the connection, and nothing is remembered, so the same
    // question comes up at the next attempt.
    if (m_dialogs.message(text, AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::TrustCancel) !=
        Dialogs::Answer::Trust)
        return false;
    std::string error;
    // A failure to store does not take back the user's answer: the function still returns true for
    // this connection. Since no entry was written, the next one asks again.
    if (!known.remember(host, port, c.sha256, error))
        m_dialogs.message("The certificate is trusted for now but could not be remembered: " + error,
                          AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
    return true;
}

void frmmain::buildToolbar(QWidget* client)
{
    Toolbar1 = new QToolBar(client);
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Toolbar1->setIconSize(QSize(16, 16));
    Toolbar1->setMovable(false);
    setBackground(Toolbar1, colours::windowGrey); // its captions read on the window's grey
    placeTwips(Toolbar1, 0, 0, 9600, 630);
    // One row for each button. QIcon::fromTheme uses the desktop theme's icon when there is one
    // and the second argument otherwise, so every button has a picture on a desktop without an
    // icon theme.
    struct Button
    {
        const char* caption;
        const char* key;
        QIcon icon;
    };
    // The keys are the buttons' design names, and Toolbar1_ButtonClick dispatches on them. Most
    // buttons were given new jobs without being renamed, so a key says nothing about its
    // caption ("NewFolder2" is Download); keep the pairs as they are.
    const Button buttons[] = {
        {"Connect", "Connect", QIcon::fromTheme("network-connect", filePicture(11))},
        {"Disconnect", "Disconnect", QIcon::fromTheme("network-disconnect", filePicture(11))},
        {"Reconnect", "Reload2", QIcon::fromTheme("view-refresh", filePicture(13))},
        {"Upload", "Upload", QIcon::fromTheme("go-up", filePicture(3))},
        {"Download", "NewFolder2", QIcon::fromTheme("go-down", filePicture(3))},
        {"Add folder", "DelFolder2", QIcon::fromTheme("folder-new", filePicture(12))},
        {"Delete file", "Rename2", QIcon::fromTheme("edit-delete", filePicture(3))},
        {"About", "DelFile2", QIcon::fromTheme("help-about", productLogo())},
    };
    for (const auto& b : buttons) {
        QAction* action = Toolbar1->addAction(b.icon, b.caption);
        // The key travels in the action's data and not in its caption, so a caption can be
        // reworded without touching the dispatch.
        action->setData(QString::fromLatin1(b.key));
    }
    // The toolbar's own signal serves all buttons with one connection; a new button needs only a
    // row above and a branch in Toolbar1_ButtonClick.
    connect(Toolbar1, &QToolBar::actionTriggered, this,
            [this](QAction* action) { Toolbar1_ButtonClick(action->data().toString()); });
}

// Creates the widgets at their designed places, connects them, and finally reads those places back
// into m_base. The placeTwips values therefore still matter after layOut has moved everything:
// they are the design that each later layout starts from.
void frmmain::buildControls(QWidget* client, const std::locale& locale)
{
    Label9 = makeLabel("FTP://", client, 77, 765);
    txtserver = new QLineEdit(client);
    placeTwips(txtserver, 600, 715, 2535, 285);
    txtserver->setAccessibleName("Server");
    Label10 = makeLabel("Username :", client, 3240, 755);
    txtuser = new QLineEdit(client);
    placeTwips(txtuser, 4080, 715, 1095, 285);
    txtuser->setAccessibleName("Username");
    Label11 = makeLabel("Password :", client, 5280, 750);
    txtpass = new QLineEdit(client);
    placeTwips(txtpass, 6120, 715, 975, 285);
    txtpass->setEchoMode(QLineEdit::Password);
    // Small bullets: the style's large circles would need twice the room for the same password.
    txtpass->setStyleSheet("QLineEdit { lineedit-password-character: 8226; }");
    txtpass->setAccessibleName("Password");
    Label12 = makeLabel("Port :", client, 7200, 750);
    txtport = new QLineEdit("21", client);
    placeTwips(txtport, 7680, 715, 375, 285);
    txtport->setAccessibleName("Port");
    Command4 = new QPushButton("Connect", client);
    placeTwips(Command4, 8280, 715, 1215, 300);
    setBackground(Command4, colours::lightBlue);
    // Qt gives a default button its Enter handling only in dialogs. In this window Enter is served
    // by the returnPressed connections below and by eventFilter.
    Command4->setDefault(true);
    connect(Command4, &QPushButton::clicked, this, &frmmain::Command4_Click);
    // Enter in a field of the bar connects, as the window's default button would.
    for (QLineEdit* field : {txtserver, txtuser, txtpass, txtport})
        connect(field, &QLineEdit::returnPressed, this, &frmmain::Command4_Click);

    Drive1 = new QComboBox(client);
    placeTwips(Drive1, 0, 1080, 3135, 315);
    setBackground(Drive1, colours::lightBlue);
    Drive1->setAccessibleName("Drive");
    Dir1 = new QListWidget(client);
    placeTwips(Dir1, 0, 1440, 3135, 1530);
    setBackground(Dir1, colours::lightBlue);
    Dir1->setAccessibleName("Local folders");
    const char separator = decimalSeparator(locale);
    // The local list words sizes in thousands and keeps its byte counts behind a blank.
    ListView1 =
        makeFileList({[separator](uint64_t n) { return localSizeText(n, separator); },
                      [locale](int64_t t) { return generalDate(static_cast<std::time_t>(t), locale); },
                      [](uint64_t n) { return " " + QString::number(n); }},
                     client);
    placeTwips(ListView1, 0, 3000, 3135, 2280);
    setBackground(ListView1, colours::lightBlue);
    ListView1->setToolTip("Files");
    ListView1->setAccessibleName("Local files");

    TView1 = new QTreeView(client);
    // The model is a child of the view, so it is destroyed with it.
    m_folders = new QStandardItemModel(TView1);
    TView1->setModel(m_folders);
    setBackground(TView1, Qt::white); // the remote pane is one white pane
    placeTwips(TView1, 3240, 1080, 6255, 1575);
    TView1->setHeaderHidden(true);
    TView1->setUniformRowHeights(true);
    TView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TView1->setToolTip("Server");
    TView1->setAccessibleName("Remote folders");
    // The view emits clicked only for a valid index, so the slot is handed the item that was
    // clicked.
    connect(TView1, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { TView1_NodeClick(m_folders->itemFromIndex(index)); });
    // Byte counts have no leading blank on this side: 1234 gives "1234" here and " 1234" in the
    // local list. Code that reads such a cell has to allow for the difference.
    ListView2 = makeFileList({[separator](uint64_t n) { return remoteSizeText(n, separator); },
                              [](int64_t t) { return FormatFileDate(systemTimeFromUnix(t)); },
                              [](uint64_t n) { return QString::number(n); }},
                             client);
    placeTwips(ListView2, 3240, 2760, 6255, 2520);
    setBackground(ListView2, Qt::white);
    ListView2->setAccessibleName("Remote files");

    Picture1 = new QFrame(client);
    placeTwips(Picture1, 0, 5400, 3135, 1335);
    setWindowColour(Picture1, colours::panelGrey);
    // These labels are children of the panel, so their positions count from its corner. Label6,
    // Label7 and Label8 stay empty until Command4_Click fills them.
    Label2 = makeLabel("Address : ", Picture1, 120, 120);
    Label6 = makeLabel("", Picture1, 840, 120);
    Label4 = makeLabel("Port : ", Picture1, 120, 480);
    Label7 = makeLabel("", Picture1, 840, 480);
    Label5 = makeLabel("Login : ", Picture1, 120, 840);
    Label8 = makeLabel("", Picture1, 840, 840);

    txtInfo = new QPlainTextEdit(client);
    placeTwips(txtInfo, 3240, 5400, 6255, 1335);
    txtInfo->setReadOnly(true);
    // Read-only for the user, who can still place the caret and select.
    txtInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Both bars are shown all the time, so the room for text does not change when the first long
    // line arrives; without wrapping, such a line is reached by the horizontal bar.
    txtInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont logFont("Verdana");
    logFont.setPointSizeF(9.75);
    txtInfo->setFont(logFont);
    setBackground(txtInfo, colours::panelGrey);
    txtInfo->setAccessibleName("Log");
    m_log = new LogPane(txtInfo, locale);

    // Column 0 holds the names, the only cells given this editor. The destructor and eventFilter
    // find the LabelEdit again through itemDelegateForColumn(0), so it must stay on this column.
    ListView2->setItemDelegateForColumn(
        0, new LabelEdit(ListView2, [this](const QModelIndex& row, const QString& name) {
            return ListView2_AfterLabelEdit(row, name);
        }));
    m_localSort = new ColumnSort(ListView1);
    m_remoteSort = new ColumnSort(ListView2);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, &frmmain::ListView1_ColumnClick);
    connect(ListView2->header(), &QHeaderView::sectionClicked, this, &frmmain::ListView2_ColumnClick);
    ListView1->setItemDelegateForColumn(
        0, new LabelEdit(ListView1, [this](const QModelIndex& row, const QString& name) {
            return ListView1_AfterLabelEdit(row, name);
        }));
    // A selected row can be dragged; nothing in the program takes the drop.
    ListView1->setDragEnabled(true);
    ListView1->setDragDropMode(QAbstractItemView::DragOnly);
    // A folder dragged to the other side is moved there (see eventFilter).
    for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{TView1, Dir1})
        view->setDragDropMode(QAbstractItemView::DragOnly);
    for (QAbstractItemView* view :
         std::initializer_list<QAbstractItemView*>{TView1, ListView2, Dir1, ListView1}) {
        // DragOnly turns drops off for a view, and the view hands that on to its viewport. This
        // call must therefore come after the setDragDropMode calls above, or the drops would be
        // off again.
        view->viewport()->setAcceptDrops(true);
        // Drag and drop events reach the viewport, while keys reach the view itself. Hence a
        // filter here and a second round of filters below.
        view->viewport()->installEventFilter(this);
    }
    connect(ListView1, &QTreeView::doubleClicked, this, [this] { OpenLocalFile(); });
    connect(Drive1, &QComboBox::activated, this, &frmmain::Drive1_Change);
    connect(Dir1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // The path is kept as bytes in the item's data and taken from there, not from the
        // displayed text, so a file name that is no valid text survives unchanged.
        setDir1Path(item->data(Qt::UserRole).toByteArray().toStdString());
    });

    // The fields of the connection bar are not in this list, because their returnPressed signal
    // already covers Enter. The casts give the braces one common element type.
    for (QWidget* w :
         {static_cast<QWidget*>(TView1), static_cast<QWidget*>(ListView2), static_cast<QWidget*>(txtInfo),
          static_cast<QWidget*>(ListView1), static_cast<QWidget*>(Dir1)})
        w->installEventFilter(this);

    // The designed places, with room made for the captions, twelve password characters and a
    // five-digit port in this font.
    MainRects design;
    // Must run after every placeTwips call above, since it reads the geometry they set.
    design.toolbar = Toolbar1->geometry();
    design.serverLabel = Label9->geometry();
    design.server = txtserver->geometry();
    design.userLabel = Label10->geometry();
    design.user = txtuser->geometry();
    design.passwordLabel = Label11->geometry();
    design.password = txtpass->geometry();
    design.portLabel = Label12->geometry();
    design.port = txtport->geometry();
    design.connect = Command4->geometry();
    design.drive = Drive1->geometry();
    design.folders = Dir1->geometry();
    design.localFiles = ListView1->geometry();
    design.status = Picture1->geometry();
    design.tree = TView1->geometry();
    design.remoteFiles = ListView2->geometry();
    design.log = txtInfo->geometry();
    QuickBarNeeds needs;
    needs.serverLabel = Label9->sizeHint().width();
    needs.userLabel = Label10->sizeHint().width();
    needs.passwordLabel = Label11->sizeHint().width();
    needs.portLabel = Label12->sizeHint().width();
    needs.user = lineEditWidthFor(txtuser, "anonymous");
    // Measured with the mask character, not with letters, because that is what the field draws.
    needs.password = lineEditWidthFor(txtpass, passwordMask(txtpass, 12));
    needs.port = lineEditWidthFor(txtport, "65535");
    needs.connect = Command4->sizeHint().width();
    // layOut starts from m_base on each call and not from the current geometry, so rounding does
    // not add up over many resizes.
    m_base = fitQuickBar(design, needs);
}

void frmmain::layOut()
{
    const MainRects r = layOutMain(m_base, m_baseSize, centralWidget()->size(), m_split);
    // A log read at its newest line stays there as the window shrinks or grows.
    QScrollBar* logBar = txtInfo->verticalScrollBar();
    // Read before any widget moves: a new height changes the bar's maximum, and the comparison
    // would then no longer tell where the user was.
    const bool atNewest = logBar->value() == logBar->maximum();
    const std::pair<QWidget*, QRect> places[] = {
        {Toolbar1, r.toolbar},      {Label9, r.serverLabel}, {txtserver, r.server},
        {Label10, r.userLabel},     {txtuser, r.user},       {Label11, r.passwordLabel},
        {txtpass, r.password},      {Label12, r.portLabel},  {txtport, r.port},
        {Command4, r.connect},      {Drive1, r.drive},       {Dir1, r.folders},
        {ListView1, r.localFiles},  {Picture1, r.status},    {TView1, r.tree},
        {ListView2, r.remoteFiles}, {txtInfo, r.log},        {m_splitHandle, r.split},
    };
    // Panels are placed before the status values below, which need the new width of Picture1.
    for (const auto& [widget, place] : places)
        widget->setGeometry(place);
    // The status values run from after their captions to the panel's right edge.
    for (auto [caption, value] : {std::pair{Label2, Label6}, {Label4, Label7}, {Label5, Label8}}) {
        // A value starts at its designed place unless its caption reaches further. If twips(840)
        // is 56 and the caption's right edge is at 70, the value starts at 74.
        const int left = std::max(twips(840), caption->geometry().right() + 4);
        value->setGeometry(left, caption->y(), Picture1->width() - left - twips(60), caption->height());
    }
    if (atNewest)
        logBar->setValue(logBar->maximum());
}

void frmmain::dragSplit(int left)
{
    // The handle reports a position in the client area, while splitAt takes the distance from the
    // local pane's left edge. With drive.left() at 5, a handle at 215 gives 210. The layout
    // follows at once, so the panes move with the mouse.
    m_split = splitAt(m_base, m_baseSize, centralWidget()->size(), left - m_base.drive.left());
    layOut();
}

// Every setting is optional and handled on its own, so a missing or partial file changes only what
// it names and leaves the defaults for the rest.
void frmmain::restoreWindow(const WindowSettings& settings)
{
    if (settings.split)
        m_split = *settings.split;
    if (!settings.localColumns.empty())
        ListView1->setVisibleColumnWidths(settings.localColumns);
    if (!settings.remoteColumns.empty())
        ListView2->setVisibleColumnWidths(settings.remoteColumns);
    // Width and height count only as a pair, and each is raised to the minimum separately: a saved
    // 300 by 900 with a minimum of 640 by 480 becomes 640 by 900.
    if (settings.width && settings.height)
        resize(QSize(*settings.width, *settings.height).expandedTo(minimumSizeHint()));
    if (settings.x && settings.y) {
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens << screen->availableGeometry();
        // Uses size() as the resize above left it, so the test covers the rectangle the window
        // will really take.
        const QRect place(QPoint(*settings.x, *settings.y), size());
        if (reachable(place, screens)) {
            setGeometry(place);
            // Tells the constructor not to centre the window. A place that no present screen can
            // show, such as one on a monitor since unplugged, leaves this unset.
            m_placed = true;
        }
    }
    // Done last, so the size and place set above remain the normal geometry to which the window
    // returns. The bit is added to the state and the other bits are kept.
    if (settings.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void frmmain::saveWindow() const
{
    if (m_settingsFile.empty())
        return;
    WindowSettings settings;
    // A maximized or minimized window is saved with the geometry it would return to, so the next
    // start does not take the full screen for its normal size.
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    // An invalid rectangle leaves the four values unset, and restoreWindow then skips both size
    // and place.
    if (normal.isValid()) {
        settings.x = normal.x();
        settings.y = normal.y();
        settings.width = normal.width();
        settings.height = normal.height();
    }
    // The minimized state is not recorded, so a window closed while minimized does not come back
    // hidden in the taskbar.
    settings.maximized = isMaximized();
    settings.split = m_split;
    settings.localColumns = ListView1->visibleColumnWidths();
    settings.remoteColumns = ListView2->visibleColumnWidths();
    // Nothing to tell the user at the close; the window opens at its default size next time.
    std::string error;
    settings.save(m_settingsFile, error);
}

void frmmain::buildMenus()
{
    QMenu* file = menuBar()->addMenu("&File");
    zConnect = file->addAction("&Connect", this, &frmmain::zConnect_Click);
    zDisconnect = file->addAction("&Disconnect", this, &frmmain::zDisconnect_Click);
    file->addSeparator();
    zEnd = file->addAction("E&xit", this, &frmmain::zEnd_Click);
    zEnd->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Every menu has its access key, so that each command is in reach of the keyboard.
    QMenu* option = menuBar()->addMenu("&Option");
    // This menu is both a submenu here and the context menu of ListView1, as zRemote is for
    // ListView2. An entry added or disabled shows in both places.
    zLocal = option->addMenu("&Client");
    zLokRef = zLocal->addAction("&Refresh", this, &frmmain::zLokRef_Click);
    zLocal->addSeparator();
    zLokUp = zLocal->addAction("&Upload", this, &frmmain::zLokUp_Click);
    zLokNF = zLocal->addAction("&New Folder", this, &frmmain::zLokNF_Click);
    zLokDF = zLocal->addAction("&Remove Folder", this, &frmmain::zLokDF_Click);
    zLokDS = zLocal->addAction("&Delete File", this, &frmmain::zLokDS_Click);
    zLokRS = zLocal->addAction("Rename &File", this, &frmmain::zLokRS_Click);
    zRemote = option->addMenu("&Server");
    zRemRef = zRemote->addAction("&Refresh", this, &frmmain::zRemRef_Click);
    zRemote->addSeparator();
    zRemDown = zRemote->addAction("&Download", this, &frmmain::zRemDown_Click);
    zRemNF = zRemote->addAction("&New Folder", this, &frmmain::zRemNF_Click);
    zRemDF = zRemote->addAction("Rem&ove Folder", this, &frmmain::zRemDF_Click);
    zRemDS = zRemote->addAction("&Delete File", this, &frmmain::zRemDS_Click);
    zRemRS = zRemote->addAction("Ren&ame File", this, &frmmain::zRemRS_Click);

    QMenu* tools = menuBar()->addMenu("&Tools");
    zPassive = tools->addAction("&Passive mode", this, &frmmain::zPassive_Click);
    zPassive->setCheckable(true);
    tools->addSeparator();
    zProperties = tools->addAction("P&roperties");
    zProperties->setEnabled(false);

    QMenu* help = menuBar()->addMenu("&Help");
    zAbout = help->addAction("&About", this, &frmmain::zAbout_Click);

    // F5 lists again the side the focus is on.
    auto* refresh = new QAction(this);
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    refresh->setShortcutContext(Qt::WindowShortcut);
    // A shortcut works only for an action attached to a widget. This one is in no menu, so the
    // window itself has to hold it.
    addAction(refresh);
    connect(refresh, &QAction::triggered, this, &frmmain::refreshFocusedPane);

    // The folder commands act on the node or folder under the pointer, made current first.
    zTree = new QMenu(this);
    zTree->setAccessibleName("Remote folder commands");
    zRemDownFolder = zTree->addAction("Download &folder", this, &frmmain::zRemDownFolder_Click);
    TView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = TView1->indexAt(at);
        // A click on the empty part of the tree has no node to act on, so no menu opens.
        if (!index.isValid())
            return;
        TView1->setCurrentIndex(index);
        // The signal of a scrolling view gives the point in viewport coordinates, so the viewport,
        // not the view, has to translate it to the screen.
        zTree->popup(TView1->viewport()->mapToGlobal(at));
    });
    zFolders = new QMenu(this);
    zFolders->setAccessibleName("Local folder commands");
    zLokUpFolder = zFolders->addAction("Upload &folder", this, &frmmain::zLokUpFolder_Click);
    Dir1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Dir1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = Dir1->itemAt(at);
        if (!item)
            return;
        Dir1->setCurrentItem(item);
        zFolders->popup(Dir1->viewport()->mapToGlobal(at));
    });

    // The file lists open their menu on empty space too, since commands such as Refresh and New
    // Folder need no row.
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { zLocal->popup(ListView1->viewport()->mapToGlobal(at)); });
    connect(ListView2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { zRemote->popup(ListView2->viewport()->mapToGlobal(at)); });
}

// Handles the watched objects in turn: the central widget for layout, the four viewports for
// drops, then the lists and the log for keys. Returning true consumes the event; whatever is not
// claimed goes to the base class.
bool frmmain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == centralWidget()) {
        if (event->type() == QEvent::Resize)
            layOut();
        return QMainWindow::eventFilter(watched, event);
    }
    // The lists' viewports are watched for drops alone.
    const bool remoteSide = watched == TView1->viewport() || watched == ListView2->viewport();
    const bool localSide = watched == Dir1->viewport() || watched == ListView1->viewport();
    if (remoteSide || localSide) {
        if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove &&
            event->type() != QEvent::Drop)
            return QMainWindow::eventFilter(watched, event);
        // Qt derives the drag enter and drag move events from QDropEvent, so one cast serves the
        // three types let through above.
        auto* drop = static_cast<QDropEvent*>(event);
        // Only a folder from the other side: the tree's node, or the folder list's folder,
        // each made current by the press that began the drag.
        const bool upload = remoteSide && drop->source() == Dir1;
        // source() is the widget in this program that began the drag and is null for a drag from
        // another program. Such a drag matches neither side and is refused, as is one that stays
        // on its own side.
        const bool download = localSide && drop->source() == TView1;
        if (!upload && !download) {
            drop->ignore();
            // Consumed even when refused, so that the view's own drop handling does not get to
            // accept it.
            return true;
        }
        drop->acceptProposedAction();
        // After the drag has ended: the transfer runs a window of its own.
        if (event->type() == QEvent::Drop)
            QTimer::singleShot(0, this,
                               upload ? &frmmain::zLokUpFolder_Click : &frmmain::zRemDownFolder_Click);
        return true;
    }
    // Keys typed into an open in-place editor reach the list too; they are the editor's.
    if (auto* view = qobject_cast<QAbstractItemView*>(watched)) {
        // Only the two file lists have a LabelEdit on column 0. For the tree and the folder list
        // the cast gives null, and the log is no item view at all, so their keys go straight on.
        auto* edit = dynamic_cast<LabelEdit*>(view->itemDelegateForColumn(0));
        if (edit && edit->editing())
            return QMainWindow::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The filter sees F2 before the list does, so the key goes through the menu command and
        // not through the view's own edit trigger.
        if (key->key() == Qt::Key_F2 && (watched == ListView1 || watched == ListView2)) {
            // Rename as the menus do, with their refusals, on either side.
            (watched == ListView1 ? zLokRS : zRemRS)->trigger();
            return true;
        }
        if (watched == ListView1) {
            // The local list acts on key down: Delete deletes, Enter opens.
            if (key->key() == Qt::Key_Delete) {
                zLokDS_Click();
                return true;
            }
            if (enter) {
                OpenLocalFile();
                return true;
            }
        } else if (watched == Dir1) {
            if (enter) {
                // With no current folder Enter does nothing, but it is still consumed and does not
                // fall through to connecting.
                if (QListWidgetItem* item = Dir1->currentItem())
                    setDir1Path(item->data(Qt::UserRole).toByteArray().toStdString());
                return true;
            }
        } else if (enter) {
            // Controls that make no use of Enter pass it to the default button.
            Command4_Click();
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key sends repeated releases marked as auto-repeat. Skipping them makes one long
        // press ask for one deletion. ListView1 has no branch here because it has already acted on
        // the press; a second one would delete again.
        if (key->key() == Qt::Key_Delete && !key->isAutoRepeat()) {
            if (watched == TView1)
                zRemDF->trigger();
            else if (watched == ListView2)
                zRemDS->trigger();
            else if (watched == Dir1)
                zLokDF_Click();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmmain::refreshFocusedPane()
{
    const QWidget* focus = QApplication::focusWidget();
    // The focus may be on a child of a pane, such as an open name editor, so descendants count as
    // well. With no focus, or with the focus in the log or the connection bar, F5 does nothing.
    const auto within = [focus](const QWidget* pane) {
        return focus && (focus == pane || pane->isAncestorOf(focus));
    };
    if (within(Drive1) || within(Dir1) || within(ListView1))
        zLokRef->trigger();
    else if (within(TView1) || within(ListView2))
        zRemRef->trigger();
}

// A guard for commands that need a connection: it is silent when there is one, and otherwise shows
// the caller's own text and returns false so that the caller can stop.
bool frmmain::sessionOpen(const char* refusal)
{
    if (SessionState.connected())
        return true;
    m_dialogs.message(refusal, AppTitle, Dialogs::Icon::Error, Dialogs::Buttons::Ok);
    return false;
}

FrmConnect& frmmain::siteManager()
{
    // Made at first use and kept, so the fields keep their contents between showings. This window
    // is its parent and destroys it. The function passed in starts a ConnectSequence with the
    // dialog's current values; that object lasts only for the one statement.
    if (!m_siteManager)
        m_siteManager = new FrmConnect(this, m_dialogs, *m_profileKeys,
                                       [this](FrmConnect& site) { ConnectSequence(*this, site, m_dialogs); });
    return *m_siteManager;
}

Form1& frmmain::aboutBox()
{
    // The same window is handed out each time, which works because Form1 hides itself and is not
    // deleted.
    if (!m_about)
        m_about = new Form1(this);
    return *m_about;
}

// The status panel is filled before the attempt, so it shows what was asked for even if the
// connection fails. The four fields are then copied into the site manager and its own connect
// command is run, which keeps a single path for both ways of connecting. The dialog itself is not
// shown here.
void frmmain::Command4_Click()
{
    Label6->setText(txtserver->text());
    Label7->setText(txtport->text());
    Label8->setText(txtuser->text());
    FrmConnect& site = siteManager();
    site.txtServer->setText(txtserver->text());
    site.txtUser->setText(txtuser->text());
    site.txtPass->setText(txtpass->text());
    site.txtPort->setText(txtport->text());
    site.Command3_Click();
}

void frmmain::zConnect_Click()
{
    FrmConnect& site = siteManager();
    // Qt applies a change of modality only when a window is next shown, so it is set before
    // show().
    site.setWindowModality(Qt::ApplicationModal);
    site.show();
    site.raise();
}

void frmmain::zDisconnect_Click()
{
    // Closes and logs without asking whether a session is open, so a second Disconnect simply adds
    // another line.
    SessionState.close();
    m_log->timed(" > Server disconnected.");
}

void frmmain::zPassive_Click()
{
    // The check mark only; the mode of a session is fixed when it is opened. (QAction has
    // already flipped it.)
}

void frmmain::zEnd_Click()
{
    // Goes through close() and not straight to quit(), so that closeEvent can save the window or
    // put the closing off during a transfer.
    close();
}

void frmmain::closeEvent(QCloseEvent* event)
{
    // Not while a transfer runs: its engine is still on the stack and uses the session. The
    // window closes once the run has ended.
    if ((m_progress && m_progress->running()) || m_folderRunning) {
        // The wish is kept, not lost: closeIfAskedDuringRun reads the flag and sends the close
        // again, so the user need not ask twice.
        m_closeAfterRun = true;
        event->ignore();
        return;
    }
    // Saved while the window still has its final geometry and columns, and only on a close that
    // goes through; a refused one writes nothing.
    saveWindow();
    SessionState.close();
    event->accept();
    // Other windows go with the main one, without their own close handling.
    QApplication::quit();
}

void frmmain::closeIfAskedDuringRun()
{
    // The exchange clears the flag as it reads it, so one request leads to one close and a later
    // run does not shut the window by surprise. The timer lets the calling code return to the
    // event loop first, so the window is not closed beneath it.
    if (std::exchange(m_closeAfterRun, false))
        QTimer::singleShot(0, this, &QWidget::close);
}

void frmmain::zAbout_Click()
{
    Form1& about = aboutBox();
    about.show();
    about.raise();
}

// Two styles of call lead to the same slots: directly, or through the menu action's trigger(). For
// example, the button captioned Download carries "NewFolder2", which triggers zRemDown and so runs
// zRemDown_Click. "Connect" uses the fields of the bar, unlike the menu's Connect, which opens the
// site manager. A key without a branch is ignored.
void frmmain::Toolbar1_ButtonClick(const QString& key)
{
    if (key == "Connect")
        Command4_Click();
    else if (key == "Disconnect")
        zDisconnect_Click();
    else if (key == "Reload2")
        zRemRef_Click();
    else if (key == "Upload")
        zLokUp->trigger();
    else if (key == "NewFolder2")
        zRemDown->trigger();
    else if (key == "DelFolder2")
        zRemNF->trigger();
    else if (key == "Rename2")
        zRemDS->trigger();
    else if (key == "DelFile2")
        zAbout_Click();
}
