/*
 * Provides console I/O for a command-line front end: text goes to stdout or stderr in the local
 * 8-bit encoding, Progress draws a one-line bar on a terminal or plain lines otherwise, and
 * CliPrompt answers dialog requests without reading input. Interrupts routes SIGINT and SIGTERM
 * into a counter. Outside Windows it also writes a byte to a non-blocking pipe that a
 * QSocketNotifier watches, so the event loop emits interrupted(). A second signal writes the
 * current interrupt text and exits at once. AskYes waits on stdin and that pipe together, so a
 * signal also ends a question.
 */
#include "cli/Console.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

// Reset by each Interrupts constructor. Requested and AskYes compare against it.
volatile sig_atomic_t signalCount = 0;

// Two buffers: the handler reads the one `interruptText` names while the
// other is filled, so it never sees half a text.
constexpr size_t InterruptTextSize = 4096;
char interruptBuffers[2][InterruptTextSize];
volatile sig_atomic_t interruptLength[2] = {0, 0};
volatile sig_atomic_t interruptText = 0;
#ifndef Q_OS_WIN
// The handler's byte wakes the event loop, so a waiting command sees it at once.
int signalPipe[2] = {-1, -1};
struct sigaction previousInt, previousTerm;
#endif

// Runs in signal context, so it uses only write, errno and _Exit. errno is saved around the pipe
// write so the interrupted code keeps its own error value.
void OnSignal(int) {
    signalCount = signalCount + 1;
    if (signalCount > 1) {
#ifndef Q_OS_WIN
        const int t = interruptText;
        if (interruptLength[t] > 0) {
            [[maybe_unused]] const ssize_t n =
                write(STDERR_FILENO, interruptBuffers[t], size_t(interruptLength[t]));
        }
#endif
        // _Exit skips destructors and stdio flushing, so a second Ctrl-C ends the program even
        // while cleanup is stuck.
        std::_Exit(130);
    }
#ifndef Q_OS_WIN
    const char c = 1;
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &c, 1);
    errno = saved;
#endif
}

// Falls back to 80 columns on Windows, when stderr is not a terminal, or when it reports 20
// columns or fewer.
int TerminalWidth() {
#ifndef Q_OS_WIN
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
#endif
    return 80;
}

// Flushes after every write so bar redraws and prompts show before the program blocks.
void Write(FILE *f, const QString &text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fflush(f);
}

} // namespace

bool StdinIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) == 1;
#endif
}

bool StderrIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

void PrintOut(const QString &text) {
    Write(stdout, text);
}

void PrintErr(const QString &text) {
    Write(stderr, text);
}

// ---------------------------------------------------------------- progress

Progress::Progress(bool terminal) : terminal(terminal) {}

Progress::~Progress() {
    Finish();
}

// Clears drawn, so a second call prints nothing.
void Progress::Finish() {
    if (drawn) PrintErr(QStringLiteral("\n"));
    drawn = false;
}

void Progress::Phase(const QString &text) {
    Finish();
    phase = text;
    if (!terminal)
        PrintErr(text + QLatin1Char('\n'));
    else
        Draw(0, 0, QString());
}

void Progress::Reading(int done, int maximum) {
    if (terminal) Draw(done, maximum, QString());
}

// index is zero-based: Step(0, 5, "x") prints "[1/5] x".
void Progress::Step(int index, int count, const QString &name) {
    if (terminal)
        Draw(index, count, QStringLiteral("%1/%2 %3").arg(index + 1).arg(count).arg(name));
    else
        PrintErr(QStringLiteral("[%1/%2] %3\n").arg(index + 1).arg(count).arg(name));
}

// Reuses the last counts so the bar keeps its fill while only the label changes.
void Progress::Note(const QString &text) {
    if (terminal)
        Draw(lastDone, lastMaximum, text);
    else
        PrintErr(text + QLatin1Char('\n'));
}

void Progress::Draw(int done, int maximum, const QString &label) {
    constexpr int BarWidth = 24;
    lastDone = done;
    lastMaximum = maximum;
    // Integer division: with done 3 of 8 this gives 24*3/8 = 9 '#' and 15 '.', and 37%. With
    // maximum 0 only the phase and label are shown.
    const int filled = maximum > 0 ? std::min(BarWidth, BarWidth * done / maximum) : 0;
    QString line = phase;
    if (maximum > 0)
        line += QStringLiteral(" [%1%2] %3%")
                    .arg(QString(filled, QLatin1Char('#')),
                         QString(BarWidth - filled, QLatin1Char('.')))
                    .arg(100 * done / maximum);
    if (!label.isEmpty()) line += QLatin1Char(' ') + label;
    // Keeps the line narrower than the terminal so the carriage-return redraw stays on one row.
    const int width = TerminalWidth() - 1;
    if (line.size() > width) line = line.left(width);
    // Carriage return and erase the line: the bar is redrawn in place.
    PrintErr(QStringLiteral("\r\x1b[K") + line);
    drawn = true;
}

