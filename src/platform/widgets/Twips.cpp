/*
 * Converts between twips and pixels using the primary screen's logical DPI per axis, or a forced
 * DPI when one is set, rounding to the nearest whole unit.
 */
#include "platform/widgets/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace {
double dpiOverride = 0;

double Dpi(bool horizontal) {
    if (dpiOverride > 0) return dpiOverride;
    if (QScreen *s = QGuiApplication::primaryScreen())
        return horizontal ? s->logicalDotsPerInchX() : s->logicalDotsPerInchY();
    // With no screen at all, 96 dpi is assumed.
    return 96.0;
}

int ToPixels(int twips, bool horizontal) {
    // At 96 dpi, 1440 twips give 96 pixels and 15 twips give 1; at 144 dpi the same 15 twips give
    // 1.5, which lround turns into 2.
    return static_cast<int>(std::lround(twips * Dpi(horizontal) / 1440.0));
}

int ToTwips(int pixels, bool horizontal) {
    return static_cast<int>(std::lround(pixels * 1440.0 / Dpi(horizontal)));
}
} // namespace

int TwipsToPixelsX(int twips) {
    return ToPixels(twips, true);
}
int TwipsToPixelsY(int twips) {
    return ToPixels(twips, false);
}
int PixelsToTwipsX(int pixels) {
    return ToTwips(pixels, true);
}
int PixelsToTwipsY(int pixels) {
    return ToTwips(pixels, false);
}

QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width),
                 TwipsToPixelsY(height));
}

void SetTwipsGeometry(QWidget *w, int left, int top, int width, int height) {
    w->setGeometry(TwipsRect(left, top, width, height));
}

void SetTwipsDpiOverride(double dpi) {
    dpiOverride = dpi;
}
