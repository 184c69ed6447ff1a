#include "platform/Prompt.h"

#include "platform/HandlerStack.h"
#include "platform/ScriptedPrompt.h"

namespace {

ScriptedPrompt fallbackPrompt;
Prompt *currentPrompt = nullptr;

Prompt &Installed() {
    return currentPrompt ? *currentPrompt : fallbackPrompt;
}

// A window that is closing has nothing left to ask or tell: a handler of it
// still on the stack (below a wait, or below the prompt that the closing
// cancelled) gets the answer Cancel would give, and the user sees nothing
// stale after the message that explained the closing.
bool AskerClosing() {
    return HandlerStack::IsClosing(HandlerStack::CurrentWindow());
}

class PromptGate final : public Prompt {
public:
    MsgResult MsgBox(const QString &text, const QString &title, MsgIcon icon,
                     MsgButtons buttons) override {
        if (AskerClosing()) return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
        return Installed().MsgBox(text, title, icon, buttons);
    }
    std::optional<QString> InputBox(const QString &text, const QString &title,
                                    const QString &defaultText) override {
        if (AskerClosing()) return std::nullopt;
        return Installed().InputBox(text, title, defaultText);
    }
    QString OpenFile(const FileDialogRequest &req) override {
        if (AskerClosing()) return {};
        return Installed().OpenFile(req);
    }
    QString SaveFile(const FileDialogRequest &req) override {
        if (AskerClosing()) return {};
        return Installed().SaveFile(req);
    }
    std::optional<uint32_t> ChooseColour(uint32_t initial, const QRect &centreOn) override {
        if (AskerClosing()) return std::nullopt;
        return Installed().ChooseColour(initial, centreOn);
    }
    void Beep() override { Installed().Beep(); }
    void Notice(const QString &text, const QString &title) override {
        if (AskerClosing()) return;
        Installed().Notice(text, title);
    }
};

PromptGate gate;

} // namespace

Prompt &UserPrompt() {
    return gate;
}

void SetUserPrompt(Prompt *p) {
    currentPrompt = p;
}
