// The settings file on a configuration of the caller's: a failed read names
// the file, the line and the key; neither operation touches the model the
// windows show. A file that is compared or written is read whole: whatever
// the lenient load passes over is refused, every instance of it.

#include "TestSupport.h"
#include "model/ProjectConfig.h"
#include "model/Settings.h"
#include "modules/ParaDef.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A small sound file; each test row breaks one line of it.
const char *const Good = "[Config]\n"                        // 1
                         "Controller=GX-4120\n"              // 2
                         "IP Address=10.0.0.5\n"             // 3
                         "DNM_MACID=0\n"                     // 4
                         "DNM_Baudrate=2\n"                  // 5
                         "NetID=1\n"                         // 6
                         "[COM1]\n"                          // 7
                         "EnableMode=1\n"                    // 8
                         "BaudRate=9600\n"                   // 9
                         "Timeout=200\n"                     // 10
                         "DataBit=8\n"                       // 11
                         "ParityBit=0\n"                     // 12
                         "StopBit=1\n"                       // 13
                         "[COM2]\n"                          // 14
                         "EnableMode=0\n"                    // 15
                         "BaudRate=19200\n"                  // 16
                         "Timeout=1000\n"                    // 17
                         "DataBit=8\n"                       // 18
                         "ParityBit=1\n"                     // 19
                         "StopBit=1\n"                       // 20
                         "[ConfigMBInputMemCmd]\n"           // 21
                         "TotalNumOfInputData=2\n"           // 22
                         "InputMemCmd000=0,8,3,1,0,\n"       // 23
                         "InputMemCmd001=8,2,3,2,0,\n"       // 24
                         "[ConfigMBOutputMemCmd]\n"          // 25
                         "TotalNumOfOutputData=0\n"          // 26
                         "[Device03]\n"                      // 27
                         "MACID=3\n"                         // 28
                         "AllocateChoiceByte=7\n"            // 29
                         "Description=Valve bank\n"          // 30
                         "IOConnType00=200,1,1,0,0,8,0,0,\n" // 31
                         "IOConnType01=100,1,1,0,0,2,0,0,\n";

// A complete file as Save Setting writes it, with a section of another
// feature at its end.
const char *const Whole = "[Config]\n"                        // 1
                          "Controller=GX-4120\n"              // 2
                          "IP Address=10.0.0.5\n"             // 3
                          "DNM_MACID=0\n"                     // 4
                          "DNM_Baudrate=2\n"                  // 5
                          "NetID=1\n"                         // 6
                          "TotalCOMPort=2\n"                  // 7
                          "DNM Version=261\n"                 // 8
                          "Modbus Version=v1.02\n"            // 9
                          "TinyRT5 Version=v5.21\n"           // 10
                          "TunCom Lib Version=v1.10\n"        // 11
                          "TCPIP Lib Version=v2.04\n"         // 12
                          "CPU52EL Lib Version=v1.23\n"       // 13
                          "StationPerCOMPort=4\n"             // 14
                          "[COM1]\n"                          // 15
                          "EnableMode=1\n"                    // 16
                          "BaudRate=9600\n"                   // 17
                          "Timeout=200\n"                     // 18
                          "DataBit=8\n"                       // 19
                          "ParityBit=0\n"                     // 20
                          "StopBit=1\n"                       // 21
                          "[COM2]\n"                          // 22
                          "EnableMode=0\n"                    // 23
                          "BaudRate=19200\n"                  // 24
                          "Timeout=1000\n"                    // 25
                          "DataBit=8\n"                       // 26
                          "ParityBit=1\n"                     // 27
                          "StopBit=1\n"                       // 28
                          "[ConfigMBInputMemCmd]\n"           // 29
                          "TotalNumOfInputData=2\n"           // 30
                          "InputMemCmd000=0,8,3,1,0,\n"       // 31
                          "InputMemCmd001=8,2,5,2,0,\n"       // 32
                          "[ConfigMBOutputMemCmd]\n"          // 33
                          "TotalNumOfOutputData=1\n"          // 34
                          "OutputMemCmd000=0,4,3,1,1,\n"      // 35
                          "[Device03]\n"                      // 36
                          "MACID=3\n"                         // 37
                          "AllocateChoiceByte=3\n"            // 38
                          "Description=Valve bank\n"          // 39
                          "IOConnType00=200,2,1,1,0,8,0,4,\n" // 40
                          "IOConnType01=200,0,0,0,0,0,0,0,\n" // 41
                          "IOConnType02=200,0,0,0,0,0,0,0,\n" // 42
                          "IOConnType03=200,0,0,0,0,0,0,0,\n" // 43
                          "[Device05]\n"                      // 44
                          "MACID=5\n"                         // 45
                          "AllocateChoiceByte=5\n"            // 46
                          "Description=Scale\n"               // 47
                          "IOConnType00=200,0,0,0,0,0,0,0,\n" // 48
                          "IOConnType01=100,1,1,0,0,2,0,0,\n" // 49
                          "IOConnType02=200,0,0,0,0,0,0,0,\n" // 50
                          "IOConnType03=200,0,0,0,0,0,0,0,\n" // 51
                          "[Operator Notes]\n"                // 52
                          "Line 3 commissioning=2021\n";      // 53

