// gx4120-cli monitor --signals FILE --csv against the simulator: the rows
// keep to the interval, the values are the simulated bus's, and each way a
// recording ends leaves its last line. Loopback 127.0.29.1.

#include "../commission/CliRunner.h"
#include "GatewaySimulator.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

const QString Addr = "127.0.29.1";
const QString Gw = "gw:" + Addr;

// The demo gateway's map: the photo eye (MAC 1, Polling) at input bytes
// 0..7, the valve bank (MAC 3, COS) at 10..13. A running device's byte j
// holds step + 7 * MAC + 31 * connection + 3 * j.
const char SignalsFile[] = "[Config]\n"
                           "Controller=GX-4120\n"
                           "[Signals]\n"
                           "Eye 0=in,0,0,u8,le,1,0,\n"
                           "Eye 1=in,1,0,u8,le,1,0,\n"
                           "Eye word=in,0,0,u16,be,0.5,-1,mm\n"
                           "Valves 0=in,10,0,u8,le,1,0,\n"
                           "Eye bit=in,1,2,bit,le,1,0,\n"
                           "Broken=in,600,0,u8,le,1,0,\n"
                           "Valve out=out,4,0,u8,le,1,0,\n";

struct Csv {
    QStringList Comments;
    QStringList Header;
    QList<QStringList> Rows;
    QString Last;
};

Csv Parse(const QString &out) {
    Csv c;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith('#'))
            c.Comments << line;
        else if (c.Header.isEmpty())
            c.Header = line.split(',');
        else
            c.Rows << line.split(',');
    }
    if (!c.Comments.isEmpty()) c.Last = c.Comments.last();
    return c;
}

} // namespace

