#pragma once
// The far end of a pseudo-terminal, answering each command line from a
// script: for testing the console primitives on answers no real console
// gives on purpose. Runs in the test's own event loop.

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PtyPeer : public QObject {
public:
    PtyPeer() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        char name[128];
        if (::ptsname_r(master, name, sizeof name) != 0) return;
        path = QString::fromLocal8Bit(name);
        holder = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        ::tcgetattr(holder, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(holder, TCSANOW, &t);
        notifier = new QSocketNotifier(master, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { OnRead(); });
    }
    ~PtyPeer() override {
        delete notifier;
        if (holder >= 0) ::close(holder);
        if (master >= 0) ::close(master);
    }

    QString path;
    bool echo = true;
    // The answer to each line, in order, in pieces sent pieceGapMs apart; a
    // line without an answer left is met with silence.
    QList<QList<QByteArray>> replies;
    int pieceGapMs = 10;
    QList<QByteArray> received; // lines, without the carriage return

    void Reply(const QByteArray &text) { replies.append({text}); }

private:
    void Write(const QByteArray &bytes) {
        [[maybe_unused]] const ssize_t n = ::write(master, bytes.constData(), bytes.size());
    }
    void OnRead() {
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c != '\r') {
                line += c;
                if (echo) Write(QByteArray(1, c));
                continue;
            }
            if (echo) Write("\r\n");
            received.append(line);
            line.clear();
            if (replies.isEmpty()) continue;
            const QList<QByteArray> pieces = replies.takeFirst();
            for (int k = 0; k < pieces.size(); ++k) {
                if (k == 0)
                    Write(pieces[k]);
                else
                    QTimer::singleShot(pieceGapMs * k, this, [this, p = pieces[k]] { Write(p); });
            }
        }
    }

    int master = -1;
    int holder = -1;
    QSocketNotifier *notifier = nullptr;
    QByteArray line;
};
