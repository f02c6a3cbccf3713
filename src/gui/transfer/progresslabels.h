#pragma once

// The labels the progress windows are made of: captions, and the values beside them in blue.

class QLabel;
class QWidget;

/// A caption of the standard height, placed in twips.
QLabel* progressCaption(const char* text, QWidget* parent, int left, int top, int width = 1400);

/// An empty, right-aligned value label in the progress windows' blue, placed in twips.
QLabel* progressValue(QWidget* parent, int left, int top, int width);
