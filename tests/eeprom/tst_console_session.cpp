// The console primitives on a real pseudo-terminal: scripted answers with and
// without echo, time-outs, answers that are not bytes; the handshake and the
// slow console against the console simulator.

#include "ConsoleSimulator.h"
#include "PtyPeer.h"
#include "eeprom/ConsoleSession.h"
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QtTest>

// Each slot opens a ConsoleSession on a pseudo-terminal. A PtyPeer plays back scripted reply
// pieces and records what it received; a gxsim::ConsoleSimulator models the whole console. The
// slot then checks the session's return values, its ConsoleResponse and what reached the other
// side.
class TestConsoleSession : public QObject {
    Q_OBJECT
private slots:
    // Every row exists twice, once with echo and once without, and the row name is prefixed with
    // "echo " or "no echo ". A value outside 0..255, a non-number or a prompt for another address
    // must make the read fail. An answer split into three pieces must still give 200.
    void readWriteEeprom_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QList<QByteArray>>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        for (bool echo : {true, false}) {
            const char *e = echo ? "echo " : "no echo ";
            // newRow returns a reference. The lambda hands back its address so each row can be
            // streamed through *row(...). The name is built from the echo prefix captured by
            // reference, e.g. "no echo in pieces".
            auto row = [&](const char *name) {
                return &QTest::newRow((QByteArray(e) + name).constData());
            };
            *row("byte") << echo << QList<QByteArray>{"B(7)=200-->"} << true << 200;
            *row("line ends around") << echo << QList<QByteArray>{"\r\nB(7)=0-->  "} << true << 0;
            *row("in pieces") << echo << QList<QByteArray>{"B(7", ")=2", "00-->"} << true << 200;
            *row("256") << echo << QList<QByteArray>{"B(7)=256-->"} << false << 0;
            *row("-1") << echo << QList<QByteArray>{"B(7)=-1-->"} << false << 0;
            *row("x") << echo << QList<QByteArray>{"B(7)=x-->"} << false << 0;
            *row("other address") << echo << QList<QByteArray>{"B(8)=1-->"} << false << 0;
        }
    }
    // v starts at 77 and is only compared when the call succeeds. Either way the peer must have
    // received exactly one line, "123", so a failed parse sends nothing more.
    void readWriteEeprom() {
        QFETCH(bool, echo);
        QFETCH(QList<QByteArray>, answer);
        QFETCH(bool, ok);
        QFETCH(int, value);
        PtyPeer peer;
        peer.echo = echo;
        peer.replies.append(answer);
        ConsoleSession s;
        QCOMPARE(s.Open(peer.path), ConsoleSession::OpenResult::Opened);
        // Time-outs are in milliseconds, as missingArrowTimesOut measures. 1000 ms leaves room for
        // the pieces to arrive.
        s.ConsoleTimeout = 1000;
        uint8_t v = 77;
        QCOMPARE(s.ReadWriteEEPROM("123", "B(7)=", v), ok);
        if (ok) QCOMPARE(int(v), value);
        QCOMPARE(peer.received, QList<QByteArray>{"123"});
    }

    // With echo the session's ConsoleResponse begins with the echoed "go\r\n". The response holds
    // what came before the expected text, which is matched without regard to letter case ("quit"
    // finds "QUIT", leaving "a "). An empty expect fails, as does text that never arrives.
    void comPortSend_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expect");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("response");
        for (bool echo : {true, false}) {
            const QByteArray e = echo ? "echo " : "no echo ";
            const QString echoed = echo ? "go\r\n" : "";
            QTest::newRow(e + "ok]") << echo << QByteArray("ok]") << "]" << true << echoed + "ok";
            QTest::newRow(e + "prompt only") << echo << QByteArray("]") << "]" << true << echoed;
            QTest::newRow(e + "letter case")
                << echo << QByteArray("a QUIT b") << "quit" << true << echoed + "a ";
            QTest::newRow(e + "absent") << echo << QByteArray("ok") << "]" << false << "";
            QTest::newRow(e + "empty expect") << echo << QByteArray("ok]") << "" << false << "";
        }
    }
    void comPortSend() {
        QFETCH(bool, echo);
        QFETCH(QByteArray, answer);
        QFETCH(QString, expect);
        QFETCH(bool, ok);
        QFETCH(QString, response);
        PtyPeer peer;
        peer.echo = echo;
        peer.Reply(answer);
        ConsoleSession s;
        QCOMPARE(s.Open(peer.path), ConsoleSession::OpenResult::Opened);
        // 500 ms bounds the rows whose expected text never comes.
        s.ConsoleTimeout = 500;
        QCOMPARE(s.COMPortSend("go", expect), ok);
        if (ok) QCOMPARE(s.ConsoleResponse, response);
    }

    // The reply lacks the closing "-->", so the read cannot finish. The elapsed check of at least
    // 49 ms shows the session waited out the whole 50 ms time-out instead of giving up early.
    void missingArrowTimesOut() {
        PtyPeer peer;
        peer.Reply("B(7)=200");
        ConsoleSession s;
        QCOMPARE(s.Open(peer.path), ConsoleSession::OpenResult::Opened);
        s.ConsoleTimeout = 50;
        QElapsedTimer t;
        t.start();
        uint8_t v = 0;
        QVERIFY(!s.ReadWriteEEPROM("e 0", "B(7)=", v));
        QVERIFY2(t.elapsed() >= 49, qPrintable(QString::number(t.elapsed())));
    }

    void lateAnswerIsDiscarded() {
        // An answer that came too late must not pass for the next one.
        PtyPeer peer;
        // The answer's only real piece follows an empty one after 400 ms, long after the 50 ms
        // time-out, so the first read fails.
        peer.pieceGapMs = 400;
        peer.replies.append({QByteArray(), QByteArray("B(0)=5-->")});
        ConsoleSession s;
        QCOMPARE(s.Open(peer.path), ConsoleSession::OpenResult::Opened);
        s.ConsoleTimeout = 50;
        uint8_t v = 0;
        QVERIFY(!s.ReadWriteEEPROM("e 0", "B(0)=", v));
        // The predicate never holds, so this only waits 600 ms, longer than the 400 ms gap,
        // letting the late bytes reach the port.
        WaitUntil([] { return false; }, 600); // the late answer arrives
        // The next reply must come well inside the 50 ms time-out. The read of 9 proves the stale
        // "B(0)=5-->" did not spoil it.
        peer.pieceGapMs = 10;
        peer.Reply("B(1)=9-->");
        QVERIFY(s.ReadWriteEEPROM("5", "B(1)=", v));
        QCOMPARE(int(v), 9);
    }

    // The single-shot timer can only fire if COMPortSend keeps the event loop running while it
    // waits. After Abort the session reports Aborted and is closed, and a further send fails at
    // once. The 4000 ms bound sits well under the 5000 ms time-out.
    void abortEndsTheWait() {
        PtyPeer peer; // never answers
        ConsoleSession s;
        QCOMPARE(s.Open(peer.path), ConsoleSession::OpenResult::Opened);
        s.ConsoleTimeout = 5000;
        QTimer::singleShot(20, &s, [&] { s.Abort(); });
        QElapsedTimer t;
        t.start();
        QVERIFY(!s.COMPortSend("x", "]"));
        QVERIFY(t.elapsed() < 4000);
        QVERIFY(s.Aborted());
        QVERIFY(!s.IsOpen());
        QVERIFY(!s.COMPortSend("x", "]"));
    }

    // A port already held by another QSerialPort gives Occupied and leaves the session closed.
    // Once it is released the same path opens. A missing device gives NotFound, and a plain file
    // (this source file) gives Failed with the error text filled in.
    void openResults() {
        PtyPeer peer;
        QSerialPort other(peer.path);
        QVERIFY(other.open(QIODevice::ReadWrite));
        ConsoleSession s;
        QCOMPARE(s.Open(peer.path), ConsoleSession::OpenResult::Occupied);
        QVERIFY(!s.IsOpen());
        other.close();
        QCOMPARE(s.Open(peer.path), ConsoleSession::OpenResult::Opened);
        ConsoleSession t;
        QCOMPARE(t.Open("/dev/gx4120-no-such-port"), ConsoleSession::OpenResult::NotFound);
        QString error;
        QCOMPARE(t.Open(QFINDTESTDATA("tst_console_session.cpp"), &error),
                 ConsoleSession::OpenResult::Failed);
        QVERIFY(!error.isEmpty());
    }

    // Results are stored and compared as int. The banner's letter case does not matter, and any
    // other banner is Foreign.
    void handshake_data() {
        QTest::addColumn<QByteArray>("banner");
        QTest::addColumn<bool>("echo");
        QTest::addColumn<int>("result");
        const int Ok = int(ConsoleSession::HandshakeResult::Ok);
        const int Foreign = int(ConsoleSession::HandshakeResult::Foreign);
        QTest::newRow("mPLC-52X_UDP") << QByteArray("mPLC-52X_UDP") << true << Ok;
        QTest::newRow("mPLC-52X_UDP no echo") << QByteArray("mPLC-52X_UDP") << false << Ok;
        QTest::newRow("cpu52x") << QByteArray("cpu52x") << true << Ok;
        QTest::newRow("CPU52X letter case") << QByteArray("CPU52X") << false << Ok;
        QTest::newRow("foreign") << QByteArray("uC-shell") << true << Foreign;
    }
    // Baud rate 0 leaves the line unpaced. The session first leaves the console inside a byte edit
    // ("use eeprom", "e 3"). lines() keeps every command line, empty ones included, so mid(2, 7)
    // skips those two and holds the handshake's seven lines. The same seven appear whether the
    // result is Ok or Foreign.
    void handshake() {
        QFETCH(QByteArray, banner);
        QFETCH(bool, echo);
        QFETCH(int, result);
        gxsim::ConsoleSimulator sim;
        sim.setBaudRate(0);
        sim.withModel([&](gxsim::ConsoleModel &m) {
            m.setBanner(banner);
            m.setEcho(echo);
        });
        QVERIFY(sim.start());
        ConsoleSession s;
        QCOMPARE(s.Open(sim.devicePath()), ConsoleSession::OpenResult::Opened);
        s.HandshakeTimeout = 500;
        // Left in the middle of editing a byte: the handshake still finds the
        // top prompt.
        QVERIFY(s.COMPortSend("use eeprom", "]"));
        uint8_t v = 0;
        QVERIFY(s.ReadWriteEEPROM("e 3", "B(3)=", v));
        QCOMPARE(int(s.Handshake()), result);
        if (result == int(ConsoleSession::HandshakeResult::Ok)) QVERIFY(s.EnterEepromMode());
        QCOMPARE(sim.lines().mid(2, 7), QList<QByteArray>({"", "", "", ".", "quit", "", ""}));
    }

    void silentConsoleFailsTheHandshake() {
        gxsim::ConsoleSimulator sim;
        // The console goes quiet after its fifth command line, before the handshake's lines are
        // through.
        sim.withModel([](gxsim::ConsoleModel &m) { m.setSilenceAfter(5); });
        QVERIFY(sim.start());
        ConsoleSession s;
        QCOMPARE(s.Open(sim.devicePath()), ConsoleSession::OpenResult::Opened);
        QCOMPARE(s.Handshake(), ConsoleSession::HandshakeResult::Timeout);
    }

    // Answer delays of 20 ms and 400 ms against the 200 ms ConsoleTimeout set below.
    void slowConsole_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("ok");
        QTest::newRow("within the time-out") << 20 << true;
        QTest::newRow("beyond it") << 400 << false;
    }
    void slowConsole() {
        QFETCH(int, delay);
        QFETCH(bool, ok);
        gxsim::ConsoleSimulator sim;
        QVERIFY(sim.start());
        ConsoleSession s;
        QCOMPARE(s.Open(sim.devicePath()), ConsoleSession::OpenResult::Opened);
        QVERIFY(s.EnterEepromMode());
        QVERIFY(s.COMPortSend("block 8", "]"));
        // The delay is applied only after EEPROM mode and "block 8" are set up, so just the timed
        // read is slowed. "e 0" there is byte 0 of block 8, offset 8 * 256 in the image.
        sim.setAnswerDelay(delay);
        s.ConsoleTimeout = 200;
        uint8_t v = 0;
        QCOMPARE(s.ReadWriteEEPROM("e 0", "B(0)=", v), ok);
        if (ok) QCOMPARE(v, quint8(sim.eeprom().at(8 * 256)));
    }

    // Block 17 gets bytes 255 down to 0. The callback counts 256 steps for a write and 255 for a
    // read; the window tests' progress totals rest on these counts. Blocks 16 and 18 must keep the
    // simulator's pattern, and reading back must leave the EEPROM as it was.
    void blockReadAndWrite() {
        gxsim::ConsoleSimulator sim;
        sim.setBaudRate(0);
        QVERIFY(sim.start());
        ConsoleSession s;
        QCOMPARE(s.Open(sim.devicePath()), ConsoleSession::OpenResult::Opened);
        s.ByteTimeout = 500; // hundreds of exchanges on a busy test machine
        QVERIFY(s.EnterEepromMode());
        EepromBlock data{};
        for (int a = 0; a < 256; ++a)
            data[a] = uint8_t(255 - a);
        int steps = 0;
        QVERIFY(s.WriteBlock(17, data, [&] { ++steps; }));
        QCOMPARE(steps, 256);
        const QByteArray e = sim.eeprom();
        QCOMPARE(e.mid(17 * 256, 256),
                 QByteArray(reinterpret_cast<const char *>(data.data()), 256));
        // Neighbours untouched.
        QCOMPARE(e.mid(16 * 256, 256), gxsim::ConsoleModel::patternImage().mid(16 * 256, 256));
        QCOMPARE(e.mid(18 * 256, 256), gxsim::ConsoleModel::patternImage().mid(18 * 256, 256));

        EepromBlock back{};
        steps = 0;
        QVERIFY(s.ReadBlock(17, back, [&] { ++steps; }));
        QCOMPARE(steps, 255);
        QVERIFY(back == data);
        QCOMPARE(sim.eeprom(), e); // reading changed nothing
    }
};

QTEST_GUILESS_MAIN(TestConsoleSession)
#include "tst_console_session.moc"
