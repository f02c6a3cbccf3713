/*
 * Measures how well the texts of a window stand out as they are really drawn. measureDrawnTexts()
 * lists the rectangles where widgets draw text, renders the window, gives the text roles of the
 * palettes a marker colour and renders again; pixels that differ between the two images are text,
 * and those that stay alike supply the background. The marker colour remains in the palettes
 * afterwards, so other readings of the window's colours have to be taken before.
 */
#include "rendered_contrast.h"

#include "core/contrast.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <map>

namespace testing_support {

namespace {

// Drops the alpha channel, which is opaque throughout in the RGB32 images read here.
Rgb rgb(QRgb c)
{
    return {static_cast<uint8_t>(qRed(c)), static_cast<uint8_t>(qGreen(c)), static_cast<uint8_t>(qBlue(c))};
}

// Line breaks and runs of spaces become single spaces, so a label stays on one line; a
// 40-character text is cut to 35, dots included.
QString shortText(const QString& text)
{
    const QString line = text.simplified();
    return line.size() > 32 ? line.left(32) + "..." : line;
}

/// Where `widget` shows on `window`: its rectangle cut by each of its parents'.
QRect visibleRect(const QWidget* widget, const QWidget* window, QRect rect)
{
    // The rectangle arrives in the widget's own coordinates; from here on everything is in those
    // of the window, so the rectangles can be intersected.
    rect = QRect(widget->mapTo(window, rect.topLeft()), rect.size());
    for (const QWidget* w = widget; w && w != window; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        rect &= QRect(w->mapTo(window, QPoint(0, 0)), w->size());
        if (parent)
            rect &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
    }
    // An empty result means that nothing of it shows; measureDrawnTexts() drops such a spot.
    return rect & window->rect();
}

// A place where text is expected: a description for the report and a rectangle in window
// coordinates.
struct Spot
{
    QString what;
    QRect rect;
};

// Collects the cells of the model that the view shows whole, then the sections of its header.
void addViewSpots(QAbstractItemView* view, const QWidget* window, std::vector<Spot>& spots)
{
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    QWidget* port = view->viewport();
    // Rows below each visible row, up to a bound: enough to cover what a view shows.
    std::vector<QModelIndex> parents{QModelIndex()};
    // Counts the rows visited on all levels, shown or not, so that a huge model cannot keep the
    // walk going.
    int rowsSeen = 0;
    while (!parents.empty() && rowsSeen < 500) {
        const QModelIndex parent = parents.back();
        parents.pop_back();
        for (int row = 0; row < model->rowCount(parent) && rowsSeen < 500; ++row, ++rowsSeen)
            for (int column = 0; column < model->columnCount(parent); ++column) {
                const QModelIndex index = model->index(row, column, parent);
                // By Qt's convention only column 0 has children; asking just there also keeps a
                // parent from being queued once for each column.
                if (column == 0 && model->hasChildren(index))
                    parents.push_back(index);
                const QString text = index.data(Qt::DisplayRole).toString();
                // A cell partly scrolled out of sight may show none of its text: only whole
                // cells are judged (whether text fits is the clipping test's business).
                const QRect rect = view->visualRect(index);
                // visualRect() is empty for an index the view does not show, such as a row below a
                // collapsed branch.
                if (text.trimmed().isEmpty() || rect.isEmpty() || !port->rect().contains(rect))
                    continue;
                spots.push_back({view->metaObject()->className() + QString(" item '") + shortText(text) + "'",
                                 visibleRect(port, window, rect)});
            }
    }
    auto* header = view->findChild<QHeaderView*>();
    if (!header || !header->isVisibleTo(window))
        return;
    for (int section = 0; section < header->count(); ++section) {
        const QString text = header->model()->headerData(section, header->orientation()).toString();
        if (header->isSectionHidden(section) || header->sectionSize(section) == 0 || text.trimmed().isEmpty())
            continue;
        // The section position already allows for scrolling: a section 100 wide that starts at -20
        // is not contained in the header and is left out by the test below.
        const QRect rect(header->sectionViewportPosition(section), 0, header->sectionSize(section),
                         header->height());
        if (!header->rect().contains(rect))
            continue;
        spots.push_back({QString("header '") + shortText(text) + "'", visibleRect(header, window, rect)});
    }
}

/// The texts `widget` itself draws, as rectangles of the window.
void addSpots(QWidget* widget, const QWidget* window, std::vector<Spot>& spots)
{
    const QString kind = widget->metaObject()->className();
    // Takes the widget's full rectangle without working out where the text lies in it, because
    // only pixels that change with the text colour are counted as text later.
    auto whole = [&](const QString& text) {
        if (!text.trimmed().isEmpty())
            spots.push_back(
                {kind + " '" + shortText(text) + "'", visibleRect(widget, window, widget->rect())});
    };
    // The order of the branches matters: check boxes and radio buttons are abstract buttons as
    // well, so they have to be caught before the general button branch.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (label->pixmap().isNull())
            whole(label->text());
    } else if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
        // The caption beside the box only: a ticked box stands out whatever the caption does.
        auto* button = static_cast<QAbstractButton*>(widget);
        // initFrom() fills in only what every widget has, such as state and rectangle. The caption
        // and icon are added by hand, so that the style gets the full description of the button.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        const auto element =
            qobject_cast<QCheckBox*>(widget) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
        if (!option.text.trimmed().isEmpty())
            spots.push_back(
                {kind + " '" + shortText(option.text) + "'",
                 visibleRect(widget, window, widget->style()->subElementRect(element, &option, widget))});
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        whole(button->text());
    } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
        whole(field->text());
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        whole(combo->currentText());
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        // The title only: the controls inside are measured on their own.
        if (!group->title().isEmpty())
            spots.push_back({kind + " '" + group->title() + "'",
                             visibleRect(widget, window,
                                         QRect(0, 0, widget->width(), group->fontMetrics().height() + 2))});
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(widget)) {
        if (!text->toPlainText().trimmed().isEmpty())
            spots.push_back({kind + " '" + shortText(text->toPlainText()) + "'",
                             visibleRect(text->viewport(), window, text->viewport()->rect())});
    } else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) {
        addViewSpots(view, window, spots);
    } else if (auto* bar = qobject_cast<QMenuBar*>(widget)) {
        // The entries are actions and not widgets, so the caller's check for visible and enabled
        // widgets does not cover them.
        for (QAction* action : bar->actions())
            if (action->isVisible() && action->isEnabled() && !action->text().isEmpty())
                spots.push_back({"menu '" + action->text() + "'",
                                 visibleRect(widget, window, bar->actionGeometry(action))});
    }
}

