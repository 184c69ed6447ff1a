// Applying the memory map against the gateway simulator: the frames byte for
// byte, the pause between the lists, every failure path, a second click
// during the wait, and a round trip through a reconnect and the I/O monitor.
// Loopback 127.0.0.140-149.

#include "OnlineBench.h"
#include "link/LinkState.h"
#include "modules/ParaDef.h"
#include "ui/memory/MemoryGrid.h"
#include "ui/memory/frmInternalMem.h"
#include "ui/monitor/frmSetAndGetMBVal.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QtTest>

using gxsim::GatewayState;

namespace {

// One device per MAC ID 1..n with a Polling connection of `in` input bytes.
GatewayState Devices(int n, int in = 1, int out = 0) {
    // Each device gets one Polling connection. With the defaults, every device has 1 input byte
    // and no output.
    GatewayState st;
    for (int mac = 1; mac <= n; ++mac) {
        st.addDevice(mac);
        st.setConnection(mac, gxsim::Polling, in, out);
    }
    return st;
}

bool IsMapCommand(const QByteArray &f) {
    // Recognises a map command by its fixed bytes: at least 15 bytes, byte 7 equal to 16, bytes 8
    // and 9 equal to 1 and 0, and byte 13 equal to 0x24. MapLog ignores every other request.
    return f.size() >= 15 && quint8(f[7]) == 16 && f[8] == 1 && f[9] == 0 && f[13] == 0x24;
}

// The map commands the simulator received, with the time each came in.
struct MapLog {
    // The clock starts here, so `at` holds milliseconds since the log was made. Making the log
    // just before OK leaves out requests sent while connecting and opening the window.
    explicit MapLog(gxsim::GatewaySimulator &sim) {
        clock.start();
        // The simulator is the context object, so Qt drops the connection when the simulator is
        // destroyed.
        QObject::connect(&sim, &gxsim::GatewaySimulator::requestReceived, &sim,
                         [this](int, const QByteArray &f) {
                             if (!IsMapCommand(f)) return;
                             frames << f;
                             at << clock.elapsed();
                         });
    }
    QList<QByteArray> frames;
    QList<qint64> at;
    QElapsedTimer clock;
};

frmInternalMem *OpenMap(OnlineBench &b) {
    b.window->ShowChildWindow("frmInternalMem");
    auto *w = qobject_cast<frmInternalMem *>(b.window->ChildWindow("frmInternalMem"));
    // A poll read that was out when the window stopped the poller ends first.
    TheLink().WaitIdle(2000);
    return w;
}

bool MapClosed(OnlineBench &b) {
    // Polls for up to 10 s until the main window no longer has the child window.
    return WaitUntil([&] { return !b.window->ChildWindow("frmInternalMem"); }, 10000);
}

QByteArray Bytes(std::initializer_list<int> bytes) {
    QByteArray a;
    for (int v : bytes)
        a.append(char(v));
    return a;
}

} // namespace

class TestMapApply : public QObject {
    Q_OBJECT
private slots:
    void init() { ResetAll(); }

    void noMappingClearsBothLists() {
        // Two devices with 4 input and 2 output bytes each, plus one gateway entry per list for
        // device 1, so Connect loads one entry per list into the project.
        GatewayState st = Devices(2, 4, 2);
        st.addInputMap(0, 4, 1, 1);
        st.addOutputMap(0, 2, 1, 1);
        OnlineBench b("127.0.0.140", st);
        b.Connect();
        QCOMPARE(Project.InputMemCmdCount, 1);
        frmInternalMem *w = OpenMap(b);
        QVERIFY(w);
        b.ps.prompt.AnswerMessage(MsgResult::Yes);
        // Each ResetAll, answered Yes, unmaps every row of its area. The prompts are then cleared,
        // so b.Messages() sees only what OK produces.
        w->ResetAll_Click(AreaInput);
        b.ps.prompt.AnswerMessage(MsgResult::Yes);
        w->ResetAll_Click(AreaOutput);
        b.ps.prompt.Clear();
        MapLog log(b.sim);
        w->Command1->click();
        QVERIFY(MapClosed(b));
        // With nothing mapped, OK still sends one 15-byte frame per list, the two differing only
        // in their last byte. The second goes out at least 295 ms after the first.
        QCOMPARE(log.frames,
                 (QList<QByteArray>{Bytes({0, 0, 0, 0, 0, 0, 1, 16, 1, 0, 0, 1, 2, 0x24, 0x02}),
                                    Bytes({0, 0, 0, 0, 0, 0, 1, 16, 1, 0, 0, 1, 2, 0x24, 0x03})}));
        QVERIFY2(log.at[1] - log.at[0] >= 295, qPrintable(QString::number(log.at[1] - log.at[0])));
        // Both project lists and both gateway maps end up empty, with no message and the main
        // window enabled again.
        QCOMPARE(Project.InputMemCmdCount, 0);
        QCOMPARE(Project.OutputMemCmdCount, 0);
        QVERIFY(b.sim.state().inputMap.isEmpty());
        QVERIFY(b.sim.state().outputMap.isEmpty());
        QVERIFY(b.Messages().isEmpty());
        QVERIFY(b.window->isEnabled());
    }

