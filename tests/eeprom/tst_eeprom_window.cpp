// The EEPROM copy window end to end against the console simulator on a
// pseudo-terminal: port handling, import and export with their files,
// progress and messages, the faults, and what a click during a transfer does.

#include "ConsoleSimulator.h"
#include "EepromTestFiles.h"
#include "TestSupport.h"
#include "eeprom/ConsolePorts.h"
#include "eeprom/ConsoleSession.h"
#include "platform/ProgramDir.h"
#include "ui/eeprom/frmImpExpEEP.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

// Command lines of the handshake and "use eeprom"; each block read then
// takes "block n", "e 0", 255 values and ".".
constexpr int HandshakeLines = 7;
// "block n", "e 0", 255 values and "." make 258 lines, and a block write takes 258 too.
constexpr int ReadLinesPerBlock = 258;

// Both ends are included: Range(1, 3) is {1, 2, 3}. It is empty when from exceeds to.
QList<int> Range(int from, int to) {
    QList<int> r;
    for (int v = from; v <= to; ++v)
        r << v;
    return r;
}

// The copied blocks of an 8 KB EEPROM taken from `copied`, the rest from `rest`.
QByteArray Merge(const QByteArray &copied, const QByteArray &rest) {
    // For example, block 0, which is copied, comes from copied, while block 2 stays as in rest.
    QByteArray e = rest;
    for (int b : CopiedBlocks)
        e.replace(b * 256, 256, copied.mid(b * 256, 256));
    return e;
}

} // namespace