// One fixed pixel format lets the values of two renders be compared directly.
QImage render(QWidget* window)
{
    return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

/// The most common colour of `image` in `rect`, of the pixels `other` has alike (all of them
/// when `other` is `image`).
QRgb mostCommon(const QImage& image, const QImage& other, const QRect& rect)
{
    std::map<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixel(x, y) == other.pixel(x, y))
                ++counts[image.pixel(x, y)];
    // Stays 0, which is black as a QColor, if no pixel was counted. The comparison below is
    // strict, so of two colours with 50 pixels each the one with the lower value, first in the
    // map, wins.
    QRgb best = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) {
            best = colour;
            most = n;
        }
    return best;
}

} // namespace

// The image is compared with itself, so every pixel counts. The rectangle is cut to the image
// because pixel() must not be asked for a point outside it.
QColor mostCommonColour(QWidget* widget, const QRect& rect)
{
    const QImage image = render(widget);
    return QColor(mostCommon(image, image, rect & image.rect()));
}

// Gives one result for each spot that shows, in the order the spots were collected. A text without
// a changed pixel is still returned, with `found` not set here, so a caller can tell it from one
// with poor contrast.
std::vector<DrawnText> measureDrawnTexts(QWidget* window)
{
    std::vector<Spot> spots;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren() returns descendants only, and the window's own palette has to be marked too.
    widgets.prepend(window);
    for (QWidget* w : widgets)
        if (w->isVisibleTo(window) && w->isEnabled() && !w->isWindow())
            addSpots(w, window, spots);
    if (window->isEnabled())
        addSpots(window, window, spots);

    // Has to be taken before the palettes change, as it holds the real colours.
    const QImage drawn = render(window);
    // Text colours only: backgrounds, frames and icons stay as they were.
    const QColor marker(0xFF, 0x00, 0xFF);
    for (QWidget* w : widgets) {
        // Each widget is marked by itself, because a colour set on a widget's own palette is not
        // replaced by its parent's.
        QPalette palette = w->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                              QPalette::BrightText, QPalette::HighlightedText, QPalette::PlaceholderText,
                              QPalette::Link, QPalette::LinkVisited})
                palette.setColor(group, role, marker);
        w->setPalette(palette);
    }
    // The text colour must be the only thing that changes between the two renders, since any other
    // differing pixel inside a spot would be taken for text. No event loop is run here between
    // them.
    const QImage marked = render(window);

    std::vector<DrawnText> texts;
    for (const Spot& spot : spots) {
        DrawnText t;
        t.what = spot.what;
        t.rect = spot.rect & drawn.rect();
        if (t.rect.isEmpty())
            continue;
        // The background is taken around the text, not over the whole control: a button's
        // gradient or an item's icon does not count.
        QRect around;
        // Grows a box around the changed pixels: changes at x 10 and x 40 give a box from 10 to
        // 40, however wide the control is.
        for (int y = t.rect.top(); y <= t.rect.bottom(); ++y)
            for (int x = t.rect.left(); x <= t.rect.right(); ++x)
                if (drawn.pixel(x, y) != marked.pixel(x, y))
                    around |= QRect(x, y, 1, 1);
        // Only pixels alike in both renders are counted, so the letters cannot be taken for their
        // own background. If nothing changed, the whole spot is used instead.
        const QRgb background = mostCommon(drawn, marked, around.isEmpty() ? t.rect : around);
        t.background = QColor(background);
        // An empty box has its bottom above its top, so the loop does not run and the text stays
        // without a colour.
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x) {
                const QRgb pixel = drawn.pixel(x, y);
                if (pixel == marked.pixel(x, y))
                    continue;
                const double ratio = contrastRatio(rgb(pixel), rgb(background));
                // Smoothed edges blend into the background and contrast less than the core of a
                // letter, so the highest ratio stands for the text: of 3 and 12 in one spot, 12 is
                // kept. The first text pixel is taken whatever its ratio.
                if (!t.found || ratio > t.ratio) {
                    t.found = true;
                    t.ratio = ratio;
                    t.text = QColor(pixel);
                }
            }
        texts.push_back(t);
    }
    return texts;
}

} // namespace testing_support
