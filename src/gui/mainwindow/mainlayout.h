#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where the main window's controls sit, worked out without widgets: the designed arrangement
// fitted to the font once, then stretched to whatever size the window is given.

/// The main window's controls, in client-area pixels.
struct MainRects
{
    QRect toolbar;
    // Quick-connect bar
    QRect serverLabel, server, userLabel, user, passwordLabel, password, portLabel, port, connect;
    // Local column, top to bottom
    QRect drive, folders, localFiles, status;
    // Remote column, top to bottom
    QRect tree, remoteFiles, log;
    /// The handle between the columns, which moves the split.
    QRect split;

    bool operator==(const MainRects&) const = default;
};

/// What the quick-connect bar's captions, fields and button need in the font they are drawn in.
struct QuickBarNeeds
{
    int serverLabel = 0, userLabel = 0, passwordLabel = 0, portLabel = 0;
    int user = 0, password = 0, port = 0, connect = 0;
};

/// The designed bar made room for `needs`: the button keeps its right edge, each field and its
/// caption are packed leftwards from it (widened where they must be, keeping the designed gaps),
/// and the server field takes what is left. Nothing moves that already fits.
MainRects fitQuickBar(MainRects design, const QuickBarNeeds& needs);

/// The local column's share, in thousandths, of the width the two columns share in `base`.
int baseSplit(const MainRects& base);

/// `base` (arranged for a client area of `baseSize`) in a client area of `size`, the local column
/// taking `split` thousandths of the columns' width. The toolbar and the server field stretch,
/// the rest of the bar keeps to the right edge; the trees take a quarter of the extra height, the
/// lists half and the bottom row (status and log) a quarter. Neither column gets narrower than
/// in `base`, nor the client area smaller.
MainRects layOutMain(const MainRects& base, QSize baseSize, QSize size, int split);

/// The split (for layOutMain) that makes the local column `left` pixels wide in a client area of
/// `size`, as far as the columns' narrowest widths allow.
int splitAt(const MainRects& base, QSize baseSize, QSize size, int left);

/// Whether a window at `place` can be reached on one of `screens`: enough of its top (where the
/// title bar is) lies on one of them to take it with the mouse.
bool reachable(const QRect& place, const QList<QRect>& screens);
