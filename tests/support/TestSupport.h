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