    void oneRowIsTheDocumentedFrame() {
        GatewayState st;
        st.addDevice(5);
        st.setConnection(5, gxsim::Polling, 8, 0);
        OnlineBench b("127.0.0.141", st);
        b.Connect();
        // Set beforehand, so the test can see that a successful apply clears the flag.
        Project.Devices[5].MapInvalid = true;
        frmInternalMem *w = OpenMap(b);
        QVERIFY(w);
        // Selecting row 1 and clicking byte 10 maps device 5's 8 input bytes to offsets 10..17.
        w->AddressTableGrid_MouseDown(AreaInput, 1, frmInternalMem::ColMacId);
        w->Pic1_MouseDown(AreaInput, 10);
        MapLog log(b.sim);
        w->Command1_Click();
        QVERIFY(MapClosed(b));
        QCOMPARE(log.frames.size(), 2);
        // One entry gives a 25-byte frame: 17 head bytes plus 8 for the entry. Byte 11 is 4 x 1 +
        // 2 = 6 and byte 12 is 8 x 1 + 4 = 12. The entry carries start 10 and length 8 as two-byte
        // values, then MAC ID 5.
        QCOMPARE(log.frames[0],
                 Bytes({0,    0,    0,    0,    0,    0,    1,    16,   0x01, 0x00, 0x00, 0x06, 12,
                        0x24, 0x00, 0x00, 0x01, 0x00, 0x0A, 0x00, 0x08, 5,    1,    0,    13}));
        // The second frame belongs to the output list and carries no entry.
        QCOMPARE(log.frames[1].right(2), Bytes({0x24, 0x03}));
        QCOMPARE(Project.InputMemCmdCount, 1);
        QVERIFY(!Project.Devices[5].MapInvalid);
        QCOMPARE(b.sim.state().inputMap.size(), 1);
        QCOMPARE(b.sim.state().inputMap[0].startOffset, uint16_t(10));
    }

