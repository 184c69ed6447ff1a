/*
 * Each Prompt call first appends a Record and then takes its answer from the front of a queue for
 * its kind, filled by the Answer methods. An empty queue gives the answer Cancel would give.
 * OpenFile and SaveFile share one queue. Messages, Notices and Beeps count or list Records by
 * kind.
 */
#include "platform/ScriptedPrompt.h"

MsgResult ScriptedPrompt::MsgBox(const QString &text, const QString &title, MsgIcon icon,
                                 MsgButtons buttons) {
    Records.append({Kind::Message, text, title, icon, buttons, {}});
    if (!msgAnswers.empty()) {
        MsgResult r = msgAnswers.front();
        msgAnswers.pop_front();
        return r;
    }
    // Unscripted: No for a Yes/No box and Ok otherwise, the same answer the gate gives a closing
    // window.
    return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
}

std::optional<QString> ScriptedPrompt::InputBox(const QString &text, const QString &title,
                                                const QString &defaultText) {
    LastInputDefault = defaultText;
    Records.append({Kind::Input, text, title, MsgIcon::None, MsgButtons::Ok, {}});
    if (inputAnswers.empty()) return std::nullopt;
    // The answered flag tells a scripted Cancel apart from an answer that is an empty string.
    const auto [answered, answer] = inputAnswers.front();
    inputAnswers.pop_front();
    if (!answered) return std::nullopt;
    return answer;
}

QString ScriptedPrompt::OpenFile(const FileDialogRequest &req) {
    // The filter is stored as Text, and the whole request is kept in File for tests that check the
    // title or folder.
    Records.append({Kind::OpenFile, req.Filter, req.Title, MsgIcon::None, MsgButtons::Ok, req});
    if (fileAnswers.empty()) return {};
    QString r = fileAnswers.front();
    fileAnswers.pop_front();
    return r;
}

QString ScriptedPrompt::SaveFile(const FileDialogRequest &req) {
    Records.append({Kind::SaveFile, req.Filter, req.Title, MsgIcon::None, MsgButtons::Ok, req});
    // Shares fileAnswers with OpenFile, so file answers are used in the order the dialogs of
    // either kind appear.
    if (fileAnswers.empty()) return {};
    QString r = fileAnswers.front();
    fileAnswers.pop_front();
    return r;
}

std::optional<uint32_t> ScriptedPrompt::ChooseColour(uint32_t initial, const QRect &centreOn) {
    LastColourInitial = initial;
    LastColourCentre = centreOn;
    Records.append({Kind::Colour, {}, {}, MsgIcon::None, MsgButtons::Ok, {}});
    // A scripted empty optional also answers as Cancel.
    if (colourAnswers.empty()) return std::nullopt;
    auto r = colourAnswers.front();
    colourAnswers.pop_front();
    return r;
}

void ScriptedPrompt::Beep() {
    Records.append({Kind::Beep, {}, {}, MsgIcon::None, MsgButtons::Ok, {}});
}

void ScriptedPrompt::Notice(const QString &text, const QString &title) {
    Records.append({Kind::Notice, text, title, MsgIcon::Information, MsgButtons::Ok, {}});
}

QStringList ScriptedPrompt::Notices() const {
    QStringList out;
    for (const auto &r : Records)
        if (r.kind == Kind::Notice) out << r.Text;
    return out;
}

QStringList ScriptedPrompt::Messages() const {
    QStringList out;
    for (const auto &r : Records)
        if (r.kind == Kind::Message) out << r.Text;
    return out;
}

// Adds one for each Beep record; bool converts to 0 or 1.
int ScriptedPrompt::Beeps() const {
    int n = 0;
    for (const auto &r : Records)
        n += r.kind == Kind::Beep;
    return n;
}
