#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <optional>

// The windows are laid out in twips, 15 to the pixel at 96 dots per inch.

inline int twips(int value)
{
    return (value + 7) / 15;
}

/// Places a widget at left, top, width, height given in twips.
inline void placeTwips(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

/// Places a label-like widget at left, top in twips, at the size of its text.
inline void placeTwips(QWidget* widget, int left, int top)
{
    widget->adjustSize();
    widget->move(twips(left), twips(top));
}

/// A caption at left, top in twips, at the size of its text (in `font` when given).
inline QLabel* makeLabel(const QString& caption, QWidget* parent, int left, int top,
                         const std::optional<QFont>& font = std::nullopt)
{
    auto* label = new QLabel(caption, parent);
    if (font)
        label->setFont(*font);
    placeTwips(label, left, top);
    return label;
}

/// Moves a window to the middle of the primary screen's free area.
inline void centreOnScreen(QWidget* window)
{
    if (auto* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // A window not sized by hand takes the size its layout asks for when it is shown.
        const QSize size = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
        window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

/// Widens a control that is narrower than its text needs in the font it has.
inline void fitToText(QWidget* widget)
{
    if (widget->width() < widget->sizeHint().width())
        widget->resize(widget->sizeHint().width(), widget->height());
}

/// Keeps a caption clear of the field after it, whatever the font: the field then starts
/// just after the caption and keeps its right edge.
inline void keepClearOf(const QWidget* caption, QWidget* field)
{
    const int start = caption->geometry().right() + 4;
    if (field->x() < start)
        field->setGeometry(start, field->y(), field->geometry().right() + 1 - start, field->height());
}

/// The background of a control: what it draws its content on (a list, a text box, a button).
inline void setBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Button, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

/// The background of a window or panel, leaving its controls' own colours alone.
inline void setWindowColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

namespace colours {
inline const QColor windowGrey(0xC0, 0xC0, 0xC0);
inline const QColor lightBlue(0xC0, 0xC0, 0xFF);
inline const QColor panelGrey(0xE0, 0xE0, 0xE0);
} // namespace colours
