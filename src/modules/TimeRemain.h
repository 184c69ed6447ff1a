#pragma once
// Texts of the progress display: percentage done and estimated time left.

#include <QDateTime>
#include <QString>
#include <cstdint>

extern uint8_t ProgressActive;      // set by every operation that starts the progress timer
extern QString ProgressPercent;     // last percentage text
extern QDateTime ProgressStartTime; // when the current progress display began

// ProgressStartTime = now.
void StartTimeRemain();

// value / maximum x 100, rounded to a whole number: "37".
QString PercentText(int value, int maximum);

// Remaining time as "mm:ss" from the elapsed whole seconds since
// ProgressStartTime and the percentage text p; empty when p is not above 0.
QString TimeLeftText(const QString &p);
QString TimeLeftText(const QString &p, const QDateTime &now);
