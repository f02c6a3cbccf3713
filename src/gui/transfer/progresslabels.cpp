#include "gui/transfer/progresslabels.h"

#include "gui/widgets/layout.h"

#include <QLabel>

namespace {

constexpr int labelHeight = 195; // twips

} // namespace

QLabel* progressCaption(const char* text, QWidget* parent, int left, int top, int width)
{
    auto* label = new QLabel(text, parent);
    placeTwips(label, left, top, width, labelHeight);
    return label;
}

QLabel* progressValue(QWidget* parent, int left, int top, int width)
{
    auto* label = new QLabel(parent);
    placeTwips(label, left, top, width, labelHeight);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Blue through the palette rather than a style sheet, which would route every repaint of
    // the label through the style sheet machinery. Painting its own (panel-grey) background,
    // the label repaints alone when its text changes, not the window beneath it.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
    return label;
}
