/*
 * Makes the icons for file rows, tree nodes and the program itself. A picture index is first
 * brought into range, then looked up in a cache; on a miss one of three painters draws a 32 by 32
 * pixmap, which the icon falls back on when the desktop theme has no icon of the wanted name. The
 * logo takes another path: it is read from the compiled-in resources, which are registered before
 * the first use.
 */
#include "gui/widgets/icons.h"

#include "core/filerow.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// One entry of the table below. The table is read at index - 1, so its order must follow the
// picture indexes, and a new entry also needs the upper bound in filePicture raised.
struct Picture
{
    const char* theme;
    QColor colour;
    const char* mark; ///< short text drawn on the fallback page
};

// freedesktop theme icon names, by picture index.
const Picture pictures[] = {
    {"image-x-generic", QColor(0x3a, 0x8f, 0x3a), "IMG"},
    {"text-html", QColor(0x2a, 0x6f, 0xc9), "WEB"},
    {"text-x-generic", QColor(0x80, 0x80, 0x80), ""},
    {"image-x-generic", QColor(0x9c, 0x4d, 0xcc), "GIF"},
    {"text-x-script", QColor(0xc9, 0x8a, 0x10), "JS"},
    {"audio-x-generic", QColor(0xd0, 0x40, 0x80), "\u266a"},
    {"package-x-generic", QColor(0x8b, 0x5a, 0x2b), "ZIP"},
    {"video-x-generic", QColor(0xc0, 0x30, 0x30), "\u25b6"},
    {"application-x-executable", QColor(0x30, 0x30, 0x30), "EXE"},
    {"text-x-generic", QColor(0x50, 0x70, 0x90), "TXT"},
    {"network-server", QColor(0x40, 0x60, 0x80), ""},
    {"folder", QColor(0xe8, 0xb8, 0x30), ""},
    {"folder-open", QColor(0xe8, 0xb8, 0x30), ""},
};

// Draws a sheet with its top right corner cut off. The band is painted after the sheet because it
// covers the sheet's lower part, from y 18 to 30, and the mark goes on last, in white. With an
// empty mark only the coloured band shows.
QPixmap drawPage(const Picture& p)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath page;
    page.moveTo(6, 2);
    page.lineTo(20, 2);
    page.lineTo(27, 9);
    page.lineTo(27, 30);
    page.lineTo(6, 30);
    page.closeSubpath();
    painter.setPen(QPen(p.colour.darker(140), 1.2));
    painter.setBrush(Qt::white);
    painter.drawPath(page);
    painter.fillRect(QRectF(6, 18, 21, 12), p.colour);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(8);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(6, 18, 21, 12), Qt::AlignCenter, QString::fromUtf8(p.mark));
    return pixmap;
}

QPixmap drawFolder(const Picture& p, bool open)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(p.colour.darker(150), 1.2));
    painter.setBrush(p.colour.darker(110));
    // The tab goes first, so that the folder's body, starting at y 9, covers its lower half.
    painter.drawRoundedRect(QRectF(2, 6, 12, 6), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(2, 9, 28, 19), 2, 2);
    if (open) {
        painter.setBrush(p.colour.lighter(120));
        QPolygonF flap({QPointF(7, 14), QPointF(31, 14), QPointF(27, 28), QPointF(2, 28)});
        painter.drawPolygon(flap);
    }
    return pixmap;
}

QPixmap drawServer(const Picture& p)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(p.colour.darker(150), 1.2));
    for (int i = 0; i < 3; ++i) {
        // Each unit sits 9 pixels below the last and is lighter: tops at 3, 12 and 21, lightness
        // 130, 150 and 170.
        painter.setBrush(p.colour.lighter(130 + i * 20));
        painter.drawRoundedRect(QRectF(5, 3 + i * 9, 22, 8), 1.5, 1.5);
        painter.setBrush(QColor(0x40, 0xd0, 0x40));
        painter.drawEllipse(QPointF(22, 7 + i * 9), 1.5, 1.5);
    }
    return pixmap;
}

} // namespace

QIcon filePicture(int index)
{
    static QHash<int, QIcon> cache;
    // Done before the lookup, so all out-of-range indexes share the plain file's cache entry and
    // the table is never read outside its bounds.
    if (index < 1 || index > 13)
        index = IconFile;
    auto it = cache.find(index);
    if (it != cache.end())
        return *it;
    const Picture& p = pictures[index - 1];
    QPixmap fallback = index == IconFolder       ? drawFolder(p, false)
                       : index == IconFolderOpen ? drawFolder(p, true)
                       : index == IconServer     ? drawServer(p)
                                                 : drawPage(p);
    // The cached icon is kept until the program ends, so the pixmap is drawn at most once for an
    // index.
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(p.theme), QIcon(fallback));
    cache.insert(index, icon);
    return icon;
}

// Kept at global scope, outside the unnamed namespace above, because Q_INIT_RESOURCE does not work
// inside a namespace.
static void loadResources()
{
    // The resources live in a static library, which does not register them by itself.
    Q_INIT_RESOURCE(resources);
}

QIcon productLogo()
{
    // A static's initialiser runs once, so the resources are registered on the first call only.
    static bool loaded = (loadResources(), true);
    (void)loaded;
    return QIcon(QStringLiteral(":/quillon/logo.svg"));
}
