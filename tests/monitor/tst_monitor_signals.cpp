// The monitor's "Signals" view against the simulator: Add from Map on the
// demo network, values refreshed by Get Data and Auto, and an output value
// typed, checked and sent through Set Data, and read back by a plain
// Modbus client. Loopback 127.0.29.2-3 and 127.0.29.12.

#include "../sim/SimTestClient.h"
#include "OnlineBench.h"
#include "link/LinkState.h"
#include "model/Settings.h"
#include "modules/ParaDef.h"
#include "ui/monitor/frmSetAndGetMBVal.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

frmSetAndGetMBVal *OpenMonitor(frmNETGW_DNM &main) {
    main.ShowChildWindow("frmSetAndGetMBVal");
    return qobject_cast<frmSetAndGetMBVal *>(main.ChildWindow("frmSetAndGetMBVal"));
}

QString Cell(frmSetAndGetMBVal *m, int row, int column) {
    const QTableWidgetItem *i = m->TblSignals->item(row, column);
    return i ? i->text() : QStringLiteral("<none>");
}

int WritesIn(const QList<QByteArray> &frames) {
    return int(std::count_if(frames.begin(), frames.end(), [](const QByteArray &f) {
        return f.size() == 525 && quint8(f[7]) == 16;
    }));
}

} // namespace

class TestMonitorSignals : public QObject {
    Q_OBJECT

private slots:
    void init() {
        ResetAll();
        std::fill(std::begin(Link.OutputImage), std::end(Link.OutputImage), uint8_t(0));
        std::fill(std::begin(Link.InputImage), std::end(Link.InputImage), uint8_t(0));
    }

