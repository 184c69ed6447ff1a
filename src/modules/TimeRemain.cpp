/*
 * Holds the progress globals and formats the percentage done and the time left, measured from the
 * start that StartTimeRemain records.
 */
#include "modules/TimeRemain.h"

#include <cmath>

uint8_t ProgressActive = 0;
QString ProgressPercent;
QDateTime ProgressStartTime;

void StartTimeRemain() {
    ProgressStartTime = QDateTime::currentDateTime();
}

QString PercentText(int value, int maximum) {
    // A zero maximum would divide by zero, so it reads "0".
    if (maximum == 0) return "0";
    return QString::number(std::lround(100.0 * value / maximum));
}

QString TimeLeftText(const QString &p) {
    return TimeLeftText(p, QDateTime::currentDateTime());
}

QString TimeLeftText(const QString &p, const QDateTime &now) {
    bool ok = false;
    const double percent = p.toDouble(&ok);
    if (!ok || percent <= 0) return {};
    // Whole seconds crossed since the start, as a calendar difference counts them.
    const qint64 elapsed = ProgressStartTime.isValid()
                               ? now.toSecsSinceEpoch() - ProgressStartTime.toSecsSinceEpoch()
                               : 0;
    // Example: 30 s elapsed at 25 percent gives 30 / 25 * 75 = 90 s, which is shown as "01:30".
    const double remaining = elapsed / percent * (100.0 - percent);
    // Hours drop out, because the minutes wrap at 60.
    const long minutes = static_cast<long>(remaining / 60.0) % 60;
    const long seconds = std::lround(remaining) % 60;
    return QString("%1:%2").arg(minutes, 2, 10, QChar('0')).arg(seconds, 2, 10, QChar('0'));
}