// ---------------------------------------------------------------- prompt

MsgResult CliPrompt::MsgBox(const QString &text, const QString &title, MsgIcon,
                            MsgButtons buttons) {
    QString body = text;
    // Continuation lines are indented two spaces under the first.
    body.replace(QLatin1Char('\n'), QStringLiteral("\n  "));
    QString prefix = title.isEmpty() ? QString() : title + QStringLiteral(": ");
    // A progress bar may stand on the line: the message takes its place.
    if (StderrIsTerminal()) prefix.prepend(QStringLiteral("\r\x1b[K"));
    // No input is read: a yes/no question is always answered No and says so. Every other button
    // set returns Ok.
    if (buttons == MsgButtons::YesNo) {
        PrintErr(prefix + body + QStringLiteral(" (answered No)\n"));
        return MsgResult::No;
    }
    PrintErr(prefix + body + QLatin1Char('\n'));
    return MsgResult::Ok;
}

// InputBox, the file dialogs and ChooseColour all report no choice, as nullopt or an empty path.
std::optional<QString> CliPrompt::InputBox(const QString &, const QString &, const QString &) {
    return std::nullopt;
}

void CliPrompt::Notice(const QString &text, const QString &title) {
    MsgBox(text, title, MsgIcon::Information, MsgButtons::Ok);
}

QString CliPrompt::OpenFile(const FileDialogRequest &) {
    return {};
}

QString CliPrompt::SaveFile(const FileDialogRequest &) {
    return {};
}

std::optional<uint32_t> CliPrompt::ChooseColour(uint32_t, const QRect &) {
    return std::nullopt;
}

// ---------------------------------------------------------------- interrupts

Interrupts::Interrupts() {
    // Starting from zero means a signal counted under an earlier Interrupts is not seen as new.
    signalCount = 0;
#ifdef Q_OS_WIN
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
#else
    // If the pipe cannot be made, no handlers are installed, and the destructor sees signalPipe[0]
    // < 0 and restores nothing.
    if (pipe2(signalPipe, O_NONBLOCK | O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // No SA_RESTART: a read of the terminal ends at Ctrl-C.
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, &previousInt);
    sigaction(SIGTERM, &sa, &previousTerm);
    notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    // Drains every pending byte first, so a burst of signals gives one interrupted() per wakeup.
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        while (read(signalPipe[0], buf, sizeof buf) > 0) {
        }
        emit interrupted();
    });
#endif
}

Interrupts::~Interrupts() {
#ifdef Q_OS_WIN
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
#else
    if (signalPipe[0] < 0) return;
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
    // The notifier goes before its descriptor is closed.
    delete notifier;
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
#endif
}

bool Interrupts::Requested() const {
    return signalCount > 0;
}

// For example, "Stopping" becomes "\nStopping\n", which starts on a fresh line below any bar. Text
// longer than 4096 bytes is cut.
void SetInterruptText(const QString &text) {
    QByteArray bytes = text.toLocal8Bit();
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += '\n';
    bytes.prepend('\n');
    const int next = 1 - interruptText;
    const size_t n = std::min(size_t(bytes.size()), InterruptTextSize);
    std::memcpy(interruptBuffers[next], bytes.constData(), n);
    interruptLength[next] = sig_atomic_t(n);
    // The index is switched last, after the bytes and the length are in place, so the handler only
    // reads a complete buffer.
    interruptText = next;
}

// ---------------------------------------------------------------- question

Answer AskYes(const QString &question) {
    // A snapshot, so only signals that arrive during the question count.
    const sig_atomic_t before = signalCount;
    PrintErr(question + QStringLiteral(" [y/N] "));
#ifndef Q_OS_WIN
    // Waits for the line and for a signal at once: a Ctrl-C that comes
    // before the read has begun would not end the read.
    for (;;) {
        if (signalCount != before) {
            PrintErr(QStringLiteral("\n"));
            return Answer::Interrupted;
        }
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
        // Without a pipe only stdin is polled. The -1 timeout waits with no limit, and EINTR loops
        // back to check the count again.
        const int ready = poll(fds, signalPipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && fds[0].revents) break;
        // A byte of a signal counted before the question: the count says
        // what is new.
        if (ready > 0 && fds[1].revents && signalCount == before) {
            char buf[16];
            while (read(signalPipe[0], buf, sizeof buf) > 0) {
            }
        }
    }
#endif
    char line[64];
    // At end of input the answer is No unless a signal came.
    if (!std::fgets(line, sizeof line, stdin)) {
        PrintErr(QStringLiteral("\n"));
        return signalCount != before ? Answer::Interrupted : Answer::No;
    }
    if (signalCount != before) return Answer::Interrupted;
    // Only the first character is checked, so an empty line gives No.
    return line[0] == 'y' || line[0] == 'Y' ? Answer::Yes : Answer::No;
}
