#pragma once
// The command line's terminal side: results on standard output, everything
// else on standard error; a progress bar on a terminal and plain lines
// otherwise; messages of the link and the model as text instead of dialogs;
// Ctrl-C as a request to stop.

#include "platform/Prompt.h"

#include <QObject>
#include <QString>

class QSocketNotifier;

bool StdinIsTerminal();
bool StderrIsTerminal();

// Whole lines (or text) to standard output and standard error, flushed.
void PrintOut(const QString &text);
void PrintErr(const QString &text);

// Progress on standard error: a bar redrawn in place on a terminal, plain
// lines otherwise (one per phase and one per written request).
class Progress {
public:
    explicit Progress(bool terminal);
    ~Progress();

    void Phase(const QString &text);
    // A read of `done` of `maximum` requests: the bar only.
    void Reading(int done, int maximum);
    // Written request index (0-based) of count.
    void Step(int index, int count, const QString &name);
    // A line of its own without a terminal; on one, the bar's label.
    void Note(const QString &text);
    // Ends a bar's line so that the next text starts on its own.
    void Finish();

private:
    void Draw(int done, int maximum, const QString &label);
    bool terminal;
    bool drawn = false;
    QString phase;
    int lastDone = 0;
    int lastMaximum = 0;
};

// Messages go to standard error as "Title: text"; a question is answered
// No, an input box or a file dialog Cancel: nothing ever waits for a person.
class CliPrompt : public Prompt {
public:
    MsgResult MsgBox(const QString &text, const QString &title, MsgIcon icon,
                     MsgButtons buttons) override;
    std::optional<QString> InputBox(const QString &text, const QString &title,
                                    const QString &defaultText) override;
    QString OpenFile(const FileDialogRequest &req) override;
    QString SaveFile(const FileDialogRequest &req) override;
    std::optional<uint32_t> ChooseColour(uint32_t initial, const QRect &centreOn) override;
    void Beep() override {}
    void Notice(const QString &text, const QString &title) override;
};

// Ctrl-C and SIGTERM while installed: the first asks the running command to
// stop at its next safe point (Requested() turns true, the waits wake up),
// the second ends the program at once, after printing the text last given
// to SetInterruptText.
class Interrupts : public QObject {
    Q_OBJECT
public:
    Interrupts();
    ~Interrupts() override;
    bool Requested() const;

signals:
    void interrupted();

private:
    QSocketNotifier *notifier = nullptr;
};

// What a second Ctrl-C prints before it ends the program: where the running
// command stands. Prepared here, as the signal handler may only copy bytes.
void SetInterruptText(const QString &text);

enum class Answer { Yes, No, Interrupted };
// Asks on the terminal; Yes only for an answer beginning with y or Y; a
// closed input is No, Ctrl-C or SIGTERM while asking is Interrupted.
Answer AskYes(const QString &question);
