#pragma once
// The start-up children's windows take the utility's size and place, so all
// paint the same area.

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

inline void PlaceAsTheUtility(QWidget &w) {
    // 19800 x 10800 twips at 96 dpi, bounded by the screen as the utility's.
    QSize size(1320, 720);
    QRect screenRect(QPoint(), size);
    if (QScreen *s = QGuiApplication::primaryScreen()) {
        screenRect = s->availableGeometry();
        size = size.boundedTo(screenRect.size() * 0.95);
    }
    w.resize(size);
    w.move(screenRect.center() - QPoint(size.width() / 2, size.height() / 2));
}
