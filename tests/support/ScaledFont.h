#pragma once
// The application's font at a multiple of its size for one test, as a user
// with large text has it; windows created meanwhile take it up.

#include <QApplication>
#include <QFont>

class ScaledFont {
public:
    explicit ScaledFont(qreal scale) : before(QApplication::font()) {
        QFont f = before;
        if (f.pointSizeF() > 0)
            f.setPointSizeF(f.pointSizeF() * scale);
        else
            f.setPixelSize(qRound(f.pixelSize() * scale));
        QApplication::setFont(f);
    }
    ~ScaledFont() { QApplication::setFont(before); }
    ScaledFont(const ScaledFont &) = delete;
    ScaledFont &operator=(const ScaledFont &) = delete;

private:
    QFont before;
};
