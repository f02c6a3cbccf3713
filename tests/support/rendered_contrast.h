#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <vector>

class QWidget;

namespace testing_support {

/// One text as it was drawn: a label, a button, a field, an item or a header section.
struct DrawnText
{
    QString what;       ///< the widget's class and the text
    QRect rect;         ///< in the window's pixels
    bool found = false; ///< some pixel of the rectangle was drawn in a text colour
    QColor background;  ///< the most common colour of the rectangle
    QColor text;        ///< of the text's pixels, the one that stands out most from the background
    double ratio = 0;   ///< WCAG contrast ratio of text to background
};

/// Renders `window` and measures every enabled text in it (labels, buttons, fields, group
/// titles, menu bar entries, view items and header sections): which pixels are text is learnt
/// by rendering again with every text colour of every palette changed to a marker colour, so
/// the window keeps its marked palettes afterwards. Disabled controls are left out, as WCAG
/// leaves them out.
std::vector<DrawnText> measureDrawnTexts(QWidget* window);

/// The most common colour inside `rect` of `widget` as it is drawn now.
QColor mostCommonColour(QWidget* widget, const QRect& rect);

} // namespace testing_support
