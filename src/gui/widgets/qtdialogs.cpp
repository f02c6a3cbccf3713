/*
 * Shows the program's questions as modal Qt boxes and turns the outcome into plain answers. Each
 * call blocks in a nested event loop until the user replies, so timers and other events still run
 * meanwhile. Backing out is always told apart from an answer: as Cancel or No, or as an empty
 * optional where a value was asked for.
 */
#include "gui/widgets/qtdialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace {

/// Boxes open over the window the user is dealing with: the modal one when there is one (the
/// progress window during a transfer), else the active one.
QWidget* boxParent()
{
    // Parenting to the modal window keeps a new box above it. With neither window present the
    // result is null and the box has no parent.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

} // namespace

Dialogs::Answer QtDialogs::message(const std::string& text, const std::string& title, Icon icon,
                                   Buttons buttons)
{
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
    case Icon::None:
        break;
    case Icon::Error:
        qtIcon = QMessageBox::Critical;
        break;
    case Icon::Warning:
        qtIcon = QMessageBox::Warning;
        break;
    case Icon::Information:
        qtIcon = QMessageBox::Information;
        break;
    case Icon::Question:
        qtIcon = QMessageBox::Question;
        break;
    }
    QMessageBox box(qtIcon, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::NoButton, boxParent());
    if (buttons == Buttons::TrustCancel) {
        // The trust button is a custom one, so the result is read from clickedButton() and not
        // from exec()'s return value. Cancel is the default: Return, Escape or closing the box
        // never trusts the certificate.
        QPushButton* trust = box.addButton("Trust this certificate", QMessageBox::AcceptRole);
        box.setDefaultButton(box.addButton(QMessageBox::Cancel));
        box.exec();
        return box.clickedButton() == trust ? Answer::Trust : Answer::Cancel;
    }
    box.setStandardButtons(buttons == Buttons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    int result = box.exec();
    // A box with a lone OK button has one outcome, however it was closed.
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    // Closing a Yes/No box with Escape counts as No.
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

std::optional<std::string> QtDialogs::input(const std::string& prompt, const std::string& title,
                                            const std::string& initial)
{
    bool ok = false;
    QString text =
        QInputDialog::getText(boxParent(), QString::fromStdString(title), QString::fromStdString(prompt),
                              QLineEdit::Normal, QString::fromStdString(initial), &ok);
    // An empty text confirmed with OK is still an answer, returned as an empty string; only
    // cancelling gives no value.
    if (!ok)
        return std::nullopt;
    return text.toStdString();
}

std::optional<std::string> QtDialogs::password(const std::string& prompt, const std::string& title)
{
    bool ok = false;
    QString text = QInputDialog::getText(boxParent(), QString::fromStdString(title),
                                         QString::fromStdString(prompt), QLineEdit::Password, {}, &ok);
    if (!ok)
        return std::nullopt;
    return text.toStdString();
}

// The answer is the position of the clicked button in `options`, plus the state of the tick box.
// With three options, a click on the second returns index 1.
std::optional<Dialogs::Choice> QtDialogs::choice(const std::string& text, const std::string& title,
                                                 const std::vector<std::string>& options,
                                                 const std::string& checkBoxText)
{
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::NoButton, boxParent());
    std::vector<QPushButton*> buttons;
    for (const std::string& option : options) {
        QPushButton* button = box.addButton(QString::fromStdString(option), QMessageBox::AcceptRole);
        // Screen readers get the caption without its shortcut marker: "&Skip" becomes "Skip".
        button->setAccessibleName(button->text().remove('&'));
        buttons.push_back(button);
    }
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    cancel->setAccessibleName("Cancel");
    box.setEscapeButton(cancel);
    // Nothing is chosen by a stray Return: it cancels, as Escape does.
    box.setDefaultButton(cancel);
    auto* tick = new QCheckBox(QString::fromStdString(checkBoxText));
    tick->setAccessibleName(tick->text().remove('&'));
    // The box takes ownership of the tick box, so its state must be read before `box` goes out of
    // scope.
    box.setCheckBox(tick);
    box.exec();
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    // Cancel was never put in `buttons`, so a cancelled box ends the search without a match.
    if (chosen == buttons.end())
        return std::nullopt;
    return Choice{static_cast<std::size_t>(chosen - buttons.begin()), tick->isChecked()};
}
