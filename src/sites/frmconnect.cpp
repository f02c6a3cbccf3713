#include "frmconnect.h"

#include "common/settings.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/layout.h"
#include "session/connectsequence.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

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

QLabel* makeLabel(const char* caption, QWidget* parent, int left, int top)
{
    auto* label = new QLabel(caption, parent);
    placeTwips(label, left, top);
    return label;
}

} // namespace

FrmConnect::FrmConnect(frmmain& main, Dialogs& dialogs)
    : QDialog(&main, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_main(main),
      m_dialogs(dialogs)
{
    setWindowTitle("FTP Site Manager");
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
    Check1->setChecked(true);

    QFont bold = font();
    bold.setBold(true);
    const char* captions[] = {"New", "Save", "Delete", "Connect", "Cancel"};
    QPushButton** buttons[] = {&Command2, &Command1, &Command5, &Command3, &Command4};
    for (int i = 0; i < 5; ++i) {
        *buttons[i] = new QPushButton(captions[i], this);
        (*buttons[i])->setFont(bold);
        placeTwips(*buttons[i], 120 + i * 1080, 3840, 1020, 360);
    }
    Command5->setEnabled(false);
    Command3->setDefault(true);
    connect(Command3, &QPushButton::clicked, this, &FrmConnect::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &FrmConnect::Command4_Click);

    Timer1 = new QTimer(this);
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &FrmConnect::Timer1_Timer);
}

void FrmConnect::Command3_Click()
{
    if (m_sequenceRunning)
        return;
    m_sequenceRunning = true;
    ConnectSequence(m_main, *this, m_dialogs);
    m_sequenceRunning = false;
    if (m_closeDue)
        Timer1_Timer();
}

void FrmConnect::Command4_Click()
{
    close();
}

void FrmConnect::Timer1_Timer()
{
    Timer1->stop();
    if (m_sequenceRunning) {
        m_closeDue = true;
        return;
    }
    close();
}
