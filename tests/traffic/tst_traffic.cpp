// The traffic log and its view: request names, the ring of 10,000 records,
// and the view watching a connect to the demo network with a rejected reply
// and a time-out on the wire.
#include "OnlineBench.h"
#include "ScaledFont.h"
#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/RequestCatalogue.h"
#include "link/Traffic.h"
#include "ui/main/frmTraffic.h"

#include <QCheckBox>
#include <QFile>
#include <QFontDatabase>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

namespace {

MemCmdEntry Entry(int start) {
    MemCmdEntry e;
    e.StartOffset = start;
    e.Length = 2;
    e.MacId = 1;
    e.ConnType = 1;
    e.Direction = 0;
    return e;
}

QStringList Column(const TrafficModel &m, int column, int from = 0) {
    QStringList out;
    for (int i = from; i < m.rowCount(); ++i)
        out << m.data(m.index(i, column), Qt::DisplayRole).toString();
    return out;
}

} // namespace

class TestTraffic : public QObject {
    Q_OBJECT
private slots:
    void init() { TheTraffic().Clear(); }

    void requestNames_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("name");
        std::vector<MemCmdEntry> list(31);
        for (int i = 0; i < 31; ++i)
            list[i] = Entry(2 * i);
        const QList<QByteArray> map = Frames::SetInputMemMap(1, list);
        QTest::newRow("start") << Frames::StartDevice(1, 5) << "StartDevice MAC 5";
        QTest::newRow("status") << Frames::ReadDeviceStatus(1, 3) << "ReadDeviceStatusBlock MAC 3";
        QTest::newRow("map first") << map[0] << "SetInputMemMap first, 29 entries";
        QTest::newRow("map next") << map[1] << "SetInputMemMap next, 2 entries";
        QTest::newRow("clear out") << Frames::ClearOutputMemMap(1) << "ClearOutputMemMap";
        QTest::newRow("io") << Frames::SetIoConnection(1, 9, 0, 8, 4, 200)
                            << "SetIoConnection Polling MAC 9, in 8, out 4, rate 200 ms";
        QTest::newRow("baud") << Frames::SetMasterBaudRate(1, 2) << "SetMasterBaudRate code 2";
        QTest::newRow("com port") << Frames::ReadComPortSetting(2) << "ReadComPortSetting COM2";
        QTest::newRow("chunk") << Frames::ReadOutputMemCmdChunk(1, 1, 5)
                               << "ReadOutputMemCmds from entry 30, 5 entries";
        QTest::newRow("input data") << Frames::ReadInputData(1) << "ReadInputData";
        QTest::newRow("output data")
            << Frames::WriteOutputData(1, Link.OutputImage) << "WriteOutputData";
        QTest::newRow("reset") << Frames::ResetSystem(1) << "ResetSystem";
        QTest::newRow("short") << QByteArray(3, '\0') << "Short frame";
        QTest::newRow("unknown word")
            << QByteArray::fromHex("0000000000000110010000010240FF") << "Command 0x40ff";
    }
    void requestNames() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, name);
        QCOMPARE(DescribeRequest(frame), name);
    }

    void ringKeepsTheLast10000() {
        TrafficLog log;
        for (int i = 0; i < TrafficLog::Capacity + 5; ++i) {
            TrafficRecord r;
            r.Kind = TrafficKind::Request;
            r.Bytes = QByteArray(1, char(i));
            log.Add(r);
        }
        QCOMPARE(log.Size(), TrafficLog::Capacity);
        QCOMPARE(log.Dropped(), uint64_t(5));
        QCOMPARE(log.At(0).Seq, uint64_t(6));
        QCOMPARE(log.At(log.Size() - 1).Seq, uint64_t(TrafficLog::Capacity + 5));

        // A reply sharing a socket's whole buffer is kept as its own bytes.
        QByteArray shared;
        shared.reserve(16384);
        shared.append("abc");
        TrafficRecord big;
        big.Bytes = shared;
        log.Add(big);
        QCOMPARE(log.At(log.Size() - 1).Bytes, QByteArray("abc"));
        QVERIFY(log.At(log.Size() - 1).Bytes.capacity() < 100);

        log.SetPaused(true);
        log.Add(TrafficRecord{});
        QCOMPARE(log.At(log.Size() - 1).Seq, uint64_t(TrafficLog::Capacity + 6));
        log.Clear();
        QCOMPARE(log.Size(), 0);
    }

    // The table copies pictures of cells it drew before: what it shows must
    // be what drawing each cell afresh shows, selected, failed, late and
    // event rows alike.
    void cellPicturesShowWhatDrawingShows() {
        auto add = [](TrafficKind kind, TrafficOutcome outcome, const QByteArray &bytes,
                      const QString &note = {}) {
            TheTraffic().Add(MakeTrafficRecord(GatewayPort, kind, outcome, bytes, note));
        };
        for (int cycle = 0; cycle < 3; ++cycle) {
            for (uint8_t mac = 1; mac <= 6; ++mac) {
                add(TrafficKind::Request, TrafficOutcome::None, Frames::ReadDeviceStatus(1, mac));
                add(TrafficKind::Reply, TrafficOutcome::Accepted, QByteArray(119, char(mac)));
            }
        }
        add(TrafficKind::Reply, TrafficOutcome::Rejected, QByteArray(119, 3), "byte 7 is 3");
        add(TrafficKind::Reply, TrafficOutcome::Late, QByteArray(12, 9));
        add(TrafficKind::NoReply, TrafficOutcome::None, {}, "no reply within 1000 ms");
        add(TrafficKind::Event, TrafficOutcome::None, {}, "Closed");

        frmTraffic view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.Table()->selectRow(3);
        QWidget *cells = view.Table()->viewport();
        view.SetCellPictures(false);
        const QImage drawn = cells->grab().toImage();
        view.SetCellPictures(true);
        const QImage first = cells->grab().toImage();  // pictures made
        const QImage copied = cells->grab().toImage(); // pictures copied
        QCOMPARE(first, drawn);
        QCOMPARE(copied, drawn);

        // Nothing fills the cells' background before they paint: every
        // pixel, the rows' and, in a window taller than its rows, the space
        // below them, is theirs to paint.
        for (const int height : {view.height(), 3000}) {
            view.resize(view.width(), height);
            QCoreApplication::processEvents();
            view.SetCellPictures(false);
            const QImage background = cells->grab().toImage();
            for (bool pictures : {false, true}) {
                view.SetCellPictures(pictures);
                QImage onMagenta(background.size(), background.format());
                onMagenta.setDevicePixelRatio(background.devicePixelRatio());
                onMagenta.fill(Qt::magenta);
                cells->render(&onMagenta, {}, {}, QWidget::RenderFlags());
                QCOMPARE(onMagenta, background);
            }
        }
        QVERIFY(view.Table()->rowViewportPosition(view.Table()->model()->rowCount() - 1) <
                cells->height() - 100);
    }

    // The request, its outcome and its bytes whole, at 1280 and 900 pixels
    // and with a font twice the size: each column as wide as its header and
    // its widest text, the bytes taking the room that is left, and a window
    // too narrow for them scrolling sideways. A row's bytes beyond the first
    // 24 are in its tooltip.
    void textsFitTheirColumns_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<qreal>("fontScale");
        QTest::newRow("1280") << 1280 << 1.0;
        QTest::newRow("900") << 900 << 1.0;
        QTest::newRow("900, 2x font") << 900 << 2.0;
    }
    void textsFitTheirColumns() {
        QFETCH(int, width);
        QFETCH(qreal, fontScale);
        const ScaledFont font(fontScale);
        auto add = [](TrafficKind kind, TrafficOutcome outcome, const QByteArray &bytes,
                      const QString &note = {}) {
            TheTraffic().Add(MakeTrafficRecord(GatewayPort, kind, outcome, bytes, note));
        };
        const QByteArray long119 = QByteArray::fromHex(QByteArray(238, 'A'));
        add(TrafficKind::Request, TrafficOutcome::None, Frames::ReadDeviceStatus(1, 3));
        add(TrafficKind::Reply, TrafficOutcome::Rejected, long119, "byte 7 is 3");

        frmTraffic view;
        view.show();
        view.resize(width, view.height());
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.width(), width);
        QTableView *t = view.Table();
        QHeaderView *h = t->horizontalHeader();
        const TrafficModel &m = *view.Model();

        auto holds = [&](int row, int column) {
            const QString text = m.data(m.index(row, column), Qt::DisplayRole).toString();
            const QFont f = column == TrafficModel::ColBytes
                                ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                : t->font();
            // The text and the cell's margins either side.
            const int needed = QFontMetrics(f).horizontalAdvance(text) + 8;
            QVERIFY2(t->columnWidth(column) >= needed,
                     qPrintable(QString("row %1 column %2: %3 px for %4 px of \"%5\"")
                                    .arg(row)
                                    .arg(column)
                                    .arg(t->columnWidth(column))
                                    .arg(needed)
                                    .arg(text)));
        };
        auto check = [&] {
            for (int c = 0; c < TrafficModel::ColumnCount; ++c) {
                const QString title = m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
                QVERIFY(t->columnWidth(c) >= h->fontMetrics().horizontalAdvance(title));
            }
            for (int row = 0; row < m.rowCount(); ++row)
                for (int c :
                     {TrafficModel::ColName, TrafficModel::ColOutcome, TrafficModel::ColBytes})
                    holds(row, c);
            // The columns fill the table, and what does not fit scrolls.
            QVERIFY(h->length() >= t->viewport()->width());
            QCOMPARE(t->horizontalScrollBar()->maximum(), h->length() - t->viewport()->width());
        };
        check();
        QCOMPARE(m.data(m.index(1, TrafficModel::ColBytes), Qt::ToolTipRole)
                     .toString()
                     .split('\n')
                     .join(' '),
                 QString::fromLatin1(long119.toHex(' ').toUpper()));

        // A longer request that arrives later widens its column.
        const int before = t->columnWidth(TrafficModel::ColName);
        add(TrafficKind::Request, TrafficOutcome::None,
            Frames::SetIoConnection(1, 63, 3, 255, 255, 65535));
        QTRY_COMPARE(m.rowCount(), 3);
        QVERIFY(t->columnWidth(TrafficModel::ColName) > before);
        check();
    }

    void viewWatchesAConnect() {
        OnlineBench b("127.0.0.107");
        QTemporaryDir dir;
        // Opened before the connect, it sees the whole of it.
        b.window->Menu_Traffic_Click();
        auto *view = qobject_cast<frmTraffic *>(b.window->TrafficWindow());
        QVERIFY(view);
        QVERIFY(view->isVisible());
        b.Connect();
        QVERIFY(Diagram.OnlineMode);

        // A rejected status reply and an unanswered read, from the poller.
        const int first = b.sim.requestCount();
        b.sim.changeReplyByte(first + 2, 7, 3);
        b.sim.dropReply(first + 4);
        QVERIFY(WaitUntil([&] { return b.sim.requestCount() >= first + 8; }, 10000));
        QVERIFY(
            WaitUntil([&] { return view->Model()->rowCount() > 0 && !TheLink().Busy(); }, 2000));
        view->Model()->Sync();
        TrafficModel &m = *view->Model();

        // The version texts first, each answered.
        const QStringList names = Column(m, TrafficModel::ColName);
        const QStringList ports = Column(m, TrafficModel::ColPort);
        const QStringList dirs = Column(m, TrafficModel::ColDir);
        QStringList versionRequests;
        for (int i = 0; i < m.rowCount(); ++i)
            if (ports[i] == "10000" && dirs[i] == "->") versionRequests << names[i];
        QCOMPARE(versionRequests,
                 QStringList({"Version: operating system", "Version: virtual-COM library",
                              "Version: libraries"}));

        // The upload's requests in order, then the poller's reads.
        QStringList requests;
        for (int i = 0; i < m.rowCount(); ++i)
            if (ports[i] == "502" && dirs[i] == "->") requests << names[i];
        const QStringList upload = {"ReadModbusVersion",
                                    "ReadSystemInfo",
                                    "ReadComPortSetting COM1",
                                    "ReadComPortSetting COM2",
                                    "ReadModuleStatus",
                                    "ReadAllocationTable",
                                    "ReadInputMemCmdCount",
                                    "ReadOutputMemCmdCount",
                                    "ReadDeviceStatusBlock MAC 1",
                                    "ReadDeviceStatusBlock MAC 2",
                                    "ReadDeviceStatusBlock MAC 3",
                                    "ReadDeviceStatusBlock MAC 4",
                                    "ReadDeviceStatusBlock MAC 5",
                                    "ReadInputMemCmds from entry 0, 5 entries",
                                    "ReadOutputMemCmds from entry 0, 4 entries",
                                    "ReadDeviceStatusBlock MAC 1"};
        QCOMPARE(requests.mid(0, upload.size()), upload);

        // The faults stand out as what they are.
        const QStringList outcomes = Column(m, TrafficModel::ColOutcome);
        QVERIFY(outcomes.contains("rejected: byte 7 is 3, expected 4"));
        QVERIFY(outcomes.contains("no reply within 1000 ms"));
        for (int i = 0; i < m.rowCount(); ++i) {
            const QVariant bg = m.data(m.index(i, 0), Qt::BackgroundRole);
            const bool failed =
                outcomes[i].startsWith("rejected") || outcomes[i].startsWith("no reply");
            QCOMPARE(bg.isValid(), failed);
        }

        // The poller's reads hide, its failures stay.
        view->findChild<QCheckBox *>("ChkHidePoller")->click();
        const QStringList shown = Column(m, TrafficModel::ColName);
        QVERIFY(shown.size() < names.size());
        QVERIFY(Column(m, TrafficModel::ColOutcome).contains("no reply within 1000 ms"));
        // The upload's request and reply, none of the poller's.
        QCOMPARE(shown.count("ReadModuleStatus"), 2);

        // The detail pane shows all the bytes of the selected exchange.
        view->Table()->setCurrentIndex(view->Model()->index(0, 0));
        QVERIFY(!view->Detail()->toPlainText().isEmpty());

        // Saved as plain text.
        const QString path = dir.filePath("traffic.txt");
        b.ps.prompt.AnswerFile(path);
        view->findChild<QPushButton *>("CmdSave")->click();
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY(text.contains("ReadAllocationTable"));
        QVERIFY(text.contains("no reply within 1000 ms"));
        QVERIFY(text.contains("00 00 00 00 00 00 01 04 15 00 00 20")); // its bytes

        // A disconnect leaves the view open, and a dialog that disables the
        // main window leaves it usable.
        b.window->Menu_DisConnect_Click();
        QVERIFY(view->isVisible());
        b.window->setEnabled(false);
        QVERIFY(view->isEnabled());
        b.window->setEnabled(true);
    }
};

QTEST_MAIN(TestTraffic)
#include "tst_traffic.moc"