class TestCliSignals : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    gxsim::GatewaySimulator sim;
    QString file;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        sim.setState(gxsim::GatewayState::demo());
        QVERIFY(sim.start(QHostAddress(Addr)));
        file = dir.filePath("signals.ini");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(SignalsFile);
    }

    // Three seconds at 200 ms: a row per beat, each with the read's own
    // times, and values as the simulated bus makes them.
    void recordsForItsDuration() {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const CliResult r = RunCli(
            {"monitor", Gw, "--signals", file, "--csv", "--interval", "200", "--duration", "3"},
            90000);
        QCOMPARE(r.Exit, 0);
        QVERIFY2(r.Err.contains("signals.ini line 9: [Signals] Broken = \"in,600,0,u8,le,1,0,\" "
                                "is skipped: byte 600 is outside the area (0 to 511)"),
                 qPrintable(r.Err));
        QVERIFY2(r.Err.contains("Valve out: left out"), qPrintable(r.Err));

        const Csv c = Parse(r.Out);
        QVERIFY2(c.Comments.contains("# gateway: " + Addr), qPrintable(r.Out));
        QVERIFY(c.Comments.contains("# interval: 200 ms"));
        QVERIFY(c.Comments.contains("# signal: Eye word=in,0,0,u16,be,0.5,-1,mm; MAC ID 1, "
                                    "DEVICE 1, Polling"));
        QVERIFY(c.Comments.contains("# signal: Valves 0=in,10,0,u8,le,1,0,; MAC ID 3, DEVICE 3, "
                                    "COS"));
        QCOMPARE(c.Header,
                 (QStringList{"time", "ms", "Eye 0 raw", "Eye 0 scaled", "Eye 1 raw",
                              "Eye 1 scaled", "Eye word raw", "Eye word scaled", "Valves 0 raw",
                              "Valves 0 scaled", "Eye bit raw", "Eye bit scaled"}));
        QVERIFY2(c.Last.contains(": duration over: 3 s"), qPrintable(c.Last));

        // 15 beats in 3 s; a loaded machine may lose one or two.
        QVERIFY2(c.Rows.size() >= 12 && c.Rows.size() <= 15, qPrintable(r.Out));
        QSet<int> steps;
        qint64 previousBeat = -1, previousMs = -1, previousWall = 0;
        int oneBeat = 0, firstData = -1;
        for (const QStringList &row : c.Rows) {
            QCOMPARE(row.size(), c.Header.size());
            const QDateTime at = QDateTime::fromString(row[0], Qt::ISODateWithMs);
            QVERIFY2(at.isValid() &&
                         row[0].contains(QRegularExpression("\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)$")),
                     qPrintable(row[0]));
            const qint64 wall = at.toMSecsSinceEpoch(), ms = row[1].toLongLong();
            QVERIFY(wall >= before);
            if (previousMs >= 0) {
                // The two clocks agree on the time between reads.
                QVERIFY2(qAbs((wall - previousWall) - (ms - previousMs)) <= 20, qPrintable(row[0]));
                const qint64 beat = ms / 200;
                QVERIFY2(beat > previousBeat, "two reads in one beat");
                oneBeat += beat == previousBeat + 1;
                previousBeat = beat;
            } else {
                QVERIFY2(ms < 200, "the first read is late");
                previousBeat = ms / 200;
            }
            previousMs = ms;
            previousWall = wall;

            const int eye0 = row[2].toInt(), eye1 = row[4].toInt(), valves0 = row[8].toInt();
            if (eye0 == 0 && eye1 == 0 && valves0 == 0) {
                // The bus has not produced yet: only before its first tick.
                QVERIFY2(firstData < 0, qPrintable(r.Out));
                continue;
            }
            if (firstData < 0) firstData = int(&row - &c.Rows[0]);
            QCOMPARE(row[3], row[2]);
            QVERIFY2((eye1 - eye0 + 256) % 256 == 3, qPrintable(row.join(',')));
            QCOMPARE((valves0 - eye0 + 256) % 256, (3 * 7 + 2 * 31 - 1 * 7) % 256);
            QCOMPARE(row[6].toInt(), eye0 * 256 + eye1);
            QCOMPARE(row[7].toDouble(), (eye0 * 256 + eye1) * 0.5 - 1);
            QCOMPARE(row[10].toInt(), (eye1 >> 2) & 1);
            steps.insert(eye0);
        }
        QVERIFY2(oneBeat >= c.Rows.size() * 3 / 4, "the rows do not keep to the interval");
        // The simulated bus steps every 100 ms: the values move with the rows'
        // own times.
        QVERIFY2(firstData >= 0 && firstData <= 2, qPrintable(r.Out));
        const QStringList &first = c.Rows[firstData], &last = c.Rows.last();
        const int stepped = (last[2].toInt() - first[2].toInt() + 256) % 256;
        const qint64 elapsed = last[1].toLongLong() - first[1].toLongLong();
        QVERIFY2(qAbs(stepped - elapsed / 100) <= 3, qPrintable(r.Out));
        QVERIFY2(steps.size() >= (c.Rows.size() - firstData) / 2, "the values do not move");
    }

    // Ctrl-C and a lost link end the recording with their own last lines.
    void endsWithWhy_data() {
        QTest::addColumn<bool>("dropLink");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("last");
        QTest::newRow("Ctrl-C") << false << 0 << ": stopped";
        QTest::newRow("lost link")
            << true << 3 << ": lost link: the connection to 127.0.29.1 was closed";
    }
    void endsWithWhy() {
        QFETCH(bool, dropLink);
        QFETCH(int, exit);
        QFETCH(QString, last);
        CliProcess p({"monitor", Gw, "--signals", file, "--csv", "--interval", "100"});
        QByteArray out;
        QVERIFY(WaitUntil(
            [&] {
                out += p.p.readAllStandardOutput();
                return out.count("\n2") >= 3 || p.p.state() == QProcess::NotRunning;
            },
            60000));
        if (dropLink)
            sim.dropConnections();
        else
            p.Interrupt();
        const CliResult r = p.Finish(20000);
        QCOMPARE(r.Exit, exit);
        const Csv c = Parse(QString::fromUtf8(out) + r.Out);
        QVERIFY(c.Rows.size() >= 3);
        QVERIFY2(c.Last.startsWith("# ended ") && c.Last.endsWith(last), qPrintable(c.Last));
    }

    // Standard output on a full disk: the first row that does not get
    // through ends the recording, and says so.
    void fullDisk() {
        if (!QFile::exists("/dev/full")) QSKIP("no /dev/full here");
        QProcess p;
        p.setStandardOutputFile("/dev/full");
        p.start(GX_CLI_PROGRAM, {"monitor", Gw, "--signals", file, "--csv", "--interval", "100"});
        QCOMPARE(AwaitExit(p, 60000), 2);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains("The recording ended: write error: No space left on device"),
                 qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestCliSignals)
#include "tst_cli_signals.moc"
