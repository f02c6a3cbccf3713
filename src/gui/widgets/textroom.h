#pragma once

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

// The room a control leaves its text, which is less than its width: frames, margins and the
// cursor take their share.

/// The rectangle a line edit draws its text in: the style's contents rectangle less the text
/// margins and the 2 pixels QLineEdit keeps free on either side.
inline QRect lineEditTextRect(const QLineEdit* field)
{
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    option.lineWidth =
        field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (field->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    option.features = QStyleOptionFrame::None;
    const QRect contents = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field);
    return contents.marginsRemoved(field->textMargins()).adjusted(2, 0, -2, 0);
}

/// How wide `field` must be to show `text` whole, with the cursor after it.
inline int lineEditWidthFor(const QLineEdit* field, const QString& text)
{
    const int overhead = field->width() - lineEditTextRect(field).width();
    return field->fontMetrics().horizontalAdvance(text) + 2 + overhead;
}

/// The text a password field shows for `length` characters.
inline QString passwordMask(const QLineEdit* field, int length)
{
    QStyleOptionFrame option;
    option.initFrom(field);
    return QString(length,
                   QChar(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &option, field)));
}
