#pragma once
// The gateway CPU console's answers taken apart. Pure functions: the console
// session feeds them what the port delivered.

#include <QString>
#include <cstdint>
#include <optional>

// Removes the spaces (spaces only, not line ends) at both ends: every piece
// of console output is trimmed so before it is kept.
QString TrimSpaces(const QString &s);

// COMPortSend's match: the text before the first occurrence of expect
// (letter case ignored); nothing while expect is absent. An empty expect
// never matches.
std::optional<QString> TextBeforePrompt(const QString &response, const QString &expect);

// ReadWriteEEPROM's match on the byte-editing prompt, e.g. B(12)=34-->.
enum class EditAnswer {
    Incomplete, // no "-->" yet: keep reading
    Value,      // the byte shown after expect
    Refused     // "-->" arrived but expect is not before it, or no byte value
};
struct EditAnswerResult {
    EditAnswer Kind = EditAnswer::Incomplete;
    uint8_t Value = 0;
};
// The value is the text between expect and the first "-->", spaces around it
// ignored; it must be a decimal number from 0 to 255, so a misread answer
// never passes for a byte.
EditAnswerResult ParseEditAnswer(const QString &answer, const QString &expect);

// A byte value as a decimal number 0..255 (digits only), or nothing.
std::optional<uint8_t> ParseByteValue(const QString &text);
