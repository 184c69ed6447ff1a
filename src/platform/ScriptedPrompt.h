#pragma once
// A Prompt that records every request and answers from a script. Unscripted
// requests get the harmless answer: OK, No, Cancel.

#include "platform/Prompt.h"

#include <QList>
#include <QStringList>
#include <deque>

class ScriptedPrompt : public Prompt {
public:
    enum class Kind { Message, Input, OpenFile, SaveFile, Colour, Beep, Notice };
    struct Record {
        Kind kind;
        QString Text; // message or input text, file dialog filter
        QString Title;
        MsgIcon Icon = MsgIcon::None;
        MsgButtons Buttons = MsgButtons::Ok;
        FileDialogRequest File;
    };

    // Script answers, consumed in order per kind.
    void AnswerMessage(MsgResult r) { msgAnswers.push_back(r); }
    void AnswerInput(std::optional<QString> s) {
        inputAnswers.push_back({s.has_value(), s.value_or(QString())});
    }
    void AnswerFile(const QString &path) { fileAnswers.push_back(path); }
    void AnswerColour(std::optional<uint32_t> c) { colourAnswers.push_back(c); }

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

    QList<Record> Records;
    // Texts of the message boxes shown, in order.
    QStringList Messages() const;
    int Beeps() const;
    // Texts of the notices shown, in order.
    QStringList Notices() const;
    // The default text of the last input box.
    QString LastInputDefault;
    // What the last colour chooser was asked for.
    uint32_t LastColourInitial = 0;
    QRect LastColourCentre;
    void Clear() { Records.clear(); }

private:
    std::deque<MsgResult> msgAnswers;
    std::deque<std::pair<bool, QString>> inputAnswers; // (answered, text)
    std::deque<QString> fileAnswers;
    std::deque<std::optional<uint32_t>> colourAnswers;
};
