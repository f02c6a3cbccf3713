#pragma once

#include "core/contrast.h"

#include <QColor>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <initializer_list>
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

inline Rgb toRgb(const QColor& c)
{
    return {static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue())};
}

/// `wanted` where it reads on `background`, else the nearest colour that reads comfortably.
inline QColor readableOn(const QColor& wanted, const QColor& background)
{
    const Rgb r = readableOn(toRgb(wanted), toRgb(background));
    return QColor(r.r, r.g, r.b);
}

/// Sets the text colours `roles` to ones that read on `background`: the desktop's own where
/// they do, else black or white. A fixed background meets the desktop's text colour only where
/// the two go together, and a dark theme's white text on a light grey does not. Disabled text
/// is drawn halfway to the background.
inline void setTextFor(QPalette& palette, const QColor& background,
                       std::initializer_list<QPalette::ColorRole> roles)
{
    const Rgb plain = textOn(toRgb(background));
    for (QPalette::ColorRole role : roles) {
        const QColor own = palette.color(QPalette::Active, role);
        const QColor text = contrastRatio(toRgb(own), toRgb(background)) >= readableContrast
                                ? own
                                : QColor(plain.r, plain.g, plain.b);
        palette.setColor(QPalette::Active, role, text);
        palette.setColor(QPalette::Inactive, role, text);
        palette.setColor(QPalette::Disabled, role,
                         QColor((text.red() + background.red()) / 2, (text.green() + background.green()) / 2,
                                (text.blue() + background.blue()) / 2));
    }
}

/// The background of a control: what it draws its content on (a list, a text box, a button),
/// with text colours that read on it.
inline void setBackground(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Button, colour);
    setTextFor(palette, colour, {QPalette::WindowText, QPalette::Text, QPalette::ButtonText});
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

/// The background of a window or panel, with a caption colour that reads on it, leaving its
/// controls' own colours alone.
inline void setWindowColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    setTextFor(palette, colour, {QPalette::WindowText});
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

namespace colours {
inline const QColor windowGrey(0xC0, 0xC0, 0xC0);
inline const QColor lightBlue(0xC0, 0xC0, 0xFF);
inline const QColor panelGrey(0xE0, 0xE0, 0xE0);
} // namespace colours
