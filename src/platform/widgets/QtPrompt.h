#pragma once
// The real dialogs behind the Prompt interface.

#include "platform/Prompt.h"

// Each dialog belongs to the window whose handler asked for it: it sits on
// that window and ends as cancelled when the window closes.
class QtPrompt : public Prompt {
public:
    QtPrompt();
    ~QtPrompt() override;
    QtPrompt(const QtPrompt &) = delete;
    QtPrompt &operator=(const QtPrompt &) = delete;

    MsgResult MsgBox(const QString &text, const QString &title, MsgIcon icon,
                     MsgButtons buttons) override;
    std::optional<QString> InputBox(const QString &text, const QString &title,
                                    const QString &defaultText) override;
    QString OpenFile(const FileDialogRequest &req) override;
    QString SaveFile(const FileDialogRequest &req) override;
    std::optional<uint32_t> ChooseColour(uint32_t initial,
                                         const QRect &centreOn = QRect()) override;
    void Beep() override;
    void Notice(const QString &text, const QString &title) override;
};

// "INI Files (*.ini)|*.ini" -> "INI Files (*.ini)"
QString QtFileFilter(const QString &filter);
