// The console simulator itself: its line pacing and its image file, which
// the other tests take for granted.

#include "ConsoleSimulator.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A raw terminal on the simulator's device, written and read directly.
class Terminal {
public:
    explicit Terminal(const QString &path) {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    ~Terminal() { ::close(fd); }
    bool Send(const QByteArray &bytes) {
        return ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    }
    // Reads until text ends with suffix or timeoutMs pass.
    QByteArray ReadUntil(const QByteArray &suffix, int timeoutMs = 2000) {
        QByteArray text;
        QElapsedTimer t;
        t.start();
        while (!text.endsWith(suffix) && t.elapsed() < timeoutMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) text.append(buf, n);
        }
        return text;
    }
    int fd = -1;
};

} // namespace

class TestConsoleSim : public QObject {
    Q_OBJECT
private slots:
    void dialogueAndPacing() {
        gxsim::ConsoleSimulator sim;
        QVERIFY(sim.start());
        Terminal term(sim.devicePath());
        QElapsedTimer t;
        t.start();
        QVERIFY(term.Send("use eeprom\r"));
        const QByteArray answer = term.ReadUntil("EEPROM]");
        const qint64 us = t.nsecsElapsed() / 1000;
        QCOMPARE(answer, QByteArray("use eeprom\r\nEEPROM mode\r\nEEPROM]"));
        // Every character in and out takes its 86.8 us on the line; the
        // echo overlaps the typing.
        QVERIFY2(us >= (11 + 2 + 11 + 7) * 868 / 10, qPrintable(QString::number(us)));
        // The line was busy for the typing and then for what follows the
        // last echoed character: the carriage return's CR LF and the answer,
        // 33 character times, not the 43 of both directions one after
        // another. One more if the typing reached the console in two parts.
        const quint64 charNs = 10 * 1000000000ULL / 115200;
        QTRY_COMPARE(sim.charsIn() + sim.charsOut(), quint64(11 + 32)); // counted after the write
        QVERIFY2(sim.lineBusyNs() >= 33 * charNs && sim.lineBusyNs() <= 34 * charNs,
                 qPrintable(QString::number(sim.lineBusyNs())));
        QVERIFY(sim.lineBusyNs() <= quint64(us) * 1000); // never more than it took

        QVERIFY(term.Send("block 9\re 254\r"));
        QCOMPARE(term.ReadUntil("-->"),
                 "block 9\r\nEEPROM]e 254\r\nB(254)=" +
                     QByteArray::number(quint8(sim.eeprom()[9 * 256 + 254])) + "-->");
        QVERIFY(term.Send("7\r8\r"));
        QCOMPARE(term.ReadUntil("EEPROM]"),
                 "7\r\nB(255)=" + QByteArray::number(quint8(sim.eeprom()[9 * 256 + 255])) +
                     "-->8\r\nEEPROM]");
        QCOMPARE(quint8(sim.eeprom()[9 * 256 + 254]), quint8(7));
        QCOMPARE(quint8(sim.eeprom()[9 * 256 + 255]), quint8(8));
        QCOMPARE(sim.lines(), QList<QByteArray>({"use eeprom", "block 9", "e 254", "7", "8"}));
    }

    // The benchmark's bare client replays a recording, waiting for each
    // line's count of characters: a count off by one hangs or cuts it short.
    void recordingCountsEachLinesAnswer() {
        gxsim::ConsoleSimulator sim;
        sim.setBaudRate(0);
        QVERIFY(sim.start());
        Terminal term(sim.devicePath());
        QVERIFY(term.Send("early\r"));
        QVERIFY(!term.ReadUntil("mPLC-52X_UDP>").isEmpty());
        sim.setRecording(true);
        QList<QByteArray> answers;
        for (const QByteArray &line : {QByteArray("use eeprom\r"), QByteArray("block 2\r"),
                                       QByteArray("e 5\r"), QByteArray(".\r")}) {
            QVERIFY(term.Send(line));
            answers << term.ReadUntil(line.startsWith("e ") ? "-->" : "EEPROM]");
        }
        sim.setRecording(false);
        QVERIFY(term.Send("quit\r"));
        QVERIFY(!term.ReadUntil("mPLC-52X_UDP>").isEmpty());
        const auto recorded = sim.takeRecording();
        QCOMPARE(recorded.size(), answers.size());
        for (qsizetype i = 0; i < answers.size(); ++i) {
            QVERIFY(answers[i].startsWith(recorded[i].Typed)); // echoed as typed
            QCOMPARE(recorded[i].Answered, int(answers[i].size()));
        }
        QVERIFY(sim.takeRecording().isEmpty());
    }

    void imageFileKeepsTheEeprom() {
        QTemporaryDir dir;
        const QString path = dir.filePath("eeprom.bin");
        {
            gxsim::ConsoleSimulator sim;
            QVERIFY(sim.setImageFile(path)); // absent: the default content
            sim.setBaudRate(0);
            QVERIFY(sim.start());
            Terminal term(sim.devicePath());
            QVERIFY(term.Send("use eeprom\rblock 28\re 3\r200\r.\rquit\r"));
            QVERIFY(term.ReadUntil("mPLC-52X_UDP>").endsWith("quit\r\nmPLC-52X_UDP>"));
            QCOMPARE(sim.lineBusyNs(), quint64(0)); // an unpaced line is never busy
            // Saved on leaving EEPROM mode, before the simulator stops.
            QTRY_COMPARE(QFileInfo(path).size(), qint64(8192));
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray saved = f.readAll();
        QCOMPARE(quint8(saved[28 * 256 + 3]), quint8(200));

        gxsim::ConsoleSimulator again;
        QVERIFY(again.setImageFile(path));
        QCOMPARE(again.eeprom(), saved);
        QString error;
        QVERIFY(QFile::resize(path, 8193));
        QVERIFY(!again.setImageFile(path, &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestConsoleSim)
#include "tst_console_sim.moc"