    // One u8 per mapped byte, with its owner; the values follow the reads,
    // the simulated bus's pattern (byte j of a connection: step + 3j).
    void addFromMapAndRefresh() {
        OnlineBench b("127.0.29.2");
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        m->BtnAddFromMap->click();
        // The demo's map: 22 input bytes, 14 output bytes.
        QCOMPARE(m->TblSignals->rowCount(), 36);
        QCOMPARE(Cell(m, 0, frmSetAndGetMBVal::ColName), "DEVICE 1 Polling in[0]");
        QCOMPARE(Cell(m, 0, frmSetAndGetMBVal::ColOwner), "MAC ID 1, DEVICE 1, Polling");
        QCOMPARE(Cell(m, 0, frmSetAndGetMBVal::ColType), "u8");
        QCOMPARE(Cell(m, 22, frmSetAndGetMBVal::ColName), "DEVICE 1 Polling out[0]");
        QCOMPARE(Cell(m, 0, frmSetAndGetMBVal::ColRaw), ""); // nothing read yet
        m->BtnAddFromMap->click();
        QCOMPARE(m->TblSignals->rowCount(), 36);

        // Get Data until the bus has produced (the area is empty before).
        QVERIFY(WaitUntil(
            [&] {
                m->BtnGet->click();
                return Link.InputImage[1] != 0;
            },
            5000));
        QVERIFY(b.Messages().isEmpty());
        const int first = Cell(m, 0, frmSetAndGetMBVal::ColRaw).toInt();
        QCOMPARE(first, int(Link.InputImage[0]));
        QCOMPARE(Cell(m, 1, frmSetAndGetMBVal::ColRaw).toInt(), (first + 3) % 256);
        QCOMPARE(Cell(m, 1, frmSetAndGetMBVal::ColScaled), Cell(m, 1, frmSetAndGetMBVal::ColRaw));

        m->BtnAuto->click();
        QVERIFY(WaitUntil([&] { return Cell(m, 0, frmSetAndGetMBVal::ColRaw).toInt() != first; },
                          5000));
        m->BtnStop->click();
        QCOMPARE(Cell(m, 0, frmSetAndGetMBVal::ColRaw).toInt(), int(Link.InputImage[0]));
        QVERIFY(b.Messages().isEmpty());

        // Saved into the settings file beside the configuration, and read
        // back; a bad line is reported and the rest loads.
        QTemporaryDir dir;
        const QString path = dir.filePath("plant.ini");
        QVERIFY(WriteSettingsFile(Project, path));
        b.ps.prompt.AnswerFile(path);
        m->BtnSaveSignals->click();
        QVERIFY(b.Messages().isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("Broken=in,0,0,u64,le,1,0,\r\n");
        f.close();
        const QList<Signal> saved = m->SignalList();
        m->SetSignals({});
        b.ps.prompt.AnswerFile(path);
        m->BtnLoadSignals->click();
        QCOMPARE(m->SignalList(), saved);
        QCOMPARE(b.Messages().size(), 1);
        QVERIFY2(b.Messages()[0].contains("[Signals] Broken = \"in,0,0,u64,le,1,0,\" is skipped"),
                 qPrintable(b.Messages()[0]));
        ProjectConfig back;
        QVERIFY(ReadSettingsFile(path, back));
    }

    // A typed value goes out as the signal's bytes; one that does not fit
    // is refused with its range, and nothing is sent.
    void typedOutputValue() {
        OnlineBench b("127.0.29.3");
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        Signal pressure;
        pressure.Name = "Valve pressure";
        pressure.Area = SignalArea::Output;
        pressure.Offset = 4; // the valve bank's COS output
        pressure.Type = SignalType::U16;
        pressure.Order = ByteOrder::Big;
        pressure.Scale = 0.1;
        pressure.Unit = "bar";
        Link.OutputImage[3] = 0x55; // a neighbour that must stay
        m->SetSignals({pressure});
        QCOMPARE(Cell(m, 0, frmSetAndGetMBVal::ColOwner), "MAC ID 3, DEVICE 3, COS");
        QVERIFY(m->TblSignals->item(0, frmSetAndGetMBVal::ColScaled)->flags() & Qt::ItemIsEditable);
        TheLink().WaitIdle(2000);
        b.sim.clearLog();

        m->TblSignals->item(0, frmSetAndGetMBVal::ColScaled)->setText("12.3");
        QVERIFY(b.Messages().isEmpty());
        QCOMPARE(WritesIn(b.sim.receivedFrames()), 1);
        const auto &area = b.sim.state().outputArea;
        QCOMPARE(int(area[3]), 0x55);
        QCOMPARE(int(area[4]), 0x00);
        QCOMPARE(int(area[5]), 123);
        QCOMPARE(m->OutputTable().Text(5), "7B");
        QCOMPARE(Cell(m, 0, frmSetAndGetMBVal::ColRaw), "123");

        for (const char *typed : {"6553.6", "-1", "lots"}) {
            m->TblSignals->item(0, frmSetAndGetMBVal::ColScaled)->setText(typed);
            QCOMPARE(b.Messages().size(), 1);
            QVERIFY2(b.Messages()[0].contains(
                         QString(typed) == "lots"
                             ? QString("\"lots\" is not a number")
                             : QString("%1 does not fit Valve pressure (u16, 0 to 6553.5 bar)")
                                   .arg(typed)),
                     qPrintable(b.Messages()[0]));
            b.ps.prompt.Clear();
            QCOMPARE(WritesIn(b.sim.receivedFrames()), 1);
            QCOMPARE(int(Link.OutputImage[5]), 123);
            QCOMPARE(Cell(m, 0, frmSetAndGetMBVal::ColScaled), "12.3");
        }
    }

    // What the window sent is what any Modbus client reads from the output
    // area's holding registers: register n holds bytes 2n (high) and 2n + 1.
    void typedValueReadByModbusClient() {
        if (QStandardPaths::findExecutable("mbpoll").isEmpty()) QSKIP("mbpoll is not installed");
        OnlineBench b("127.0.29.12");
        b.Connect();
        QVERIFY(Diagram.OnlineMode);
        frmSetAndGetMBVal *m = OpenMonitor(*b.window);
        QVERIFY(m);
        Signal big;
        big.Name = "Pressure";
        big.Area = SignalArea::Output;
        big.Offset = 4;
        big.Type = SignalType::U16;
        big.Order = ByteOrder::Big;
        big.Scale = 0.1;
        Signal little = big;
        little.Name = "Speed";
        little.Offset = 6;
        little.Order = ByteOrder::Little;
        little.Scale = 1;
        m->SetSignals({big, little});
        TheLink().WaitIdle(2000);
        m->TblSignals->item(0, frmSetAndGetMBVal::ColScaled)->setText("12.3");
        m->TblSignals->item(1, frmSetAndGetMBVal::ColScaled)->setText("1000");
        QVERIFY(b.Messages().isEmpty());

        const simtest::Run r = simtest::run(
            "mbpoll", {"-m", "tcp", "-a", "1", "-r", "3", "-c", "2", "-t", "4", "-1", b.address});
        QCOMPARE(r.exitCode, 0);
        QList<int> values;
        static const QRegularExpression line("^\\[\\d+\\]:\\s+(-?\\d+)",
                                             QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(r.out); it.hasNext();)
            values << it.next().captured(1).toInt();
        // 123 high byte first; 1000 = 0x03E8 low byte first, so 0xE803.
        QCOMPARE(values, (QList<int>{123, 0xE803}));
    }
};

QTEST_MAIN(TestMonitorSignals)
#include "tst_monitor_signals.moc"
