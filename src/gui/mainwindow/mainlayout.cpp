/*
 * Integer arithmetic on rectangles, with no state kept between calls: each function works from its
 * arguments alone. A base arrangement, its quick-connect bar already widened for the font, is
 * stretched to a window size, and the split between the columns travels as thousandths. Turning a
 * split into pixels and pixels into a split both go through the same shared-width helper, so the
 * two directions must change together. QRect's right() and bottom() are the last pixel inside,
 * which explains the many corrections by one.
 */
#include "gui/mainwindow/mainlayout.h"

#include <algorithm>

namespace {

/// The width the two columns share (less the handle's) in a client area `dx` wider than `base`'s.
int columnsRoom(const MainRects& base, int dx)
{
    const int gap = base.tree.left() - base.drive.right() - 1;
    // Equals both column widths plus `dx`: columns of 300 and 500 with `dx` 200 share 1000.
    return base.tree.right() + dx - base.drive.left() + 1 - gap;
}

/// `rect` moved so that its right edge is at `right`, `width` wide.
QRect endingAt(const QRect& rect, int right, int width)
{
    return {right - width + 1, rect.y(), width, rect.height()};
}

} // namespace

MainRects fitQuickBar(MainRects design, const QuickBarNeeds& needs)
{
    MainRects fit = design;
    fit.connect =
        endingAt(design.connect, design.connect.right(), std::max(design.connect.width(), needs.connect));
    // Right to left: each field ends where the designed gap to the item on its right says, or
    // further left when that item had to move.
    struct Pair
    {
        QRect MainRects::*label;
        QRect MainRects::*field;
        int labelNeed;
        int fieldNeed;
    };
    const Pair pairs[] = {
        {&MainRects::portLabel, &MainRects::port, needs.portLabel, needs.port},
        {&MainRects::passwordLabel, &MainRects::password, needs.passwordLabel, needs.password},
        {&MainRects::userLabel, &MainRects::user, needs.userLabel, needs.user}};
    // Two cursors walk leftwards together, one over the design to measure gaps, the other over the
    // fitted bar to apply them.
    QRect designNext = design.connect;
    QRect fitNext = fit.connect;
    for (const Pair& p : pairs) {
        const QRect field = design.*p.field;
        const int gap = designNext.left() - field.right();
        // If the button's left edge goes from 500 to 480 and the port field ended at 489, the gap
        // is 11 and the field now ends at 469.
        const int right = std::min(field.right(), fitNext.left() - gap);
        fit.*p.field = endingAt(field, right, std::max(field.width(), p.fieldNeed));
        // The caption moves with its field, further when it needs more room.
        const QRect label = design.*p.label;
        const int labelWidth = std::max(label.width(), p.labelNeed);
        const int moved = (fit.*p.field).left() - field.left();
        // The first value keeps the designed distance to the field; the second leaves four clear
        // pixels before it when the caption has grown.
        const int left = std::min(label.left() + moved, (fit.*p.field).left() - 4 - labelWidth);
        fit.*p.label = QRect(left, label.y(), labelWidth, label.height());
        designNext = label;
        fitNext = fit.*p.label;
    }
    fit.serverLabel.setWidth(std::max(design.serverLabel.width(), needs.serverLabel));
    const int gap = design.userLabel.left() - design.server.right();
    // setLeft and setRight move one edge only, so the server field absorbs the change in its
    // width.
    fit.server.setLeft(std::max(design.server.left(), fit.serverLabel.right() + 4));
    fit.server.setRight(std::min(design.server.right(), fit.userLabel.left() - gap));
    return fit;
}

int baseSplit(const MainRects& base)
{
    const int left = base.drive.width();
    const int right = base.tree.width();
    // Adding half the divisor rounds to nearest: widths 400 and 200 give 400300 / 600 = 667.
    return (left * 1000 + (left + right) / 2) / (left + right);
}

MainRects layOutMain(const MainRects& base, QSize baseSize, QSize size, int split)
{
    const int dx = std::max(0, size.width() - baseSize.width());
    const int dy = std::max(0, size.height() - baseSize.height());
    MainRects r = base;

    r.toolbar.setWidth(base.toolbar.width() + dx);
    r.server.setWidth(base.server.width() + dx);
    for (QRect MainRects::*right :
         {&MainRects::userLabel, &MainRects::user, &MainRects::passwordLabel, &MainRects::password,
          &MainRects::portLabel, &MainRects::port, &MainRects::connect})
        (r.*right).translate(dx, 0);

    // The columns share their width (less the handle's) by the split, each at least as wide as
    // designed.
    const int gap = base.tree.left() - base.drive.right() - 1;
    const int room = columnsRoom(base, dx);
    const int minLeft = base.drive.width();
    const int maxLeft = room - base.tree.width();
    // With no extra width both limits equal the base width, so the split has no effect. With
    // columns of 300 and 500 and a room of 1000, a split of 600 is held to 500. The outer max
    // keeps clamp's upper limit from falling below its lower one.
    const int left = std::clamp(static_cast<int>((static_cast<long long>(room) * split + 500) / 1000),
                                minLeft, std::max(minLeft, maxLeft));
    const int rightX = base.drive.left() + left + gap;
    const int rightWidth = room - left;

    const int trees = dy / 4;
    const int bottom = dy / 4;
    // Takes the remainder, so the three shares add up to `dy`: 10 gives 2, 6 and 2.
    const int lists = dy - trees - bottom;
    // `down` is the height gained by the rows above, `taller` the row's own gain, which keeps the
    // vertical gaps as they were.
    const auto place = [](const QRect& b, int x, int width, int down, int taller) {
        return QRect(x, b.y() + down, width, b.height() + taller);
    };
    r.drive = place(base.drive, base.drive.x(), left, 0, 0);
    r.folders = place(base.folders, base.folders.x(), left, 0, trees);
    r.localFiles = place(base.localFiles, base.localFiles.x(), left, trees, lists);
    r.status = place(base.status, base.status.x(), left, trees + lists, bottom);
    r.tree = place(base.tree, rightX, rightWidth, 0, trees);
    r.remoteFiles = place(base.remoteFiles, rightX, rightWidth, trees, lists);
    r.log = place(base.log, rightX, rightWidth, trees + lists, bottom);
    // Needs `r.log` already placed, since the handle runs down to its bottom edge.
    r.split = QRect(base.drive.left() + left, base.drive.top(), gap, r.log.bottom() - base.drive.top() + 1);
    return r;
}

bool reachable(const QRect& place, const QList<QRect>& screens)
{
    const QRect top(place.x(), place.y(), place.width(), std::min(place.height(), 32));
    // Each screen is tested alone, so visible parts on two screens are not added up. A window
    // narrower than 64 pixels must show its full width.
    return std::any_of(screens.begin(), screens.end(), [&top](const QRect& screen) {
        const QRect shown = screen.intersected(top);
        return shown.width() >= std::min(top.width(), 64) && shown.height() >= std::min(top.height(), 16);
    });
}

int splitAt(const MainRects& base, QSize baseSize, QSize size, int left)
{
    const int room = columnsRoom(base, std::max(0, size.width() - baseSize.width()));
    const int fair =
        std::clamp(left, base.drive.width(), std::max(base.drive.width(), room - base.tree.width()));
    // Thousandths are coarser than pixels in a wide window: 1001 of 3000 becomes 334, which lays
    // out as 1002.
    return (fair * 1000 + room / 2) / room;
}
