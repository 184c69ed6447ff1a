// The settings file on a configuration of the caller's: a failed read names
// the file, the line and the key; neither operation touches the model the
// windows show.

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

QString Write(const QTemporaryDir &dir, const QByteArray &text) {
    const QString path = dir.filePath("f.ini");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    f.write(text);
    return path;
}

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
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
        QVERIFY(text.contains(from));
        const QString path = Write(dir, text.replace(from, to));
        ProjectConfig c;
        SettingsFileError e;
        QVERIFY(!ReadSettingsFile(path, c, &e));
        QCOMPARE(e.Text(), path + (where.startsWith(':') ? "" : " ") + where);
        // The windows keep their one message.
        PromptScope ps;
        QVERIFY(!LoadSettingsFile(path));
        QCOMPARE(ps.prompt.Messages(), QStringList{"Read INI File Error"});
    }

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
        Project.NetId = 42;
        ProjectConfig c;
        QVERIFY(ReadSettingsFile(path, c));
        QCOMPARE(c.Devices[3].Description, QString("Valve bank"));
        QCOMPARE(c.InputMemCmds[1].ConnType, 2);
        QCOMPARE(Project.NetId, 42);
        QCOMPARE(Project.Devices[3].MacId, EmptyMacId);

        const QString mine = dir.filePath("mine.ini"), windows = dir.filePath("windows.ini");
        QVERIFY(WriteSettingsFile(c, mine));
        QCOMPARE(Project.NetId, 42);
        Project = c;
        QVERIFY(SaveSettings(windows));
        QFile a(mine), b(windows);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), b.readAll());
    }
};

QTEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settings_file.moc"
