/*
 * Places top-level windows by centring a widget's frame in the available area of its screen, or of
 * the primary screen when it has none.
 */
#include "platform/widgets/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void CentreOnScreen(QWidget *w) {
    QScreen *s = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect a = s->availableGeometry();
    w->move(a.x() + (a.width() - w->frameGeometry().width()) / 2,
            a.y() + (a.height() - w->frameGeometry().height()) / 2);
}

void FixSizeAndCentre(QWidget *w) {
    w->adjustSize();
    w->setFixedSize(w->size());
    CentreOnScreen(w);
}
