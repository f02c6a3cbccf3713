/*
 * Keeps the fields of one connection, typed by hand or loaded from a saved profile, and lets the
 * user connect with them, save them or delete a profile. The constructor builds the widgets and
 * wires them to the handlers; what Connect does is handed in as a function that gets the window
 * itself. The tree is rebuilt from the profile folder at the start and after a save or a deletion.
 * Handlers that may wait hold a HandlerScope, and a close that arrives meanwhile is put off until
 * the last of them has ended.
 */
#include "gui/sites/frmconnect.h"

#include "core/dialogs.h"
#include "core/displaytext.h"
#include "core/filerow.h"
#include "core/profiles.h"
#include "core/settings.h"
#include "gui/widgets/icons.h"
#include "gui/widgets/layout.h"
#include "gui/widgets/listrows.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

QLineEdit* makeField(QWidget* parent, const QString& text, int top, const char* accessibleName)
{
    auto* field = new QLineEdit(text, parent);
    placeTwips(field, 3120, top, 2280, 285);
    field->setAlignment(Qt::AlignRight);
    setBackground(field, colours::lightBlue);
    field->setAccessibleName(accessibleName);
    return field;
}

} // namespace

FrmConnect::FrmConnect(QWidget* parent, Dialogs& dialogs, ProfileKeys& keys, ConnectAction connectAction)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_connect(std::move(connectAction)), m_dialogs(dialogs), m_keys(keys)
{
    setWindowTitle("FTP Site Manager");
    // Closing deletes the window, so it has to be created with new, and a pointer to it is dead
    // once the close has gone through.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(twips(5640), twips(4560));
    setWindowColour(this, colours::panelGrey);

    TView1 = new QTreeWidget(this);
    TView1->setHeaderHidden(true);
    TView1->setAccessibleName("Profiles");
    placeTwips(TView1, 120, 120, 2040, 3600);

    LabelName = makeLabel("Name:", this, 2280, 150);
    txtSiteName = makeField(this, "", 120, "Name");
    Option6 = new QRadioButton("FTP", this);
    Option5 = new QRadioButton("HTTP", this);
    placeTwips(Option6, 3120, 480, 1000, 285);
    placeTwips(Option5, 4200, 480, 1100, 285);
    // Radio buttons with the same parent exclude one another by default. Protocol and file type
    // both sit directly on the window, so each pair gets its own group; without the groups,
    // choosing Binary would clear FTP.
    auto* protocol = new QButtonGroup(this);
    protocol->addButton(Option6);
    protocol->addButton(Option5);
    Option6->setChecked(true);
    Label2 = makeLabel("FTP://", this, 2160, 870);
    txtServer = makeField(this, "", 840, "Server");
    Label3 = makeLabel("User ID:", this, 2280, 1230);
    txtUser = makeField(this, "annonymous", 1200, "Username");
    LabelPass = makeLabel("Password:", this, 2280, 1590);
    txtPass = makeField(this, DefaultAnonymousPassword, 1560, "Password");
    txtPass->setEchoMode(QLineEdit::Password);
    LabelPort = makeLabel("Port:", this, 2280, 1950);
    txtPort = makeField(this, "21", 1920, "Port");
    // The fields start after the widest caption, whatever the font.
    for (QLineEdit* field : {txtSiteName, txtServer, txtUser, txtPass, txtPort})
        for (QLabel* caption : {LabelName, Label2, Label3, LabelPass, LabelPort})
            keepClearOf(caption, field);

    auto* transfer = new QGroupBox("Tr.", this);
    placeTwips(transfer, 2280, 2280, 3120, 600);
    Option3 = new QRadioButton("Passive tr.", transfer);
    Option4 = new QRadioButton("Active tr.", transfer);
    placeTwips(Option3, 120, 260, 1400, 285);
    placeTwips(Option4, 1600, 260, 1400, 285);
    Option3->setChecked(true);

    Option1 = new QRadioButton("Binary", this);
    Option2 = new QRadioButton("ASCII", this);
    placeTwips(Option1, 2280, 2960, 1500, 330);
    placeTwips(Option2, 3900, 2960, 1500, 330);
    auto* type = new QButtonGroup(this);
    type->addButton(Option1);
    type->addButton(Option2);
    Option1->setChecked(true);
    Check1 = new QCheckBox("Annonymous", this);
    Check2 = new QCheckBox("Save password", this);
    placeTwips(Check1, 2280, 3360, 1500, 330);
    placeTwips(Check2, 3900, 3360, 1500, 330);
    fitToText(Check1);
    fitToText(Check2);
    Check1->setChecked(true);

    QFont bold = font();
    bold.setBold(true);
    const char* captions[] = {"New", "Save", "Delete", "Connect", "Cancel"};
    QPushButton** buttons[] = {&Command2, &Command1, &Command5, &Command3, &Command4};
    for (int i = 0; i < 5; ++i) {
        *buttons[i] = new QPushButton(captions[i], this);
        (*buttons[i])->setFont(bold);
        // Each button is 1020 wide and starts 1080 after the one before, a gap of 60. The fifth
        // starts at 120 + 4 * 1080 = 4440 and ends at 5460, inside the window's 5640.
        placeTwips(*buttons[i], 120 + i * 1080, 3840, 1020, 360);
    }
    // Off until TView1_NodeClick has loaded a profile; the Delete key in the tree does not depend
    // on it.
    Command5->setEnabled(false);
    Command3->setDefault(true);
    connect(Command3, &QPushButton::clicked, this, &FrmConnect::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &FrmConnect::Command4_Click);

    Timer1 = new QTimer(this);
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &FrmConnect::Timer1_Timer);

    connect(Command2, &QPushButton::clicked, this, &FrmConnect::Command2_Click);
    connect(Command1, &QPushButton::clicked, this, &FrmConnect::Command1_Click);
    connect(Command5, &QPushButton::clicked, this, &FrmConnect::Command5_Click);
    // clicked, not toggled: only the user's clicks run the handlers, never code setting them.
    connect(Check1, &QCheckBox::clicked, this, &FrmConnect::Check1_Click);
    connect(Check2, &QCheckBox::clicked, this, &FrmConnect::Check2_Click);
    connect(Option1, &QRadioButton::clicked, this, &FrmConnect::Option1_Click);
    connect(Option2, &QRadioButton::clicked, this, &FrmConnect::Option2_Click);
    connect(Option5, &QRadioButton::clicked, this, &FrmConnect::Option5_Click);
    connect(Option6, &QRadioButton::clicked, this, &FrmConnect::Option6_Click);
    connect(TView1, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* node) { TView1_NodeClick(node); });
    TView1->installEventFilter(this);

    // Load: the saved profiles.
    FillProfileTree();
}

