#pragma once

#include <QDialog>

#include <functional>

class Dialogs;
class ProfileKeys;
class QTreeWidgetItem;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;

/// The site manager: the fields of one connection, and (with the profile work) the saved
/// profiles. "Connect" runs the connect sequence; the close timer then closes the window.
class FrmConnect final : public QDialog
{
    Q_OBJECT

  public:
    /// What "Connect" does with the fields.
    using ConnectAction = std::function<void(FrmConnect& site)>;

    FrmConnect(QWidget* parent, Dialogs& dialogs, ProfileKeys& keys, ConnectAction connectAction);

    QTreeWidget* TView1;
    QLabel* LabelName;
    QLineEdit* txtSiteName;
    QRadioButton* Option6; ///< FTP
    QRadioButton* Option5; ///< HTTP
    QLabel* Label2;
    QLineEdit* txtServer;
    QLabel* Label3;
    QLineEdit* txtUser;
    QLabel* LabelPass;
    QLineEdit* txtPass;
    QLabel* LabelPort;
    QLineEdit* txtPort;
    QRadioButton* Option3; ///< passive
    QRadioButton* Option4; ///< active
    QRadioButton* Option1; ///< binary
    QRadioButton* Option2; ///< ASCII
    QCheckBox* Check1;     ///< anonymous
    QCheckBox* Check2;     ///< save password
    QPushButton* Command2; ///< New
    QPushButton* Command1; ///< Save
    QPushButton* Command5; ///< Delete
    QPushButton* Command3; ///< Connect
    QPushButton* Command4; ///< Cancel
    QTimer* Timer1;

    /// Connect: runs the connect sequence. While it runs, the close timer may fall due; the
    /// window then closes once the sequence has returned, never in the middle of it.
    void Command3_Click();
    void Command4_Click();
    void Timer1_Timer();

    // Profiles
    void FillProfileTree();
    void Command2_Click(); ///< New
    void Command1_Click(); ///< Save
    void Command5_Click(); ///< Delete
    void Check1_Click();
    void Check2_Click();
    void Option1_Click();
    void Option2_Click();
    void Option5_Click();
    void Option6_Click();
    void TView1_NodeClick(QTreeWidgetItem* node);
    void DeleteProfile(const std::string& fileName);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    /// Held back while a handler runs (see HandlerScope); the window then closes after it.
    void closeEvent(QCloseEvent* event) override;

  private:
    /// Marks a handler that may wait (network, keyring, a message box) as running: the window
    /// is not closed, and so not deleted, under it.
    class HandlerScope
    {
      public:
        explicit HandlerScope(FrmConnect& window);
        ~HandlerScope();

      private:
        FrmConnect& m_window;
    };

    ConnectAction m_connect;
    Dialogs& m_dialogs;
    ProfileKeys& m_keys;
    int m_handlersRunning = 0;
    bool m_sequenceRunning = false;
    bool m_closeDue = false;
};
