#pragma once
// Everything modal goes through one Prompt: message boxes, the input box, the
// file dialogs, the colour chooser and the beep. The application installs the
// Qt implementation; tests install a ScriptedPrompt, so no test ever blocks
// on a real dialog.

#include <QRect>
#include <QString>
#include <cstdint>
#include <optional>

enum class MsgIcon { None, Information, Question, Warning, Error };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No };

struct FileDialogRequest {
    QString Title;
    QString Filter; // "INI Files (*.ini)|*.ini"
    QString InitialDir;
    QString DefaultName;
};

class Prompt {
public:
    virtual ~Prompt() = default;
    virtual MsgResult MsgBox(const QString &text, const QString &title, MsgIcon icon,
                             MsgButtons buttons = MsgButtons::Ok) = 0;
    // Empty optional on Cancel.
    virtual std::optional<QString> InputBox(const QString &text, const QString &title,
                                            const QString &defaultText) = 0;
    // Empty string on Cancel.
    virtual QString OpenFile(const FileDialogRequest &req) = 0;
    virtual QString SaveFile(const FileDialogRequest &req) = 0;
    // Colours are 0xRRGGBB; empty optional on Cancel. A valid centreOn (in
    // screen coordinates) puts the chooser's centre on that rectangle's.
    virtual std::optional<uint32_t> ChooseColour(uint32_t initial,
                                                 const QRect &centreOn = QRect()) = 0;
    virtual void Beep() = 0;
    // A message that asks nothing and does not wait: shown beside whatever
    // runs, which goes on meanwhile.
    virtual void Notice(const QString &text, const QString &title) = 0;
};

// The prompt in use. Never null: before one is installed a ScriptedPrompt
// that answers OK / Cancel stands in. A window that is closing is answered
// at once as Cancel (No, OK for a plain message) would answer it, and sees
// nothing shown.
Prompt &UserPrompt();
// Installs p (not owned); nullptr goes back to the stand-in.
void SetUserPrompt(Prompt *p);
