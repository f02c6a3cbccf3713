#pragma once

#include <QIcon>

/// Picture `index` (1 to 13, in the order of IconIndex) for the file lists and the remote
/// tree: the desktop theme's icon when it has one, else a picture drawn by the program, so
/// that no row ever shows a blank.
QIcon filePicture(int index);

/// The program's logo (window icon and About box).
QIcon productLogo();
