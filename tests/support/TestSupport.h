#pragma once
// Shared fixtures for the tests.

#include "platform/ScriptedPrompt.h"

// Installs a fresh ScriptedPrompt for the lifetime of the object.
class PromptScope {
public:
    PromptScope() { SetUserPrompt(&prompt); }
    ~PromptScope() { SetUserPrompt(nullptr); }
    PromptScope(const PromptScope &) = delete;
    PromptScope &operator=(const PromptScope &) = delete;
    ScriptedPrompt prompt;
};

// The first line of each message: what the window's own text is, without
// the details added beneath it.
inline QStringList FirstLines(const QStringList &messages) {
    QStringList out;
    for (const QString &m : messages)
        out << m.section(QLatin1Char('\n'), 0, 0);
    return out;
}