// Writes the bytes to a file of that name in the temporary directory and returns its path. A file
// that cannot be opened ends the whole run with qFatal, so a test never goes on to read a file
// that was not written. The QFile closes when it leaves scope on return, so its contents are on
// disk before the caller reads them.
QString Write(const QTemporaryDir &dir, const QByteArray &text, const QString &name = "f.ini") {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(text);
    return path;
}

} // namespace

// Each test writes its files into its own QTemporaryDir and compares error texts in full, the path
// included.
class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls init before each test function, so ResetAll runs ahead of every test, including
    // bothLeaveTheModelAlone, which expects Project.Devices[3].MacId to be EmptyMacId before it
    // writes to Project.
    void init() { ResetAll(); }

    void aFailedReadSaysWhere_data() {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QString>("where");
        QTest::newRow("another controller")
            << QByteArray("Controller=GX-4120") << QByteArray("Controller=gx-4120")
            << "line 2: [Config] Controller = \"gx-4120\" cannot be read";
        QTest::newRow("a baud rate that is no number")
            << QByteArray("BaudRate=9600") << QByteArray("BaudRate=fast")
            << "line 9: [COM1] BaudRate = \"fast\" cannot be read";
        QTest::newRow("a COM key missing")
            << QByteArray("Timeout=1000\n") << QByteArray() << "line 14: [COM2] Timeout is missing";
        QTest::newRow("an entry without its last comma")
            << QByteArray("8,2,3,2,0,") << QByteArray("8,2,3,2,0")
            << "line 24: [ConfigMBInputMemCmd] InputMemCmd001 = \"8,2,3,2,0\" cannot be read";
        QTest::newRow("fewer entries than counted")
            << QByteArray("TotalNumOfInputData=2") << QByteArray("TotalNumOfInputData=3")
            << "line 21: [ConfigMBInputMemCmd] InputMemCmd002 is missing";
        QTest::newRow("a device without MACID")
            << QByteArray("MACID=3\n") << QByteArray() << "line 27: [Device03] MACID is missing";
        // With the whole section gone there is no line to name. So where starts with a colon and
        // is joined to the path without a space, as in f.ini: [ConfigMBOutputMemCmd] and so on.
        QTest::newRow("a section missing")
            << QByteArray("[ConfigMBOutputMemCmd]\nTotalNumOfOutputData=0\n") << QByteArray()
            << ": [ConfigMBOutputMemCmd] TotalNumOfOutputData is missing";
    }
    void aFailedReadSaysWhere() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QString, where);
        QTemporaryDir dir;
        QByteArray text(Good);
        // Guards the row itself: a from that no longer matches Good would leave the file sound,
        // and the test would then fail for the wrong reason.
        QVERIFY(text.contains(from));
        const QString path = Write(dir, text.replace(from, to));
        ProjectConfig c;
        SettingsFileError e;
        // ReadSettingsFile returns false and fills e with the file, the line and the key.
        QVERIFY(!ReadSettingsFile(path, c, &e));
        QCOMPARE(e.Text(), path + (where.startsWith(':') ? "" : " ") + where);
        // The windows keep their one message, and say beneath it where.
        PromptScope ps;
        // LoadSettingsFile takes only the path and reports through the prompt that ps captures.
        // That is one message: the fixed heading, a blank line, then the same text e holds.
        QVERIFY(!LoadSettingsFile(path));
        QCOMPARE(ps.prompt.Messages(), QStringList{"Read INI File Error\n\n" + e.Text()});
    }

    // Each row edits the whole file once, as a hand would: what the load
    // passes over is named where it is, every instance; the load alone
    // still takes the file, as File > Load Setting must.
    void aFileIsReadWholeOrRefused_data() {
        // from is edited once in Whole. problems lists the expected texts after the path, in file
        // order. loads says whether the lenient ReadSettingsFile still accepts the edited file.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QStringList>("problems");
        QTest::addColumn<bool>("loads");
        // loads defaults to true, so only the last row, whose value cannot be read, states false.
        auto row = [](const char *name, const QByteArray &from, const QByteArray &to,
                      const QStringList &problems, bool loads = true) {
            QTest::newRow(name) << from << to << problems << loads;
        };
        // %1 is the key as found, %2 the position the load expects it at (Controller counts as key
        // 1), and %3 the key that must come before it.
        const QString place = "[Config] %1 is out of place: the load reads it only as key %2 of "
                              "the section, after \"%3\"";
        auto moved = [&](int line, const char *key, int at, const char *after) {
            return QString("line %1: ").arg(line) + place.arg(key).arg(at).arg(after);
        };
        // An empty from matches at index 0, and replacing nothing there leaves Whole unchanged.
        // The file must then read with no problem at all, its [Operator Notes] section included.
        row("the file as written", "", "", {});
        // The rows up to the version text all pass. The Controller and COM key names and a device
        // header may differ in letter case, and COM keys may come in any order. Description may be
        // left out, a device section may be empty, and a [Config] version text may run long.
        // Compare the NetID row below, where another letter case is refused, and the BaudRate row,
        // where a long value is.
        row("Controller in another letter case", "Controller=", "controller=", {});
        row("COM keys in another order and case", "EnableMode=1\nBaudRate=9600\n",
            "baudrate=9600\nENABLEMODE=1\n", {});
        row("a device section in another case", "[Device03]", "[device03]", {});
        row("a device without a description", "Description=Scale\n", "", {});
        row("an empty device section", "[Operator Notes]", "[Device09]\n; spare\n[Operator Notes]",
            {});
        row("a version text longer than the load reads", "=v1.02", "=" + QByteArray(40, 'v'), {});

        row("the IP Address line deleted", "IP Address=10.0.0.5\n", "",
            {"line 1: [Config] IP Address is missing", moved(3, "DNM_MACID", 3, "IP Address"),
             moved(4, "DNM_Baudrate", 4, "DNM_MACID"), moved(5, "NetID", 5, "DNM_Baudrate"),
             moved(6, "TotalCOMPort", 6, "NetID"), moved(7, "DNM Version", 7, "TotalCOMPort"),
             moved(8, "Modbus Version", 8, "DNM Version"),
             moved(9, "TinyRT5 Version", 9, "Modbus Version"),
             moved(10, "TunCom Lib Version", 10, "TinyRT5 Version"),
             moved(11, "TCPIP Lib Version", 11, "TunCom Lib Version"),
             moved(12, "CPU52EL Lib Version", 12, "TCPIP Lib Version"),
             moved(13, "StationPerCOMPort", 13, "CPU52EL Lib Version")});
        row("two Config keys swapped", "CPU52EL Lib Version=v1.23\nStationPerCOMPort=4\n",
            "StationPerCOMPort=4\nCPU52EL Lib Version=v1.23\n",
            {moved(13, "StationPerCOMPort", 13, "CPU52EL Lib Version"),
             moved(14, "CPU52EL Lib Version", 12, "TCPIP Lib Version")});
        // Controller gets its own message rather than a position. IP Address, now first, is placed
        // against Controller as key 2.
        row("Controller not first", "Controller=GX-4120\nIP Address=10.0.0.5\n",
            "IP Address=10.0.0.5\nController=GX-4120\n",
            {moved(2, "IP Address", 2, "Controller"),
             "line 3: [Config] Controller is out of place: it must be the section's first key"});
        row("a Config key in another letter case", "NetID=1", "netid=1",
            {"line 6: [Config] netid is not read: the name must be written \"NetID\""});
        // A misspelled name gives two problems. The key it should have been is missing and is
        // named at the header. The key as written is unknown and is named on its own line.
        row("a Config key misspelled", "NetID=1", "Net ID=1",
            {"line 1: [Config] NetID is missing",
             "line 6: [Config] Net ID is not a key of this section, so it is not read"});
        row("a key added to Config", "StationPerCOMPort=4\n", "StationPerCOMPort=4\nNetID=7\n",
            {"line 15: [Config] NetID appears again; the load reads only line 6"});
        row("a key unknown to a COM port", "StopBit=1\n[COM2]", "StopBit=1\nStopBits=2\n[COM2]",
            {"line 22: [COM1] StopBits is not a key of this section, so it is not read"});
        row("a COM key twice", "BaudRate=19200\n", "BaudRate=19200\nBaudRate=38400\n",
            {"line 25: [COM2] BaudRate appears again; the load reads only line 24"});
        // Ten characters, one more than the nine the load reads for this value.
        row("a COM value the load cuts", "BaudRate=9600\n", "BaudRate=1000000000\n",
            {"line 17: [COM1] BaudRate = \"1000000000\" is longer than the 9 characters the "
             "load reads"});
        row("an entry beyond the count", "TotalNumOfInputData=2", "TotalNumOfInputData=1",
            {"line 32: [ConfigMBInputMemCmd] InputMemCmd001 is not read: TotalNumOfInputData "
             "is 1"});
        // Entry keys carry three digits. OutputMemCmd1 is not taken as entry 1 but as a key the
        // section does not have.
        row("an entry key of one digit", "OutputMemCmd000=0,4,3,1,1,\n",
            "OutputMemCmd000=0,4,3,1,1,\nOutputMemCmd1=4,2,5,2,1,\n",
            {"line 36: [ConfigMBOutputMemCmd] OutputMemCmd1 is not a key of this section, so it "
             "is not read"});
        row("a connection key deleted",
            "IOConnType02=200,0,0,0,0,0,0,0,\nIOConnType03=200,0,0,0,0,0,0,0,\n[Device05]",
            "IOConnType03=200,0,0,0,0,0,0,0,\n[Device05]",
            {"line 36: [Device03] IOConnType02 is missing"});
        row("a connection key without a value", "IOConnType01=100,1,1,0,0,2,0,0,",
            "IOConnType01=", {"line 49: [Device05] IOConnType01 has no value"});
        row("a device key unknown", "Description=Scale\n", "Description=Scale\nSerial=1234\n",
            {"line 48: [Device05] Serial is not a key of this section, so it is not read"});
        // These three rows show the device section names the load reads: Device followed by two
        // digits from 00 to 63. One message on the header line covers the whole section, and its
        // keys are not listed one by one.
        row("[Device5]", "[Device05]", "[Device5]",
            {"line 44: [Device5] is not read: devices are read from sections Device00 to "
             "Device63 only"});
        row("[Device64]", "[Device05]", "[Device64]",
            {"line 44: [Device64] is not read: devices are read from sections Device00 to "
             "Device63 only"});
        row("a device under another name", "[Device05]", "[Scale]",
            {"line 44: [Scale] is not read: devices are read from sections Device00 to Device63 "
             "only"});
        // The number in a device header must match its MACID. The mismatch is named on the MACID
        // line.
        row("a device in another's section", "[Device05]", "[Device06]",
            {"line 45: [Device06] MACID = \"5\" is not the section's own MAC ID 6"});
        row("a section twice", "[Operator Notes]", "[com1]\nBaudRate=38400\n[Operator Notes]",
            {"line 52: [com1] appears again; the load reads only the section on line 15"});
        // A key above [Config] belongs to no section, so its message has no section part.
        row("a key before the first section", "[Config]\n", "NetID=3\n[Config]\n",
            {"line 1: NetID stands before the first section, so it is not read"});
        // This is the only row where the lenient load fails. The unreadable BaudRate is listed
        // with the unknown key, in line order, so a whole read reports both kinds together.
        row("a load error and what the load passes over", "BaudRate=9600\nTimeout=200\n",
            "BaudRate=fast\nTimeout=200\nSpare=1\n",
            {"line 17: [COM1] BaudRate = \"fast\" cannot be read",
             "line 19: [COM1] Spare is not a key of this section, so it is not read"},
            false);
    }
    void aFileIsReadWholeOrRefused() {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QStringList, problems);
        QFETCH(bool, loads);
        QTemporaryDir dir;
        QByteArray text(Whole);
        // Only the first instance of from is replaced, at the index found. aFailedReadSaysWhere,
        // by contrast, replaces every instance.
        const qsizetype at = text.indexOf(from);
        QVERIFY(at >= 0);
        text.replace(at, from.size(), to);
        const QString path = Write(dir, text);

        ProjectConfig c;
        QList<SettingsFileError> errors;
        // The whole read succeeds only when no problem is expected. errors holds every problem,
        // not just the first.
        QCOMPARE(ReadWholeSettingsFile(path, c, &errors), problems.isEmpty());
        QStringList texts;
        for (const SettingsFileError &e : errors) {
            // Each problem here names a line or a section, so its text begins with the path and a
            // space. On failure the check prints the text that breaks it.
            QVERIFY2(e.Text().startsWith(path + " "), qPrintable(e.Text()));
            texts << e.Text().mid(path.size() + 1);
        }
        QCOMPARE(texts, problems);
        ProjectConfig lenient;
        // A fresh configuration is used for the lenient read, so nothing the whole read put into c
        // affects it. Only the last row expects this read to fail.
        QCOMPARE(ReadSettingsFile(path, lenient), loads);
    }

    // A "%2" in a path is part of the name, not a place for the line number.
    void percentSignsInAFileNameStay() {
        QTemporaryDir dir;
        const QString path =
            Write(dir, QByteArray(Whole).replace("NetID=1", "NetID=x"), "plant%2line%1.ini");
        ProjectConfig c;
        SettingsFileError e;
        QVERIFY(!ReadSettingsFile(path, c, &e));
        QCOMPARE(e.Text(), path + " line 6: [Config] NetID = \"x\" cannot be read");
    }

    // A file that cannot be opened has no line to name, so the text is the path, a colon and the
    // reason.
    void aMissingFileIsNamed() {
        ProjectConfig c;
        SettingsFileError e;
        QVERIFY(!ReadSettingsFile("/nonexistent/x.ini", c, &e));
        QCOMPARE(e.Text(), QString("/nonexistent/x.ini: no such file"));
    }

    // The caller's configuration is read and written; the windows' model is
    // left as it is, and the file is the one Save Setting writes.
    void bothLeaveTheModelAlone() {
        QTemporaryDir dir;
        const QString path = Write(dir, Good);
        // NetId 42 marks the windows' model, so any change made by the read would show.
        Project.NetId = 42;
        ProjectConfig c;
        // The read fills c by MAC ID: [Device03] lands in Devices[3], and the second Modbus input
        // entry in InputMemCmds[1].
        QVERIFY(ReadSettingsFile(path, c));
        QCOMPARE(c.Devices[3].Description, QString("Valve bank"));
        QCOMPARE(c.InputMemCmds[1].ConnType, 2);
        // Project keeps the marker and an empty device 3, so the read went only into c.
        QCOMPARE(Project.NetId, 42);
        QCOMPARE(Project.Devices[3].MacId, EmptyMacId);

        const QString mine = dir.filePath("mine.ini"), windows = dir.filePath("windows.ini");
        // WriteSettingsFile writes c to its own path and leaves Project's NetId as it was.
        QVERIFY(WriteSettingsFile(c, mine));
        QCOMPARE(Project.NetId, 42);
        // Copying c into the model and saving it with SaveSettings must give the same bytes as
        // WriteSettingsFile. So both writers produce one file format.
        Project = c;
        QVERIFY(SaveSettings(windows));
        QFile a(mine), b(windows);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
    }
};

// QTEST_GUILESS_MAIN runs these tests under a QCoreApplication rather than a QApplication.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
