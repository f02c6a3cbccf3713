#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>

class QWidget;

namespace testing_support {

/// Answers the real message and input boxes the program opens, the way a person does: key
/// presses and clicks sent to the box's window through QApplication, so that modality and
/// event filters stand in the way exactly as they do for a user. Boxes are found as the
/// application's active modal widget; other modal windows (the progress window) are left alone.
class ModalAnswerer : public QObject
{
    Q_OBJECT

  public:
    struct Answer
    {
        enum class Way
        {
            Return,     ///< the Return key: the default button
            Escape,     ///< the Escape key
            Click,      ///< a mouse click on the button captioned `button`
            Press,      ///< the accessibility "press" action of the button captioned `button`
            TypeReturn, ///< types `text` into the box's field, then Return
            Keys,       ///< the keys of the key sequence `text` ("Alt+A, Alt+S"), in order
        };
        Way way = Way::Return;
        QString button;
        QString text;
    };
    struct Box
    {
        QString title;
        QString text;
        bool hidesTyping = false; ///< an input box that shows "*" for what is typed
        bool warning = false;     ///< a message box with the warning icon
    };

    /// Starts watching; boxes without a queued answer get Return.
    ModalAnswerer();

    void answer(Answer a) { m_answers.push_back(std::move(a)); }
    void answerWithClick(const QString& button) { answer({Answer::Way::Click, button, {}}); }

    /// The boxes answered so far, in order.
    QList<Box> boxes;
    /// Boxes that our input did not close within two seconds (closed by hand then): a person
    /// would have been stuck there.
    QStringList stuck;
    QStringList texts() const;

  private:
    void look();
    void respond(QWidget* box, const Answer& a);

    QTimer m_timer;
    QPointer<QWidget> m_answered;
    QElapsedTimer m_sinceAnswer;
    std::deque<Answer> m_answers;
};

} // namespace testing_support
