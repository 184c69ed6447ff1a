/*
 * Parses console output with plain string scans: TrimSpaces cuts the padding, TextBeforePrompt
 * finds an expected prompt, and ParseEditAnswer combines both with ParseByteValue to read the byte
 * an editing prompt shows.
 */
#include "eeprom/ConsoleAnswer.h"

namespace {
const QString Arrow = QStringLiteral("-->");
}

QString TrimSpaces(const QString &s) {
    qsizetype from = 0, to = s.size();
    while (from < to && s[from] == QLatin1Char(' '))
        ++from;
    while (to > from && s[to - 1] == QLatin1Char(' '))
        --to;
    return s.mid(from, to - from);
}

std::optional<QString> TextBeforePrompt(const QString &response, const QString &expect) {
    if (expect.isEmpty()) return std::nullopt;
    const qsizetype at = response.indexOf(expect, 0, Qt::CaseInsensitive);
    if (at < 0) return std::nullopt;
    return response.left(at);
}

std::optional<uint8_t> ParseByteValue(const QString &text) {
    if (text.isEmpty()) return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // Checked after every digit, so a long digit string stops before int can overflow: "256"
        // fails at 256, while "007" still gives 7.
        if (value > 255) return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}

EditAnswerResult ParseEditAnswer(const QString &answer, const QString &expect) {
    const QString text = TrimSpaces(answer);
    const qsizetype arrow = text.indexOf(Arrow);
    if (arrow < 0) return {EditAnswer::Incomplete, 0};
    const QString key = TrimSpaces(expect);
    if (key.isEmpty()) return {EditAnswer::Refused, 0};
    const qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive);
    // The key must end at or before the arrow; for "B(12)=34-->" and "B(12)=", the key ends at 6
    // and the arrow is at 8, so the two characters between give 34.
    if (at < 0 || at + key.size() > arrow) return {EditAnswer::Refused, 0};
    const auto value =
        ParseByteValue(TrimSpaces(text.mid(at + key.size(), arrow - at - key.size())));
    if (!value) return {EditAnswer::Refused, 0};
    return {EditAnswer::Value, *value};
}
