#pragma once
// Where a window first shows itself.

class QWidget;

// Centres w on the screen's available area.
void CentreOnScreen(QWidget *w);
// A dialog of fixed content: sized to its contents, not resizable, centred.
void FixSizeAndCentre(QWidget *w);
