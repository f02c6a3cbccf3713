/*
 * Polls every ten milliseconds for an open message or input box, records its texts and sends it
 * the next queued answer as input to its window. look() remembers the box it answered last, so
 * later ticks only measure how long it stays open, and a box that outlasts the limit is rejected
 * and listed as stuck. An answer has to be queued before its box opens, since the box is answered
 * on the first tick that finds it ready.
 */
#include "modal_answerer.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

namespace testing_support {

namespace {

// Captions are compared without the ampersands that mark mnemonics, so "&Yes" is found as "Yes".
QAbstractButton* buttonCaptioned(QWidget* box, const QString& caption)
{
    for (auto* button : box->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text().remove('&') == caption)
            return button;
    return nullptr;
}

} // namespace

ModalAnswerer::ModalAnswerer()
{
    // A timer runs in every event loop, the boxes' own included, and in the wait hook.
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::look);
    m_timer.start();
}

QStringList ModalAnswerer::texts() const
{
    QStringList out;
    for (const Box& b : boxes)
        out << b.text;
    return out;
}

void ModalAnswerer::look()
{
    QWidget* box = QApplication::activeModalWidget();
    // A tick can come before the box is fully shown; without a window handle there is nothing to
    // send input to, so a later tick tries again.
    if (!box || !box->isVisible() || !box->windowHandle() ||
        !(qobject_cast<QMessageBox*>(box) || qobject_cast<QInputDialog*>(box)))
        return;
    if (box == m_answered) {
        if (m_sinceAnswer.elapsed() > 2000) {
            stuck << boxes.last().text;
            static_cast<QDialog*>(box)->reject();
        }
        return;
    }
    // Marked and recorded before respond(), because the input may close the box or let the timer
    // fire again. Being a QPointer, m_answered turns null when the box is destroyed, so a later
    // box at the same address is not taken for it.
    m_answered = box;
    m_sinceAnswer.start();
    if (auto* message = qobject_cast<QMessageBox*>(box)) {
        boxes.append(
            {message->windowTitle(), message->text(), false, message->icon() == QMessageBox::Warning});
    } else {
        auto* input = static_cast<QInputDialog*>(box);
        boxes.append({box->windowTitle(), input->labelText(), input->textEchoMode() == QLineEdit::Password});
    }
    Answer a;
    if (!m_answers.empty()) {
        a = m_answers.front();
        m_answers.pop_front();
    }
    respond(box, a);
}

void ModalAnswerer::respond(QWidget* box, const Answer& a)
{
    QWindow* window = box->windowHandle();
    switch (a.way) {
    case Answer::Way::Return:
        QTest::keyClick(window, Qt::Key_Return);
        break;
    case Answer::Way::Escape:
        QTest::keyClick(window, Qt::Key_Escape);
        break;
    case Answer::Way::TypeReturn:
        // Only Latin-1 characters can be typed this way: toLatin1() gives 0 for others.
        for (QChar c : a.text)
            QTest::keyClick(window, c.toLatin1());
        QTest::keyClick(window, Qt::Key_Return);
        break;
    case Answer::Way::Keys: {
        // A QKeySequence holds at most four combinations; "Alt+A, Alt+S" has a count of two.
        const QKeySequence keys = QKeySequence::fromString(a.text);
        for (int i = 0; i < keys.count(); ++i)
            QTest::keyClick(window, keys[i].key(), keys[i].keyboardModifiers());
        break;
    }
    case Answer::Way::Click:
        // The button's centre is mapped to the box, whose coordinates the window shares. If no
        // caption matches, the box just stays open until look() rejects it.
        if (QAbstractButton* button = buttonCaptioned(box, a.button))
            QTest::mouseClick(window, Qt::LeftButton, {}, button->mapTo(box, button->rect().center()));
        else
            qWarning("No button \"%s\" in the box", qPrintable(a.button));
        break;
    case Answer::Way::Press:
        if (QAbstractButton* button = buttonCaptioned(box, a.button)) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            if (accessible && accessible->actionInterface())
                accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        } else {
            qWarning("No button \"%s\" in the box", qPrintable(a.button));
        }
        break;
    }
}

} // namespace testing_support
