// The console answer parsers on arbitrary text: the first line is the
// expected text, the rest the console's answer. No input may crash, and a
// byte is only ever taken from a well-formed editing prompt.

#include "eeprom/ConsoleAnswer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nl = text.indexOf(QLatin1Char('\n'));
    const QString expect = nl < 0 ? text : text.left(nl);
    const QString answer = nl < 0 ? QString() : text.mid(nl + 1);

    const EditAnswerResult r = ParseEditAnswer(answer, expect);
    const qsizetype arrow = answer.indexOf(QLatin1String("-->"));
    if ((r.Kind == EditAnswer::Incomplete) != (arrow < 0)) abort();
    if (r.Kind == EditAnswer::Value) {
        // expect sits before the arrow and the digits of the value between.
        const QString key = TrimSpaces(expect);
        const qsizetype at = answer.indexOf(key, 0, Qt::CaseInsensitive);
        if (key.isEmpty() || at < 0 || at > arrow) abort();
        const QString between = TrimSpaces(answer.mid(at + key.size(), arrow - at - key.size()));
        const auto v = ParseByteValue(between);
        if (!v || *v != r.Value) abort();
    }

    if (const auto before = TextBeforePrompt(answer, expect)) {
        if (expect.isEmpty() || before->size() > answer.size()) abort();
        if (!answer.mid(before->size()).startsWith(expect, Qt::CaseInsensitive)) abort();
    }
    if (const auto v = ParseByteValue(answer)) {
        if (ParseByteValue(QString::number(*v)) != v) abort();
    }
    return 0;
}