    void framesOfAtMost29Entries_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("sizes");
        // A frame of 17 + 8 x 29 = 249 bytes holds 29 entries. A 30th entry goes into a second
        // frame of 17 + 8 = 25 bytes.
        QTest::newRow("29 rows") << 29 << QList<int>{249};
        QTest::newRow("30 rows") << 30 << QList<int>{249, 25};
    }
    void framesOfAtMost29Entries() {
        QFETCH(int, rows);
        QFETCH(QList<int>, sizes);
        OnlineBench b("127.0.0.142", Devices(rows));
        b.Connect();
        frmInternalMem *w = OpenMap(b);
        QVERIFY(w);
        // Each device has one input byte, so auto map gives every row a byte, device n at offset n
        // - 1.
        w->AutoMap_Click(AreaInput);
        QCOMPARE(w->Area(AreaInput).MappedRowCount(), rows);
        MapLog log(b.sim);
        w->Command1_Click();
        QVERIFY(MapClosed(b));
        QCOMPARE(log.frames.size(), sizes.size() + 1); // and the output list's clear
        for (int i = 0; i < sizes.size(); ++i) {
            const QByteArray &f = log.frames[i];
            QCOMPARE(int(f.size()), sizes[i]);
            QCOMPARE(int(f[14]), 0x00);
            // Byte 15 is 0 in a list's first frame and 1 in each following frame. Byte 16 is the
            // number of 8-byte entries after the 17-byte head.
            QCOMPARE(int(f[15]), i == 0 ? 0 : 1);
            QCOMPARE(int(f[16]), (f.size() - 17) / 8);
        }
        // For a full frame of 29 entries these are 4 x 29 + 2 = 118 and 8 x 29 + 4 = 236. The
        // second needs quint8 because 236 does not fit a signed char.
        QCOMPARE(int(log.frames[0][11]), 4 * 29 + 2);
        QCOMPARE(int(quint8(log.frames[0][12])), 8 * 29 + 4);
        // The last entry: MAC ID 30 at byte 29, in the second frame.
        if (rows == 30) QCOMPARE(log.frames[1].mid(17), Bytes({0, 29, 0, 1, 30, 1, 0, 13}));
        QCOMPARE(Project.InputMemCmdCount, rows);
        QCOMPARE(int(b.sim.state().inputMap.size()), rows);
    }

    void unansweredFirstFrame() {
        GatewayState st = Devices(1, 4, 2);
        // The gateway already holds device 1's 2 output bytes at offset 6, so auto map on the
        // output area leaves that row in place.
        st.addOutputMap(6, 2, 1, 1);
        OnlineBench b("127.0.0.143", st);
        b.Connect();
        QCOMPARE(Project.OutputMemCmdCount, 1);
        frmInternalMem *w = OpenMap(b);
        QVERIFY(w);
        w->AutoMap_Click(AreaInput);
        w->AutoMap_Click(AreaOutput); // the output row stays where it was
        // Drops the reply to the next request, which is the first map frame.
        b.sim.dropReply(b.sim.requestCount() + 1);
        MapLog log(b.sim);
        QElapsedTimer t;
        t.start();
        w->Command1_Click();
        // Command1_Click returns only after the apply gives up waiting for the lost reply, which
        // the test bounds to 3 to 4.5 s.
        const qint64 took = t.elapsed();
        QVERIFY(MapClosed(b));
        QVERIFY2(took >= 3000 && took < 4500, qPrintable(QString::number(took)));
        QCOMPARE(b.Messages(), QStringList{"Get Master Response Commands Error!!!"});
        // After the first frame fails, nothing more is sent. The input list was already rebuilt
        // into the project, while the output list keeps its entry at 6.
        QCOMPARE(log.frames.size(), 1);        // the output list was not sent
        QCOMPARE(Project.InputMemCmdCount, 1); // rebuilt before it was sent
        QCOMPARE(Project.OutputMemCmdCount, 1);
        QCOMPARE(Project.OutputMemCmds[0].StartOffset, 6);
    }

    void okWhileNotConnected() {
        OnlineBench b("127.0.0.144", Devices(2, 4));
        b.Connect();
        frmInternalMem *w = OpenMap(b);
        QVERIFY(w);
        w->AutoMap_Click(AreaInput);
        // With the link closed, OK sends no request, stores nothing in the project and shows no
        // message, yet the window still closes.
        TheLink().Close();
        const int before = b.sim.requestCount();
        w->Command1_Click();
        QVERIFY(!b.window->ChildWindow("frmInternalMem") || !w->isVisible());
        QVERIFY(MapClosed(b));
        QCOMPARE(b.sim.requestCount(), before);
        QCOMPARE(Project.InputMemCmdCount, 0);
        QVERIFY(b.Messages().isEmpty());
    }

    // More than a list holds: refused before anything is stored or sent.
    void moreThan100MappingsRefused() {
        GatewayState st;
        // 26 devices with four 1-byte connections each make 26 x 4 = 104 input rows.
        for (int mac = 1; mac <= 26; ++mac) {
            st.addDevice(mac);
            for (auto c : {gxsim::Polling, gxsim::BitStrobe, gxsim::Cos, gxsim::Cyclic})
                st.setConnection(mac, c, 1, 0);
        }
        st.addInputMap(0, 1, 1, 1);
        OnlineBench b("127.0.0.145", st);
        b.Connect();
        frmInternalMem *w = OpenMap(b);
        QVERIFY(w);
        MemoryMapArea &a = w->Area(AreaInput);
        QCOMPARE(a.RowCount(), 104);
        // Auto map stops at the limit and reports it. Placing row 104 by hand at byte 400 then
        // brings the mapped count to 101.
        const auto r = a.AutoMap();
        QVERIFY(r.LimitReached);
        a.SelectedRow = 104;
        QVERIFY(a.UpdateGridAndMemoryVal(400));
        QCOMPARE(a.MappedRowCount(), 101);
        const int before = b.sim.requestCount();
        // OK refuses 101 mapped rows with a message and keeps the window open. The project and the
        // gateway still hold the single entry loaded on connect.
        w->Command1_Click();
        QCOMPARE(b.Messages(),
                 QStringList{"The input area holds at most 100 mappings, and 101 of its rows "
                             "are mapped. Release some of them, then press OK again."});
        QVERIFY(w->isVisible());
        QCOMPARE(b.sim.requestCount(), before);
        QCOMPARE(Project.InputMemCmdCount, 1);
        QCOMPARE(b.sim.state().inputMap.size(), 1);

        // One released, and it goes through.
        a.ReleaseRow(104);
        // With 100 mapped rows, OK sends all of them and stores them in the project.
        w->Command1_Click();
        QVERIFY(MapClosed(b));
        QCOMPARE(Project.InputMemCmdCount, 100);
        QCOMPARE(b.sim.state().inputMap.size(), 100);
    }

    // OK, Cancel and the close box during the apply's wait change nothing:
    // one sequence is sent and the window closes at its end.
    void secondClickDuringTheWait() {
        OnlineBench b("127.0.0.146", Devices(3, 2));
        b.Connect();
        frmInternalMem *w = OpenMap(b);
        QVERIFY(w);
        w->AutoMap_Click(AreaInput);
        // The reply to the first map frame is held for 600 ms. The 150 ms timer therefore fires
        // while Command1_Click is still waiting, and its calls run inside that wait.
        b.sim.delayReply(b.sim.requestCount() + 1, 600);
        MapLog log(b.sim);
        QPointer<frmInternalMem> guard = w;
        bool visibleDuringWait = false;
        QTimer::singleShot(150, w, [&] {
            w->Command1_Click();
            w->Command2_Click();
            w->close();
            w->Pic1_MouseDown(AreaInput, 300); // no edit while sending
            // Captured inside the wait, since the test can check it only after Command1_Click
            // returns.
            visibleDuringWait = w->isVisible() && w->Applying();
        });
        w->Command1_Click();
        QVERIFY(visibleDuringWait);
        QVERIFY(MapClosed(b));
        // Only the input list's frame and the output list's empty frame went out, and the window
        // closed once, at the end.
        QCOMPARE(log.frames.size(), 2);
        QCOMPARE(Project.InputMemCmdCount, 3);
        QVERIFY(b.Messages().isEmpty());
        QVERIFY(b.window->isEnabled());
    }

    // A failure part way through: what went before stays sent, nothing
    // after it is sent, and the model keeps the lists already rebuilt.
    void failurePartWay_data() {
        QTest::addColumn<int>("failing"); // the frame whose reply is lost
        QTest::newRow("input list at its second frame") << 2;
        QTest::newRow("output list") << 3;
    }
    void failurePartWay() {
        QFETCH(int, failing);
        const bool inputFails = failing == 2;
        // Thirty 1-byte input devices make two input frames of 249 and 25 bytes. Device 31's 2
        // output bytes are held by the gateway at offset 10.
        GatewayState st = Devices(30);
        st.addDevice(31);
        st.setConnection(31, gxsim::Polling, 0, 2);
        st.addOutputMap(10, 2, 31, 1);
        OnlineBench b("127.0.0.231", st);
        b.Connect();
        QCOMPARE(Project.OutputMemCmdCount, 1);
        // Both are mapped anew: their flags go with the list that maps them.
        Project.Devices[1].MapInvalid = true;
        Project.Devices[31].MapInvalid = true;
        frmInternalMem *w = OpenMap(b);
        QVERIFY(w);
        w->AutoMap_Click(AreaInput);
        w->AutoMap_Click(AreaOutput);
        MapLog log(b.sim);
        // Counts map frames from here: 2 is the input list's second frame, 3 the output list's
        // frame.
        b.sim.dropReply(b.sim.requestCount() + failing);
        w->Command1_Click();
        QVERIFY(MapClosed(b));

        QCOMPARE(b.Messages(), QStringList{"Get Master Response Commands Error!!!"});
        QCOMPARE(log.frames.size(), failing);
        QCOMPARE(int(log.frames[0].size()), 249);
        QCOMPARE(int(log.frames[1].size()), 25);
        // The second input frame has 0x24, then 0x00, then continuation byte 1 and one entry.
        QCOMPARE(log.frames[1].mid(13, 4), Bytes({0x24, 0x00, 1, 1}));
        // The input list and device 1's flag are updated in both cases, even when the lost reply
        // is the input list's own second frame.
        QCOMPARE(Project.InputMemCmdCount, 30);
        QCOMPARE(Project.InputMemCmds[29].MacId, uint8_t(30));
        QVERIFY(!Project.Devices[1].MapInvalid);
        QCOMPARE(Project.OutputMemCmdCount, 1);
        if (inputFails) {
            // The output list was neither rebuilt nor sent.
            QCOMPARE(Project.OutputMemCmds[0].StartOffset, 10);
            // Device 31 keeps its MapInvalid flag, and the gateway keeps the old output entry at
            // 10.
            QVERIFY(Project.Devices[31].MapInvalid);
            QCOMPARE(b.sim.state().outputMap, (QList<gxsim::SimMapEntry>{{10, 2, 31, 1, 1, 13}}));
        } else {
            // The output frame, holding device 31's 2 bytes at offset 0, was sent. The project
            // shows the new offset and the cleared flag although the frame's reply was lost.
            QCOMPARE(log.frames[2], Bytes({0,    0,    0, 0, 0, 0, 1, 16, 1,  0, 0, 6, 12,
                                           0x24, 0x01, 0, 1, 0, 0, 0, 2,  31, 1, 1, 13}));
            QCOMPARE(Project.OutputMemCmds[0].StartOffset, 0);
            QVERIFY(!Project.Devices[31].MapInvalid);
        }
        QVERIFY(b.window->isEnabled());
    }

    // Entries the gateway holds that no row can show are named when the
    // window opens, and OK removes them only after a Yes. The gateway holds
    // device 2's Polling entry over device 1's bytes and, in most cases, a
    // COS entry of length 0.
    void unshownEntriesGoOnlyAfterAYes_data() {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("editInput"); // else the output area is edited
        QTest::addColumn<bool>("empty");     // the length-0 entry too
        QTest::newRow("No, other area edited") << false << false << true;
        QTest::newRow("Yes") << true << false << true;
        QTest::newRow("No, same area edited") << false << true << false;
        QTest::newRow("No, same area edited, length 0 held") << false << true << true;
    }
    void unshownEntriesGoOnlyAfterAYes() {
        QFETCH(bool, yes);
        QFETCH(bool, editInput);
        QFETCH(bool, empty);
        GatewayState st;
        st.addDevice(1);
        st.setConnection(1, gxsim::Polling, 4, 2);
        st.addDevice(2);
        st.setConnection(2, gxsim::Polling, 4, 0);
        st.setConnection(2, gxsim::Cos, 2, 0);
        st.addDevice(3);
        st.setConnection(3, gxsim::Polling, 2, 0);
        // Device 2's Polling entry at 2..5 overlaps device 1's at 0..3, and the optional COS entry
        // at offset 20 has length 0. No table row can show either.
        st.addInputMap(0, 4, 1, 1);
        st.addInputMap(2, 4, 2, 1);
        if (empty) st.addInputMap(20, 0, 2, 3);
        st.addOutputMap(0, 2, 1, 1);
        const QList<gxsim::SimMapEntry> heldInput = st.inputMap;
        OnlineBench b("127.0.0.233", st);
        b.Connect();
        QCOMPARE(Project.InputMemCmdCount, int(heldInput.size()));
        frmInternalMem *w = OpenMap(b);
        QVERIFY(w);

        // The warning comes after the window opens, so the test waits up to 5 s for it.
        QVERIFY(WaitUntil([&] { return !b.Messages().isEmpty(); }, 5000));
        const QString opened = b.Messages().first();
        QVERIFY2(opened.startsWith(QStringLiteral("The gateway holds %1 that this window cannot "
                                                  "show:\n\nInput area:\n")
                                       .arg(empty ? "2 memory map entries" : "1 memory map entry")),
                 qPrintable(opened));
        // 30003 to 30006 are offsets 2..5, and 30021 is offset 20.
        QVERIFY(opened.contains(QRegularExpression("MAC ID 2 \\(.*\\), Polling, 30003 to 30006: "
                                                   "overlaps an earlier entry")));
        QCOMPARE(opened.contains(QRegularExpression("MAC ID 2 \\(.*\\), COS, at 30021: length 0")),
                 empty);
        QVERIFY(opened.endsWith("OK asks before it removes them from the gateway."));
        QCOMPARE(b.ps.prompt.Records.first().Icon, MsgIcon::Warning);
        b.ps.prompt.Clear();

        if (editInput) { // device 3 to byte 100
            // The input rows are device 1 Polling, device 2 Polling, device 2 COS and device 3
            // Polling, so row 4 is device 3, whose 2 bytes go to 100..101.
            w->AddressTableGrid_MouseDown(AreaInput, 4, frmInternalMem::ColMacId);
            w->Pic1_MouseDown(AreaInput, 100);
        } else { // device 1's output from 40001 to 40011
            w->AddressTableGrid_MouseDown(AreaOutput, 1, frmInternalMem::ColMacId);
            w->Pic1_MouseDown(AreaOutput, 10);
        }
        b.ps.prompt.AnswerMessage(yes ? MsgResult::Yes : MsgResult::No);
        MapLog log(b.sim);
        w->Command1_Click();
        const ScriptedPrompt::Record question = b.ps.prompt.Records.first();
        // OK asks before removing anything, naming the entries, with Yes and No buttons.
        QVERIFY(question.Text.startsWith("OK would remove"));
        QVERIFY(question.Text.contains("overlaps an earlier entry"));
        QVERIFY(question.Text.endsWith("Remove them? No keeps them on the gateway."));
        QCOMPARE(question.Buttons, MsgButtons::YesNo);

        // Of the four cases, only No with the input area edited and a length-0 entry held stops
        // the apply.
        if (!yes && editInput && empty) {
            // The gateway takes no length-0 entry back: nothing is sent and
            // the window stays for the user's next step.
            QCOMPARE(b.Messages().size(), 2);
            QVERIFY(b.Messages()[1].contains("cannot be sent while such entries are kept"));
            QVERIFY(w->isVisible());
            QVERIFY(log.frames.isEmpty());
            QCOMPARE(b.sim.state().inputMap, heldInput);
            QCOMPARE(Project.InputMemCmdCount, int(heldInput.size()));
            w->Command2_Click();
            QVERIFY(MapClosed(b));
            return;
        }
        QVERIFY(MapClosed(b));
        QCOMPARE(b.Messages().size(), 1);
        // Yes leaves only device 1 on the gateway. No with the input edited sends devices 1 and 3
        // and keeps the overlapping entry last. No with only the output edited leaves the input
        // list as it was and does not send it.
        const gxsim::SimMapEntry dev1{0, 4, 1, 1, 0, 13}, dev3{100, 2, 3, 1, 0, 13};
        QList<gxsim::SimMapEntry> input;
        if (yes)
            input = {dev1};
        else if (editInput)
            input = {dev1, dev3, heldInput[1]};
        else
            input = heldInput;
        QCOMPARE(b.sim.state().inputMap, input);
        QCOMPARE(Project.InputMemCmdCount, int(input.size()));
        // The input list goes only when there is something to send for it.
        const int inputFrames = !yes && !editInput ? 0 : 1;
        // In each case the output list is sent once, and its frame comes last.
        QCOMPARE(log.frames.size(), inputFrames + 1);
        QCOMPARE(log.frames.last().mid(13, 2), Bytes({0x24, 0x01}));
        // The output entry moves to offset 10 only when the output area was edited.
        QCOMPARE(b.sim.state().outputMap,
                 (QList<gxsim::SimMapEntry>{{uint16_t(editInput ? 0 : 10), 2, 1, 1, 1, 13}}));
    }

    // Map a device's inputs at 30011 and outputs at 40001, reconnect, and
    // watch and drive those bytes in the I/O monitor.
    void roundTrip() {
        GatewayState st;
        st.addDevice(5);
        st.setConnection(5, gxsim::Polling, 8, 4);
        OnlineBench b("127.0.0.147", st);
        b.Connect();
        frmInternalMem *w = OpenMap(b);
        QVERIFY(w);
        // Answering 30011 in the From dialog maps the input row to offset 10. The output row then
        // goes to byte 0.
        b.ps.prompt.AnswerInput("30011");
        w->AddressTableGrid_MouseDown(AreaInput, 1, frmInternalMem::ColFrom);
        w->AddressTableGrid_MouseDown(AreaOutput, 1, frmInternalMem::ColMacId);
        w->Pic1_MouseDown(AreaOutput, 0);
        w->Command1_Click();
        QVERIFY(MapClosed(b));
        QVERIFY(b.Messages().isEmpty());
        QCOMPARE(b.sim.state().inputMap, (QList<gxsim::SimMapEntry>{{10, 8, 5, 1, 0, 13}}));
        QCOMPARE(b.sim.state().outputMap, (QList<gxsim::SimMapEntry>{{0, 4, 5, 1, 1, 13}}));

        // Disconnect empties the project lists. Connect reads them back from the gateway, and the
        // reopened window shows the same addresses.
        b.window->Menu_DisConnect_Click();
        QCOMPARE(Project.InputMemCmdCount, 0);
        b.Connect();
        w = OpenMap(b);
        QVERIFY(w);
        QCOMPARE(w->Area(AreaInput).Row(1).From, QString("30011"));
        QCOMPARE(w->Area(AreaInput).Row(1).To, QString("30018"));
        QCOMPARE(w->Area(AreaOutput).Row(1).From, QString("40001"));
        QCOMPARE(w->Area(AreaOutput).Row(1).To, QString("40004"));
        QCOMPARE(w->AddressTableGrid[AreaInput]->item(0, frmInternalMem::ColFrom)->text(),
                 QString("30011"));
        w->Command2_Click();
        QVERIFY(MapClosed(b));

        // The monitor: "Auto" shows the device's moving bytes at 10..17.
        b.window->ShowChildWindow("frmSetAndGetMBVal");
        auto *m = qobject_cast<frmSetAndGetMBVal *>(b.window->ChildWindow("frmSetAndGetMBVal"));
        QVERIFY(m);
        m->BtnAuto->click();
        // Auto polling must change some byte of 10..17 from its first value within 3 s, while the
        // unmapped bytes 0, 9, 18 and 511 read "0".
        QVERIFY(WaitUntil([&] { return !m->InputTable().Text(10).isEmpty(); }, 3000));
        QStringList first;
        for (int k = 10; k <= 17; ++k)
            first << m->InputTable().Text(k);
        QVERIFY(WaitUntil(
            [&] {
                for (int k = 10; k <= 17; ++k)
                    if (m->InputTable().Text(k) != first[k - 10]) return true;
                return false;
            },
            3000));
        for (int k : {0, 9, 18, 511})
            QCOMPARE(m->InputTable().Text(k), QString("0"));
        m->BtnStop->click();

        // "Set Data" of 0x7F at byte 0, typed into the output table.
        QVERIFY(QTest::qWaitForWindowExposed(m));
        QTableView *out = m->MSFlex_MBOutput;
        QTest::mouseClick(out->viewport(), Qt::LeftButton, {},
                          out->visualRect(m->OutputTable().index(0, 0)).center());
        QTest::keyClicks(m->txtEdit, "7f");
        QCOMPARE(m->OutputTable().Text(0), QString("7F"));
        // Set is disabled while it sends and enabled again when done.
        m->Btn_Set->click();
        QVERIFY(WaitUntil([&] { return m->Btn_Set->isEnabled(); }, 4000));
        QVERIFY(b.Messages().isEmpty());
        QCOMPARE(b.sim.state().outputArea[0], uint8_t(0x7F));

        // The external check runs only when mbpoll is installed.
        if (QStandardPaths::findExecutable("mbpoll").isEmpty()) QSKIP("mbpoll is not installed");
        QProcess p;
        // Asks mbpoll for one poll (-1) of one register at reference 1 over TCP at the bench's
        // address.
        p.start("mbpoll",
                {"-m", "tcp", "-a", "1", "-r", "1", "-c", "1", "-t", "4", "-1", b.address});
        QVERIFY(WaitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000));
        const QString outText = QString::fromUtf8(p.readAllStandardOutput());
        const QRegularExpression value("^\\[1\\]:\\s+(-?\\d+)",
                                       QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = value.match(outText);
        QVERIFY2(match.hasMatch(), qPrintable(outText));
        // Masked to 16 bits because the printed value may be signed. Byte 0 holding 0x7F appears
        // as the register's high byte, 0x7F00.
        QCOMPARE(match.captured(1).toInt() & 0xFFFF, 0x7F00);
    }
};

QTEST_MAIN(TestMapApply)
#include "tst_mapapply.moc"
