#pragma once
// Window geometry is given in twips (1/1440 inch). One helper turns it into
// pixels for the screen's DPI, so every window scales the same way.

#include <QRect>

class QWidget;

// Pixels per twip follow the logical DPI of the primary screen
// (96 dpi gives 15 twips per pixel).
int TwipsToPixelsX(int twips);
int TwipsToPixelsY(int twips);
int PixelsToTwipsX(int pixels);
int PixelsToTwipsY(int pixels);
QRect TwipsRect(int left, int top, int width, int height);
// Places w at the given twips geometry within its parent.
void SetTwipsGeometry(QWidget *w, int left, int top, int width, int height);
// Forces a DPI for tests; 0 goes back to the screen's.
void SetTwipsDpiOverride(double dpi);
