// The monitor's trend and recording against the simulator: ticked signals
// drawn from Auto's reads, "Record..." writing a row per read, and each way
// a recording ends (stop, lost link, a full disk) in the file and the
// window. Loopback 127.0.29.10-11.

#include "OnlineBench.h"
#include "link/LinkState.h"
#include "modules/ParaDef.h"
#include "ui/monitor/TrendChart.h"
#include "ui/monitor/frmSetAndGetMBVal.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {

frmSetAndGetMBVal *OpenMonitor(frmNETGW_DNM &main) {
    main.ShowChildWindow("frmSetAndGetMBVal");
    return qobject_cast<frmSetAndGetMBVal *>(main.ChildWindow("frmSetAndGetMBVal"));
}

void Tick(frmSetAndGetMBVal *m, int row, bool on = true) {
    m->TblSignals->item(row, frmSetAndGetMBVal::ColName)
        ->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

struct Csv {
    QStringList Header;
    QList<QStringList> Rows;
    QString Last;
};

Csv ReadCsv(const QString &path) {
    QFile f(path);
    Csv c;
    if (!f.open(QIODevice::ReadOnly)) return c;
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith('#'))
            c.Last = line;
        else if (c.Header.isEmpty())
            c.Header = line.split(',');
        else
            c.Rows << line.split(',');
    }
    return c;
}

} // namespace

class TestMonitorTrend : public QObject {
    Q_OBJECT

private slots:
    void init() {
        ResetAll();
        std::fill(std::begin(Link.OutputImage), std::end(Link.OutputImage), uint8_t(0));
        std::fill(std::begin(Link.InputImage), std::end(Link.InputImage), uint8_t(0));
    }

    // Ticked names go on the trend (32 at the most); Auto draws them and
    // records every read until "Stop Recording".
    void trendAndRecording() {
        OnlineBench b("127.0.29.10");
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        m->BtnAddFromMap->click();
        QCOMPARE(m->TblSignals->rowCount(), 36);
        for (int r = 0; r < 32; ++r)
            Tick(m, r);
        QVERIFY(b.Messages().isEmpty());
        Tick(m, 32);
        QCOMPARE(b.Messages().size(), 1);
        QVERIFY2(b.Messages()[0].contains("The trend draws 32 signals at the most"),
                 qPrintable(b.Messages()[0]));
        b.ps.prompt.Clear();
        QCOMPARE(m->TblSignals->item(32, frmSetAndGetMBVal::ColName)->checkState(), Qt::Unchecked);
        QCOMPARE(m->Trend->Signals().size(), 32);
        for (int r = 2; r < 32; ++r)
            Tick(m, r, false);
        QCOMPARE(m->Trend->Signals(), m->SignalList().mid(0, 2));

        QVERIFY(!m->BtnRecord->isEnabled()); // only while Auto runs
        m->BtnAuto->click();
        QVERIFY(m->BtnRecord->isEnabled());
        QVERIFY(
            WaitUntil([&] { return m->Trend->History().Size() >= 2 && Link.InputImage[1]; }, 5000));
        // The legend reads the same values as the table.
        const QString raw = m->TblSignals->item(1, frmSetAndGetMBVal::ColRaw)->text();
        QCOMPARE(m->Trend->LegendTexts()[1], "DEVICE 1 Polling in[1]: " + raw);

        QTemporaryDir dir;
        const QString path = dir.filePath("run.csv");
        b.ps.prompt.AnswerFile(path);
        m->BtnRecord->click();
        QCOMPARE(m->BtnRecord->text(), "Stop Recording");
        QVERIFY(WaitUntil([&] { return ReadCsv(path).Rows.size() >= 6; }, 8000));
        QVERIFY(m->LblRecording->text().startsWith("Recording to "));
        m->BtnRecord->click();
        QVERIFY(!m->Recording());
        QCOMPARE(m->BtnRecord->text(), "Record...");
        QVERIFY(m->BtnStop->isEnabled()); // Auto goes on
        QVERIFY2(m->LblRecording->text().startsWith("Recording ended: stopped ("),
                 qPrintable(m->LblRecording->text()));
        m->BtnStop->click();
        QVERIFY(b.Messages().isEmpty());

        const Csv c = ReadCsv(path);
        QCOMPARE(c.Header.size(), 2 + 2 * 36);
        QCOMPARE(c.Header[2], "DEVICE 1 Polling in[0] raw");
        QVERIFY2(c.Last.contains(": stopped"), qPrintable(c.Last));
        // Every row a read of its own, a refresh apart; the simulated bus's
        // pattern: byte 1 of the eye is byte 0 + 3.
        for (qsizetype i = 0; i < c.Rows.size(); ++i) {
            const QStringList &row = c.Rows[i];
            QCOMPARE(row[4].toInt(), (row[2].toInt() + 3) % 256);
            if (i > 0) {
                const qint64 step = row[1].toLongLong() - c.Rows[i - 1][1].toLongLong();
                QVERIFY2(step >= 500 && step <= 1500, qPrintable(QString::number(step)));
            }
        }
    }

    // A lost link and a full disk each end the recording with their words,
    // in the file's last line and in the window.
    void recordingEnds() {
        OnlineBench b("127.0.29.11");
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        m->BtnAddFromMap->click();
        m->BtnAuto->click();

        if (QFile::exists("/dev/full")) {
            b.ps.prompt.AnswerFile("/dev/full");
            m->BtnRecord->click();
            QVERIFY(!m->Recording());
            QVERIFY2(m->LblRecording->text().startsWith("Recording ended: write error: "),
                     qPrintable(m->LblRecording->text()));
            QCOMPARE(b.ps.prompt.Notices().size(), 1);
            QVERIFY(m->BtnStop->isEnabled());
        }

        QTemporaryDir dir;
        const QString path = dir.filePath("lost.csv");
        b.ps.prompt.AnswerFile(path);
        m->BtnRecord->click();
        QVERIFY(m->Recording());
        QVERIFY(WaitUntil([&] { return ReadCsv(path).Rows.size() >= 2; }, 5000));
        b.sim.dropConnections();
        // The main window closes the monitor as it reports the lost link.
        const QPointer<frmSetAndGetMBVal> alive = m;
        QVERIFY(WaitUntil([&] { return !alive || !alive->Recording(); }, 8000));
        QVERIFY(!b.Messages().isEmpty());
        const Csv c = ReadCsv(path);
        QVERIFY2(c.Last.contains(": lost link: the connection to 127.0.29.11 was closed"),
                 qPrintable(c.Last));
        const QStringList notices = b.ps.prompt.Notices();
        QVERIFY(!notices.isEmpty());
        QVERIFY2(notices.last().startsWith("Recording ended: lost link: "),
                 qPrintable(notices.last()));
    }
};

QTEST_MAIN(TestMonitorTrend)
#include "tst_monitor_trend.moc"