// init builds, for each test, a fresh temporary directory, a PromptScope whose ScriptedPrompt
// answers dialogs and records them, an unstarted simulator, and a shown window. Every
// ConnectProgress value is logged in progress. onProgress runs inside that signal, in the middle
// of a transfer, so a test can click or stop something at an exact step.
class TestEepromWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<PromptScope> prompts;
    std::unique_ptr<gxsim::ConsoleSimulator> sim;
    // The window can delete itself through Exit or close, which leaves the pointer null. The
    // delete in cleanup then does nothing.
    QPointer<frmImpExpEEP> w;
    QList<int> progress;
    std::function<void(int)> onProgress;

    QString Path(const char *name) const { return dir->filePath(name); }
    ScriptedPrompt &Prompt() { return prompts->prompt; }

    // The default of 0 leaves the line unpaced so the thousands of exchanges run quickly.
    void StartSim(int baud = 0) {
        sim->setBaudRate(baud);
        QVERIFY(sim->start());
    }
    void OpenPort() {
        // Thousands of exchanges on a busy test machine: an answer may take
        // longer than the gateway's 50 (200) ms without anything being wrong.
        w->Session().ByteTimeout = 500;
        w->Session().HandshakeTimeout = 500;
        w->ComPort->setEditText(sim->devicePath());
        w->Connect->click();
        // Opening goes through the editable combo text and the Open COM button, just as a user
        // would.
        QVERIFY(w->Session().IsOpen());
    }
    // The window after a failure: port closed, ready to open again.
    void VerifyPortClosedState() {
        QVERIFY(!w->Session().IsOpen());
        QVERIFY(w->Connect->isEnabled());
        QVERIFY(!w->cmdDisconnect->isEnabled());
        QVERIFY(w->ComPort->isEnabled());
        QVERIFY(!w->cmdImportToIni->isEnabled());
        QVERIFY(!w->cmdExportToEEP->isEnabled());
    }
    // A bool adds 0 or 1, so the sum is the number of open and save dialogs shown.
    int FileDialogs() const {
        int n = 0;
        for (const auto &r : prompts->prompt.Records)
            n += r.kind == ScriptedPrompt::Kind::OpenFile ||
                 r.kind == ScriptedPrompt::Kind::SaveFile;
        return n;
    }
    // The answer is queued before the click because the dialog is asked during the click. An empty
    // path is taken as cancelling it.
    void Import(const QString &path) {
        Prompt().AnswerFile(path);
        w->cmdImportToIni->click();
    }
    // The Verify check box decides whether the written blocks are read back.
    void Export(const QString &path, bool verify) {
        w->chkVerify->setChecked(verify);
        Prompt().AnswerFile(path);
        w->cmdExportToEEP->click();
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        prompts = std::make_unique<PromptScope>();
        sim = std::make_unique<gxsim::ConsoleSimulator>();
        w = new frmImpExpEEP;
        w->show();
        progress.clear();
        onProgress = nullptr;
        connect(w->ConnectProgress, &QProgressBar::valueChanged, this, [this](int v) {
            progress << v;
            if (onProgress) onProgress(v);
        });
    }
    // Deleting a null QPointer is harmless when the window has already closed itself.
    void cleanup() {
        delete w;
        sim.reset();
        prompts.reset();
        dir.reset();
    }

    void initialState() {
        QCOMPARE(w->windowTitle(), QString("Import/Export EEPROM"));
        QCOMPARE(w->CommunicationRegion->title(), QString("Communication"));
        QCOMPARE(w->Connect->text(), QString("Open COM"));
        QCOMPARE(w->cmdDisconnect->text(), QString("Close COM"));
        QCOMPARE(w->cmdImportToIni->text(), QString("Import To INI File"));
        QCOMPARE(w->cmdExportToEEP->text(), QString("Export To EEPROM"));
        QCOMPARE(w->Command1->text(), QString("Exit"));
        QVERIFY(w->chkVerify->isChecked());
        QVERIFY(!w->ConnectProgress->isVisible());
        VerifyPortClosedState();
        // The serial ports present, and room for a typed path.
        QVERIFY(w->ComPort->isEditable());
        // The list shows each port's Shown text, in ConsolePortList's order.
        const QList<ConsolePort> ports = ConsolePortList();
        QCOMPARE(w->ComPort->count(), ports.size());
        for (int i = 0; i < ports.size(); ++i)
            QCOMPARE(w->ComPort->itemText(i), ports[i].Shown);
    }

    void openErrors_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no such port") << "missing";
        QTest::newRow("held by another program") << "occupied";
        QTest::newRow("not a serial device") << "file";
    }
    // Each kind must give exactly one message. The title is "Warning" only for a missing port; the
    // others use "GX-4120 Utility". For a plain file only the "path: " start is fixed, since the
    // error text that follows comes from the system.
    void openErrors() {
        QFETCH(QString, kind);
        StartSim();
        QString port = sim->devicePath();
        QSerialPort other(port);
        QString expected, title = "GX-4120 Utility";
        if (kind == "missing") {
            port = "/dev/gx4120-no-such-port";
            expected = "Can't open /dev/gx4120-no-such-port!";
            title = "Warning";
        } else if (kind == "occupied") {
            QVERIFY(other.open(QIODevice::ReadWrite));
            expected = port + " has been occupied";
        } else {
            port = Path("plain.txt");
            QVERIFY(WriteFileBytes(port, "x"));
        }
        w->ComPort->setEditText(port);
        w->Connect->click();
        QCOMPARE(Prompt().Records.size(), 1);
        if (kind == "file")
            QVERIFY(Prompt().Records[0].Text.startsWith(port + ": "));
        else
            QCOMPARE(Prompt().Records[0].Text, expected);
        QCOMPARE(Prompt().Records[0].Title, title);
        VerifyPortClosedState();
    }

    void openTypeAnotherAndClose() {
        StartSim();
        OpenPort();
        // Once open, Connect is disabled but the port list is still enabled.
        QVERIFY(!w->Connect->isEnabled());
        QVERIFY(w->cmdDisconnect->isEnabled());
        QVERIFY(w->cmdImportToIni->isEnabled());
        QVERIFY(w->cmdExportToEEP->isEnabled());
        QVERIFY(w->ComPort->isEnabled());
        // Typing another port closes this one.
        QTest::keyClick(w->ComPort->lineEdit(), Qt::Key_Backspace);
        VerifyPortClosedState();
        OpenPort();
        w->cmdDisconnect->click();
        VerifyPortClosedState();
        QVERIFY(Prompt().Records.isEmpty());
    }

    void import_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<int>("baud");
        QTest::newRow("echo, unpaced") << true << 0;
        QTest::newRow("no echo, 115200 baud") << false << 115200;
    }
    // The import must give the pattern image's file in place of what the path held. Progress runs
    // 1..4082, that is 2 handshake steps plus 16 × 255 byte reads, then 5000. The console saw 7 +
    // 1 + 16 × 258 + 2 = 4136 lines, the last being "quit".
    void import() {
        QFETCH(bool, echo);
        QFETCH(int, baud);
        sim->withModel([&](gxsim::ConsoleModel &m) { m.setEcho(echo); });
        StartSim(baud);
        OpenPort();
        const QString path = Path("import.ini");
        // An import replaces whatever the file held.
        QVERIFY(WriteFileBytes(path, "[Other]\r\nKeep=no\r\n"));
        Import(path);

        QCOMPARE(Prompt().Messages(), QStringList{"Import to ini file Finish"});
        QCOMPARE(Prompt().Records.last().Title, QString("GX-4120 Utility"));
        const auto &dialog = Prompt().Records.first();
        QCOMPARE(dialog.kind, ScriptedPrompt::Kind::SaveFile);
        QCOMPARE(dialog.File.Filter, QString("INI Files (*.ini)|*.ini"));
        QCOMPARE(dialog.File.DefaultName, QString("gx4120_EEP.ini"));
        QCOMPARE(dialog.File.InitialDir, ProgramDir());
        QCOMPARE(ReadFileBytes(path), ExpectedImageFile(gxsim::ConsoleModel::patternImage()));
        QCOMPARE(sim->eeprom(), gxsim::ConsoleModel::patternImage()); // read, not changed
        QCOMPARE(progress, Range(1, 4082) << 5000);
        // The port stays open for another transfer; the list stays locked.
        QVERIFY(w->Session().IsOpen());
        QVERIFY(!w->ComPort->isEnabled());
        QVERIFY(w->cmdImportToIni->isEnabled());
        QVERIFY(w->cmdExportToEEP->isEnabled());
        QCOMPARE(sim->lines().size(), HandshakeLines + 1 + 16 * ReadLinesPerBlock + 2);
        QCOMPARE(sim->lines().last(), QByteArray("quit"));
    }

    // The window's thread held up (a screen grab, a drag, a slow paint) while
    // the console answers: the answer that arrived meanwhile counts.
    void stallDuringAWait_data() {
        QTest::addColumn<bool>("echo");
        QTest::newRow("echo") << true;
        QTest::newRow("no echo") << false;
    }
    void stallDuringAWait() {
        QFETCH(bool, echo);
        sim->withModel([&](gxsim::ConsoleModel &m) { m.setEcho(echo); });
        StartSim();
        OpenPort();
        // Far shorter than the stall, yet every answer comes in time.
        w->Session().ByteTimeout = 100;
        // The shared counter is reached both from the std::function copy and from each posted
        // lambda.
        auto stalls = std::make_shared<int>(0);
        onProgress = [this, stalls](int v) {
            // Mid-block, and in the next block's first bytes.
            if (v != 2 + 2 * 255 + 100 && v != 2 + 3 * 255 + 1) return;
            QTimer::singleShot(0, this, [stalls] {
                ++*stalls;
                QThread::msleep(300);
            });
        };
        const QString path = Path("stalled.ini");
        Import(path);
        QCOMPARE(Prompt().Messages(), QStringList{"Import to ini file Finish"});
        QCOMPARE(ReadFileBytes(path), ExpectedImageFile(gxsim::ConsoleModel::patternImage()));
        QCOMPARE(*stalls, 2);
    }

    // A cancelled save dialog sends nothing (charsIn 0) and keeps the port open. The bar stays
    // visible at 0.
    void importCancelled() {
        StartSim();
        OpenPort();
        Import(QString());
        QVERIFY(Prompt().Messages().isEmpty());
        QVERIFY(w->Session().IsOpen());
        QVERIFY(w->ConnectProgress->isVisible());
        QCOMPARE(w->ConnectProgress->value(), 0);
        QCOMPARE(sim->charsIn(), 0u);
    }

    void exportWritesTheImage() {
        StartSim();
        OpenPort();
        const QByteArray wanted = OtherEeprom(2);
        QByteArray text = ExpectedImageFile(wanted);
        // BLOCK_9 without Address_32; BLOCK_10 in lower case.
        const QByteArray line32 = "Address_32=" + HexLine(wanted.mid(9 * 256 + 32, 16)) + "\r\n";
        text.remove(text.indexOf(line32, text.indexOf("[BLOCK_9]")), line32.size());
        // Each of block 10's 16 lines is turned into lower-case hex.
        for (int a = 0; a < 256; a += 16)
            text.replace(HexLine(wanted.mid(10 * 256 + a, 16)),
                         HexLine(wanted.mid(10 * 256 + a, 16), true));
        const QString path = Path("export.ini");
        QVERIFY(WriteFileBytes(path, text));
        Export(path, false);

        QCOMPARE(Prompt().Messages(), QStringList{"Export to 4120's EEPROM finished."});
        QCOMPARE(Prompt().Records.first().kind, ScriptedPrompt::Kind::OpenFile);
        // Blocks that are not copied keep the pattern. The missing Address_32 line writes zeros to
        // bytes 32..47 of block 9.
        QByteArray expected = Merge(wanted, gxsim::ConsoleModel::patternImage());
        expected.replace(9 * 256 + 32, 16, QByteArray(16, '\0'));
        QCOMPARE(sim->eeprom(), expected);
        // Writing counts 256 per block: 2 + 16 × 256 = 4098.
        QCOMPARE(progress, Range(1, 4098) << 5000);
        QVERIFY(w->Session().IsOpen());
        QCOMPARE(sim->lines().last(), QByteArray("quit"));
    }

    void exportVerifies() {
        StartSim();
        OpenPort();
        const QByteArray wanted = OtherEeprom(4);
        const QString path = Path("verify.ini");
        QVERIFY(WriteFileBytes(path, ExpectedImageFile(wanted)));
        Export(path, true);
        QCOMPARE(Prompt().Messages(), QStringList{"Export to 4120's EEPROM finished."});
        QCOMPARE(sim->eeprom(), Merge(wanted, gxsim::ConsoleModel::patternImage()));
        // After the 4098 write steps, the read-back keeps the bar rising until 5000. Only order is
        // checked here, not exact values.
        QCOMPARE(progress.mid(0, 4098), Range(1, 4098));
        QCOMPARE(progress.last(), 5000);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        // Every block written, then every block read back.
        QVERIFY(sim->lines().size() > HandshakeLines + 1 + 16 * 258 + 16 * ReadLinesPerBlock);
    }

    void verifyReportsADifference() {
        // Byte 32 of block 9 keeps its pattern value whatever is written. The message gives both
        // values as two-digit upper-case hex: 10 shows as "0A".
        sim->withModel([](gxsim::ConsoleModel &m) { m.setStuckByte(9, 32); });
        StartSim();
        OpenPort();
        const QByteArray wanted = OtherEeprom(6);
        const QString path = Path("stuck.ini");
        QVERIFY(WriteFileBytes(path, ExpectedImageFile(wanted)));
        Export(path, true);
        const QString read =
            QString::number(quint8(gxsim::ConsoleModel::patternImage()[9 * 256 + 32]), 16)
                .toUpper()
                .rightJustified(2, '0');
        const QString written =
            QString::number(quint8(wanted[9 * 256 + 32]), 16).toUpper().rightJustified(2, '0');
        QCOMPARE(Prompt().Messages(),
                 QStringList{QString("Verify Error: block 9, address 32 reads %1 instead of %2 "
                                     "(hexadecimal); 1 byte(s) differ.")
                                 .arg(read, written)});
        QCOMPARE(Prompt().Records.last().Title, QString("Error"));
        VerifyPortClosedState();
    }

    void exportRefusesBadFiles_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QByteArray good = ExpectedImageFile(OtherEeprom(1));
        QTest::newRow("wrong file type")
            << QByteArray(good).replace("FileType=gx4120_EEPROM", "FileType=NETGWDNM")
            << "File Data Type Error";
        QTest::newRow("settings file")
            << QByteArray("[Master]\r\nMacId=0\r\n") << "File Data Type Error";
        // `at` is the Address_32 line of BLOCK_28, and at + 11 is the first digit after
        // "Address_32=". Removing 3 characters drops one byte and its space, leaving 15 bytes.
        const qsizetype at = good.indexOf("Address_32=", good.indexOf("[BLOCK_28]"));
        QTest::newRow("short line in the last block")
            << QByteArray(good).remove(at + 11, 3) << "File Data Error in [BLOCK_28] Address_32";
        QTest::newRow("not hexadecimal") << QByteArray(good).replace(at + 11, 1, "g")
                                         << "File Data Error in [BLOCK_28] Address_32";
        const qsizetype block9 = good.indexOf("[BLOCK_9]");
        // This removes everything from [BLOCK_9] up to [BLOCK_10].
        QTest::newRow("no BLOCK_9")
            << QByteArray(good).remove(block9, good.indexOf("[BLOCK_10]") - block9)
            << "File Data Error: the file has no [BLOCK_9] section.";
        QTest::newRow("only the file type")
            << QByteArray("[Config_EEPROM]\r\nFileType=gx4120_EEPROM\r\n")
            << "File Data Error: the file has no [BLOCK_0], [BLOCK_1], [BLOCK_8], [BLOCK_9], "
               "[BLOCK_10], [BLOCK_11], [BLOCK_15], [BLOCK_16], [BLOCK_17], [BLOCK_18], "
               "[BLOCK_19], [BLOCK_22], [BLOCK_23], [BLOCK_24], [BLOCK_25] and [BLOCK_28] "
               "sections.";
    }
    // A bad file is refused before anything is sent (charsIn 0). The EEPROM keeps the pattern and
    // the port ends closed.
    void exportRefusesBadFiles() {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        StartSim();
        OpenPort();
        const QString path = Path("bad.ini");
        QVERIFY(WriteFileBytes(path, text));
        Export(path, true);
        QCOMPARE(Prompt().Messages(), QStringList{message});
        QCOMPARE(Prompt().Records.last().Title, QString("Error"));
        QCOMPARE(sim->charsIn(), 0u); // not a word to the console
        QCOMPARE(sim->eeprom(), gxsim::ConsoleModel::patternImage());
        VerifyPortClosedState();
    }

    // Unlike a cancelled import, a cancelled export closes the port.
    void exportCancelledClosesThePort() {
        StartSim();
        OpenPort();
        Export(QString(), true);
        QVERIFY(Prompt().Messages().isEmpty());
        QCOMPARE(sim->charsIn(), 0u);
        VerifyPortClosedState();
    }

    void faultsStopTheTransfer_data() {
        QTest::addColumn<bool>("isExport");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("line");
        // Line 100 of the third block's dialogue.
        const int mid = HandshakeLines + 1 + 2 * ReadLinesPerBlock + 100;
        QTest::newRow("import: silent mid-block") << false << "silence" << mid;
        QTest::newRow("import: silent in the handshake") << false << "silence" << 3;
        QTest::newRow("import: no arrow") << false << "noarrow" << mid;
        QTest::newRow("import: value 256") << false << "256" << mid;
        QTest::newRow("import: value -1") << false << "-1" << mid;
        QTest::newRow("import: value x") << false << "x" << mid;
        // 7 + 1 + 258 + 2 = 268, the first value line of the second block.
        QTest::newRow("import: first byte of a block not a byte")
            << false << "300" << HandshakeLines + 1 + ReadLinesPerBlock + 2;
        // Here the number is a progress value: the simulator is stopped when the bar reaches 1000.
        QTest::newRow("import: console gone") << false << "gone" << 1000;
    }
    // Every fault ends with one "Timeout" error, titled "Error", and the port closed. previous.ini
    // must stay byte for byte, no other file may be left in the directory, and the bar never
    // reaches 5000.
    void faultsStopTheTransfer() {
        QFETCH(bool, isExport);
        QFETCH(QString, fault);
        QFETCH(int, line);
        sim->withModel([&](gxsim::ConsoleModel &m) {
            if (fault == "silence")
                m.setSilenceAfter(line);
            else if (fault == "noarrow")
                m.setNoArrowAt(line);
            else if (fault == "gone")
                onProgress = [this, line](int v) {
                    if (v == line) sim->stop(); // the adapter unplugged
                };
            else
                m.setBadValueAt(line, fault.toLatin1());
        });
        StartSim();
        OpenPort();
        // The previous good image, which a failed import must leave alone.
        const QString path = Path("previous.ini");
        const QByteArray previous = ExpectedImageFile(OtherEeprom(8));
        QVERIFY(WriteFileBytes(path, previous));
        if (isExport)
            Export(path, true);
        else
            Import(path);
        QCOMPARE(Prompt().Messages(), QStringList{"Timeout"});
        QCOMPARE(Prompt().Records.last().Title, QString("Error"));
        VerifyPortClosedState();
        QCOMPARE(ReadFileBytes(path), previous);
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"previous.ini"});
        QVERIFY(progress.last() < 5000);
    }

    // Blocks written before the end stay written: the message says which, and
    // the console's EEPROM shows exactly those changed.
    void exportEndingPartWay_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("at"); // progress value, or command line for a fault
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("whole"); // list entries written whole
        QTest::addColumn<int>("bytes"); // bytes of the next one changed
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString stopped = "The export was stopped.\n\nThe EEPROM is now partly written: ";
        const QString timeout = "Timeout\n\nThe EEPROM is now partly written: ";
        const QString inBlock9 = "blocks 0 to 8 of 16 were written. Block 9 is partly written: "
                                 "bytes 0 to 99 were written, bytes 100 to 255 keep their old "
                                 "contents. Blocks 10 to 28 keep their old contents.";
        // Progress counts one per byte stored after the handshake's 2.
        const int block9Byte99 = 2 + 3 * 256 + 100;
        // 2 + 4 × 256 = 1026, right after block 9, so whole is 4.
        const int afterBlock9 = 2 + 4 * 256;
        // Command lines: the handshake and "use eeprom", then 258 per block.
        const int block8Byte97 = HandshakeLines + 1 + 2 * 258 + 2 + 98;
        // This falls 100 lines into the read-back of the fourth block, block 9, after all 16 were
        // written.
        const int readingBlock9 = HandshakeLines + 1 + 16 * 258 + 3 * ReadLinesPerBlock + 100;

        QTest::newRow("Close COM inside block 9")
            << "Close COM" << block9Byte99 << true << 3 << 100 << "Warning" << stopped + inBlock9;
        QTest::newRow("Exit inside block 9")
            << "Exit" << block9Byte99 << true << 3 << 100 << "Warning" << stopped + inBlock9;
        QTest::newRow("window closed after block 9")
            << "close" << afterBlock9 << false << 4 << 0 << "Warning"
            << stopped + "blocks 0 to 9 of 16 were written. Blocks 10 to 28 keep their old "
                         "contents.";
        // The console takes no more: byte 98 went out and was never stored.
        QTest::newRow("console silent inside block 8")
            << "silence" << block8Byte97 << true << 2 << 98 << "Error"
            << timeout + "blocks 0 to 1 of 16 were written. Block 8 is partly written: bytes 0 "
                         "to 97 were written, byte 98 may have been, bytes 99 to 255 keep their "
                         "old contents. Blocks 9 to 28 keep their old contents.";
        // The console stored byte 97, then answered with no byte.
        QTest::newRow("answer not a byte inside block 8")
            << "256" << block8Byte97 << true << 2 << 98 << "Error"
            << timeout + "blocks 0 to 1 of 16 were written. Block 8 is partly written: bytes 0 "
                         "to 96 were written, byte 97 may have been, bytes 98 to 255 keep their "
                         "old contents. Blocks 9 to 28 keep their old contents.";
        QTest::newRow("console silent reading back block 9")
            << "silence" << readingBlock9 << true << 16 << 0 << "Error"
            << "The image was written; reading it back failed at block 9: Timeout";
        // Reading block 9 back moves the bar through 4267..4323.
        QTest::newRow("Close COM reading back block 9")
            << "Close COM" << 4300 << true << 16 << 0 << "Warning"
            << "The image was written; reading it back was stopped at block 9.";
    }
    void exportEndingPartWay() {
        QFETCH(QString, how);
        QFETCH(int, at);
        QFETCH(bool, verify);
        QFETCH(int, whole);
        QFETCH(int, bytes);
        QFETCH(QString, title);
        QFETCH(QString, message);
        sim->withModel([&](gxsim::ConsoleModel &m) {
            if (how == "silence")
                m.setSilenceAfter(at);
            else if (how == "256")
                m.setBadValueAt(at, "256");
        });
        StartSim();
        OpenPort();
        // Only "Close COM" and "Exit" have a button. For the fault rows `at` is a line number; if
        // progress passes the same value, the hook does nothing, since stop is null and how is not
        // "close".
        QPointer<QPushButton> stop = how == "Close COM" ? w->cmdDisconnect
                                     : how == "Exit"    ? w->Command1
                                                        : nullptr;
        onProgress = [this, at, how, stop](int v) {
            if (v != at) return;
            if (stop)
                stop->click();
            else if (how == "close")
                w->close();
        };
        const QByteArray wanted = OtherEeprom(3);
        const QString path = Path("partly.ini");
        QVERIFY(WriteFileBytes(path, ExpectedImageFile(wanted)));
        Export(path, verify);

        QCOMPARE(Prompt().Messages(), QStringList{message});
        QCOMPARE(Prompt().Records.last().Title, title);
        QByteArray expected = gxsim::ConsoleModel::patternImage();
        // For example, whole 3 and bytes 100 give blocks 0, 1 and 8 in full plus bytes 0..99 of
        // block 9.
        for (int i = 0; i < whole; ++i)
            expected.replace(CopiedBlocks[i] * 256, 256, wanted.mid(CopiedBlocks[i] * 256, 256));
        if (bytes > 0)
            expected.replace(CopiedBlocks[whole] * 256, bytes,
                             wanted.mid(CopiedBlocks[whole] * 256, bytes));
        QCOMPARE(sim->eeprom(), expected);
        if (how == "Exit" || how == "close") {
            // Exit and close delete the window through a deferred delete. Flushing posted events
            // makes that visible as a null pointer.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(w.isNull());
        } else {
            VerifyPortClosedState();
        }
    }

    // With a foreign banner the import stops after the handshake's seven lines. It gives one
    // error, closes the port and creates no file.
    void foreignConsole() {
        sim->withModel([](gxsim::ConsoleModel &m) { m.setBanner("uC-shell"); });
        StartSim();
        OpenPort();
        Import(Path("foreign.ini"));
        QCOMPARE(Prompt().Messages(), QStringList{"This modules is not CPU52XD!"});
        QCOMPARE(Prompt().Records.last().Title, QString("Error"));
        VerifyPortClosedState();
        QVERIFY(!QFile::exists(Path("foreign.ini")));
        QCOMPARE(sim->lines().size(), HandshakeLines); // no "use eeprom"
    }

    // The simulator's content is changed between the import and the export. The merged result
    // shows that only copied blocks are written, and importing again must reproduce a.ini byte for
    // byte.
    void roundTripGivesIdenticalFiles() {
        StartSim();
        OpenPort();
        Import(Path("a.ini"));
        sim->withModel([](gxsim::ConsoleModel &m) { m.eeprom() = OtherEeprom(9); });
        Export(Path("a.ini"), true);
        QCOMPARE(sim->eeprom(), Merge(gxsim::ConsoleModel::patternImage(), OtherEeprom(9)));
        Import(Path("b.ini"));
        QCOMPARE(Prompt().Messages(),
                 QStringList({"Import to ini file Finish", "Export to 4120's EEPROM finished.",
                              "Import to ini file Finish"}));
        QCOMPARE(ReadFileBytes(Path("b.ini")), ReadFileBytes(Path("a.ini")));
    }

    // At step 100 the buttons are disabled. The click handlers are called directly to get past
    // that, and must do nothing: one file dialog in all, and the import still finishes.
    void clicksDuringATransferAreIgnored() {
        StartSim();
        OpenPort();
        onProgress = [this](int v) {
            if (v != 100) return;
            QVERIFY(!w->cmdImportToIni->isEnabled());
            QVERIFY(!w->cmdExportToEEP->isEnabled());
            QVERIFY(!w->ComPort->isEnabled());
            w->cmdImportToIni_Click();
            w->cmdExportToEEP_Click();
            w->Connect_Click();
            w->ComPort_Click();
        };
        Import(Path("busy.ini"));
        QCOMPARE(FileDialogs(), 1);
        QCOMPARE(Prompt().Messages(), QStringList{"Import to ini file Finish"});
        QCOMPARE(ReadFileBytes(Path("busy.ini")),
                 ExpectedImageFile(gxsim::ConsoleModel::patternImage()));
    }

    // Close COM at step 1000 ends the import without a message or a file, and progress stops
    // before 1010. Reopening starts a clean import, even though the console was left mid-block.
    void closeComStopsATransfer() {
        StartSim();
        OpenPort();
        const QString path = Path("stopped.ini");
        onProgress = [this](int v) {
            if (v == 1000) w->cmdDisconnect->click();
        };
        Import(path);
        QVERIFY(Prompt().Messages().isEmpty());
        QVERIFY(!QFile::exists(path));
        VerifyPortClosedState();
        QVERIFY(progress.last() < 1010);
        // The console was left mid-block; the next transfer starts cleanly.
        onProgress = nullptr;
        OpenPort();
        Import(path);
        QCOMPARE(Prompt().Messages(), QStringList{"Import to ini file Finish"});
        QCOMPARE(ReadFileBytes(path), ExpectedImageFile(gxsim::ConsoleModel::patternImage()));
    }

    // Exit in mid-transfer deletes the window, shows nothing and writes no file. The port must be
    // released so another QSerialPort can open it.
    void closingTheWindowStopsATransfer() {
        StartSim();
        OpenPort();
        onProgress = [this](int v) {
            if (v == 1000) w->Command1->click();
        };
        Import(Path("closed.ini"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(w.isNull());
        QVERIFY(Prompt().Messages().isEmpty());
        QVERIFY(!QFile::exists(Path("closed.ini")));
        QSerialPort again(sim->devicePath());
        QVERIFY(again.open(QIODevice::ReadWrite)); // the port was let go
    }

    // While the EEPROM window is open the main window is disabled. Its disconnect leaves this
    // window's session open, and closing the EEPROM window enables the main window again.
    void openedFromTheMainWindow() {
        StartSim();
        frmNETGW_DNM main;
        main.show();
        main.MenuItem("Menu_EEPROM")->trigger();
        QPointer<frmImpExpEEP> child =
            qobject_cast<frmImpExpEEP *>(main.ChildWindow("frmImpExpEEP"));
        QVERIFY(child);
        QVERIFY(!main.isEnabled());
        child->ComPort->setEditText(sim->devicePath());
        child->Connect->click();
        QVERIFY(child->Session().IsOpen());
        // A disconnect from the gateway leaves the EEPROM copy alone.
        main.Menu_DisConnect_Click();
        QVERIFY(child);
        QVERIFY(child->Session().IsOpen());
        child->Command1->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(child.isNull());
        QVERIFY(main.isEnabled());
    }
};

QTEST_MAIN(TestEepromWindow)
#include "tst_eeprom_window.moc"