// A count, not a flag, because scopes can nest: one handler may start while another is waiting in
// an event loop.
FrmConnect::HandlerScope::HandlerScope(FrmConnect& window) : m_window(window)
{
    ++m_window.m_handlersRunning;
}

// The last scope to end carries out the close that closeEvent put off. With two handlers running
// the count goes 2, 1, 0, and only the step to 0 closes. The count is already 0 when close() is
// called, so closeEvent lets it through this time.
FrmConnect::HandlerScope::~HandlerScope()
{
    if (--m_window.m_handlersRunning == 0 && m_window.m_closeDue) {
        m_window.m_closeDue = false;
        m_window.close(); // deleted later, from the event loop
    }
}

void FrmConnect::closeEvent(QCloseEvent* event)
{
    if (m_handlersRunning > 0) {
        // Remembered for the last HandlerScope; ignoring the event alone would lose the request.
        m_closeDue = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// A second click while the action is still waiting returns at once, so the sequence is not started
// inside itself. The scope ends after the flag is cleared, so a close that was put off runs when
// the sequence is over.
void FrmConnect::Command3_Click()
{
    if (m_sequenceRunning)
        return;
    HandlerScope running(*this);
    m_sequenceRunning = true;
    m_connect(*this);
    m_sequenceRunning = false;
}

void FrmConnect::Command4_Click()
{
    close();
}

void FrmConnect::Timer1_Timer()
{
    // A QTimer repeats by default; stopping it makes this a single shot. No second tick is needed
    // when the close is put off, as m_closeDue keeps it.
    Timer1->stop();
    close();
}

namespace {

// Only the root node carries this under KeyRole, so a profile file cannot be taken for the root,
// whatever its name.
const QString rootKey = QStringLiteral("r");

std::string fieldText(const QLineEdit* field)
{
    return field->text().toStdString();
}

} // namespace

bool FrmConnect::eventFilter(QObject* watched, QEvent* event)
{
    // The Delete key in the tree deletes the selected profile, whether or not the button is on.
    if (watched == TView1 && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A held key sends releases marked as auto-repeat; leaving them out gives one question per
        // key press.
        if (key->key() == Qt::Key_Delete && !key->isAutoRepeat())
            Command5_Click();
    }
    return QDialog::eventFilter(watched, event);
}

// clear() deletes the old nodes, so a QTreeWidgetItem pointer taken before this call must not be
// used after it. The current node is lost too, and with it what Command5_Click would work on.
void FrmConnect::FillProfileTree()
{
    TView1->clear();
    auto* root = new QTreeWidgetItem(TView1, QStringList("Profile(s)"));
    root->setData(0, KeyRole, rootKey);
    root->setIcon(0, filePicture(IconServer));
    for (const std::string& file : listProfileFiles(ProfileFolder())) {
        auto* node = new QTreeWidgetItem(root, QStringList(displayName(file)));
        // The label may be spelt differently from the file name, so the name itself is kept beside
        // it for loading and deleting.
        node->setData(0, RawNameRole, bytes(file));
        node->setIcon(0, filePicture(IconText));
    }
    root->setExpanded(true);
}

void FrmConnect::Command2_Click()
{
    txtSiteName->clear();
    txtServer->clear();
    txtUser->setText(Check1->isChecked() ? "annonymous" : "");
    txtPass->setText(Check1->isChecked() ? DefaultAnonymousPassword : "");
    txtPort->setText("21");
    Command5->setEnabled(false);
}

void FrmConnect::Command1_Click()
{
    HandlerScope running(*this);
    if (txtServer->text().isEmpty() || txtSiteName->text().isEmpty()) {
        m_dialogs.message("Fill something in the first two text boxes!", AppTitle, Dialogs::Icon::Warning,
                          Dialogs::Buttons::Ok);
        return;
    }
    // Filled by position: the values must follow the order of SiteProfile's members.
    const SiteProfile profile{fieldText(txtSiteName), fieldText(txtServer), fieldText(txtUser),
                              fieldText(txtPass), fieldText(txtPort)};
    // The name becomes a file name in the profile folder, and may not lead out of it.
    if (!isValidProfileName(profile.sname)) {
        m_dialogs.message("Invalid profile name!", AppTitle, Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
        return;
    }
    std::string error;
    if (!SaveProfile(profile, Check2->isChecked(), ProfileFolder(), m_keys, error)) {
        m_dialogs.message("Profile could not be saved: " + error, AppTitle, Dialogs::Icon::Warning,
                          Dialogs::Buttons::Ok);
        return;
    }
    FillProfileTree();
    Command5->setEnabled(false);
    m_dialogs.message("Profil Saved", AppTitle, Dialogs::Icon::Information, Dialogs::Buttons::Ok);
}

// Works on the current node, which the arrow keys can move without loading it: the profile deleted
// is the one marked in the tree, not necessarily the one in the fields.
void FrmConnect::Command5_Click()
{
    QTreeWidgetItem* node = TView1->currentItem();
    // The root node "Profile(s)" names no file.
    if (!node || node->data(0, KeyRole).toString() == rootKey)
        return;
    DeleteProfile(rawName(TView1->indexFromItem(node)));
}

// Takes the name as a string, since FillProfileTree deletes the node it came from. The tree is
// read again even when the unlink failed, so it shows what is still on disk.
void FrmConnect::DeleteProfile(const std::string& fileName)
{
    HandlerScope running(*this);
    if (m_dialogs.message("Are you sure you want to delete this profile: " + displayText(fileName) + "?",
                          AppTitle, Dialogs::Icon::None, Dialogs::Buttons::YesNo) != Dialogs::Answer::Yes)
        return;
    // Joined without a separator, so ProfileFolder() has to end in a slash. A file that is already
    // gone (ENOENT) counts as deleted.
    const std::string path = ProfileFolder() + fileName;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        m_dialogs.message(std::string("The profile could not be deleted: ") + std::strerror(errno), AppTitle,
                          Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
    FillProfileTree();
}

// Overwrites whatever user and password were typed: ticking puts in the anonymous pair, unticking
// empties both.
void FrmConnect::Check1_Click()
{
    txtUser->setText(Check1->isChecked() ? "annonymous" : "");
    txtPass->setText(Check1->isChecked() ? DefaultAnonymousPassword : "");
    Command5->setEnabled(false);
}

void FrmConnect::Check2_Click()
{
    Command5->setEnabled(false);
}

void FrmConnect::Option1_Click()
{
    Command5->setEnabled(false);
}

void FrmConnect::Option2_Click()
{
    Command5->setEnabled(false);
}

// Replaces a typed port with 80 and moves the caption 80 twips to the right; Option6_Click puts
// back port 21 and the left edge of 2160.
void FrmConnect::Option5_Click()
{
    txtPort->setText("80");
    Label2->setText("HTTP://");
    placeTwips(Label2, 2240, 870);
}

void FrmConnect::Option6_Click()
{
    txtPort->setText("21");
    Label2->setText("FTP://");
    placeTwips(Label2, 2160, 870);
}

// The root only turns Delete off and leaves the fields alone. For a profile, node is not used
// after LoadProfile, so a tree rebuilt while the message box is open does no harm here.
void FrmConnect::TView1_NodeClick(QTreeWidgetItem* node)
{
    if (!node)
        return;
    HandlerScope running(*this);
    if (node->data(0, KeyRole).toString() == rootKey) {
        Command5->setEnabled(false);
        return;
    }
    std::string passwordProblem;
    const SiteProfile p =
        LoadProfile(rawName(TView1->indexFromItem(node)), ProfileFolder(), m_keys, passwordProblem);
    if (!passwordProblem.empty())
        m_dialogs.message("The saved password could not be opened: " + passwordProblem, AppTitle,
                          Dialogs::Icon::Warning, Dialogs::Buttons::Ok);
    txtSiteName->setText(QString::fromStdString(p.sname));
    txtServer->setText(QString::fromStdString(p.adresa));
    txtUser->setText(QString::fromStdString(p.ID));
    txtPass->setText(QString::fromStdString(p.pass));
    txtPort->setText(QString::fromStdString(p.port));
    // Set without running their handlers: the loaded user and password stay.
    Check1->setChecked(txtUser->text() == "annonymous");
    // A password that was loaded ticks the box, so saving the profile again asks for it to be
    // kept.
    Check2->setChecked(!txtPass->text().isEmpty());
    Command5->setEnabled(true);
}
