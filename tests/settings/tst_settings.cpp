/*
 * Checks how the global Project and Diagram models are written to and read back from the settings
 * INI file, and how ProgramDir picks the folder for that file. init resets the globals before each
 * test; the test then fills or loads them and inspects either the model or the saved bytes.
 * PromptScope collects message boxes, so a test can assert that none, or exactly one, was shown.
 * FillFullConfig and FirstDifference drive the save-and-load round trip. BaseFile, Edit,
 * ResetForLoad and Field let loadEdgeCases change one line of a valid file and check a single
 * field afterwards. Tests that touch the file system work inside a QTemporaryDir.
 */
#include "TestSupport.h"
#include "model/ProjectConfig.h"
#include "model/Settings.h"
#include "modules/ParaDef.h"
#include "platform/ProgramDir.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

// Every field of the model that the settings file holds, with varied values.
void FillFullConfig() {
    // Starts from reset values so that nothing from an earlier test leaks into the round trip.
    ResetAll();
    Project.GatewayAddress = QStringLiteral("192.168.100.200");
    Project.MasterMacId = 63;
    Project.MasterBaudCode = 2;
    Project.NetId = 247;
    Project.TotalComPort = 2;
    // The smallest signed 16-bit value, the lower edge of what DNM Version accepts on load.
    Project.DnmVersion = -32768;
    Project.ModbusVersion = QStringLiteral("Modbus v1.02");
    Project.OsVersion = QStringLiteral("v2.3");
    Project.TunComLibVersion = QStringLiteral("tun 4");
    Project.TcpipLibVersion = QStringLiteral("v2.04");
    Project.Cpu52elLibVersion = QStringLiteral("v1.23 beta");
    Project.StationPerComPort = 255;
    // Initializer order is BaudRate, DataBit, ParityBit, StopBit, EnableMode, Timeout, as
    // FirstDifference and the expected file in newFileText show.
    Project.ComPorts[0] = {Fixed4::FromWhole(115200), 3, 2, 1, 1, 60000};
    Project.ComPorts[1] = {Fixed4::FromWhole(1200), 0, 1, 0, 2, 0};
    for (int i = 0; i < MaxDevices; ++i) {
        DeviceEntry &d = Project.Devices[i];
        d.MacId = i;
        // Every seventh device gets 255, and the others get (i * 3) & 0x36. For example, i = 5
        // gives 15 & 0x36 = 6.
        d.AllocateChoiceByte = i % 7 == 0 ? 255 : (i * 3) & 0x36;
        d.Description = QStringLiteral("Device %1").arg(i);
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            IoConnection &c = d.Connections[k];
            c.PacketRate = 10 * (i + 1) + k;
            c.InputEntryCount = (i + k) % 2;
            c.OutputEntryCount = (i / 2 + k) % 2;
            // EntryCount is kept equal to the sum of the two counts, since the round trip compares
            // all three.
            c.EntryCount = c.InputEntryCount + c.OutputEntryCount;
            c.InputOffset = i + k;
            // Input sizes stay in 0..511 and output sizes in 0..508 while varying per slot. For
            // device 5, connection 1, that gives input size 10 and output size 20.
            c.InputSize = (i * (k + 1)) % 512;
            c.OutputOffset = 2 * i + k;
            c.OutputSize = (i * (k + 3)) % 509;
        }
    }
    // Both lists are full, so every entry slot goes through the file.
    Project.InputMemCmdCount = MaxMemCmds;
    Project.OutputMemCmdCount = MaxMemCmds;
    for (int i = 0; i < MaxMemCmds; ++i) {
        // Brace order is StartOffset, Length, MacId, ConnType, Direction, which is also the field
        // order of a memory command row. Input entries all get direction 0 and output entries 1.
        Project.InputMemCmds[i] = {i * 5 % 512, i % 8 + 1, uint8_t(i % 64), uint8_t(i % 4 + 1), 0};
        Project.OutputMemCmds[i] = {511 - i * 3, i % 5 + 2, uint8_t(63 - i % 64),
                                    uint8_t(4 - i % 4), 1};
    }
}

// Names the first field held by the settings file that differs, or "".
QString FirstDifference(const ProjectConfig &a, const ProjectConfig &b) {
// GX_SAME returns the given name from the enclosing function at the first unequal field. The
// checks therefore run in this order, and the first mismatch in that order is the one reported.
#define GX_SAME(field, name)                                                                       \
    if (!(a.field == b.field)) return name
    GX_SAME(GatewayAddress, "GatewayAddress");
    GX_SAME(MasterMacId, "MasterMacId");
    GX_SAME(MasterBaudCode, "MasterBaudCode");
    GX_SAME(NetId, "NetId");
    GX_SAME(TotalComPort, "TotalComPort");
    GX_SAME(DnmVersion, "DnmVersion");
    GX_SAME(ModbusVersion, "ModbusVersion");
    GX_SAME(OsVersion, "OsVersion");
    GX_SAME(TunComLibVersion, "TunComLibVersion");
    GX_SAME(TcpipLibVersion, "TcpipLibVersion");
    GX_SAME(Cpu52elLibVersion, "Cpu52elLibVersion");
    GX_SAME(StationPerComPort, "StationPerComPort");
    // Both COM ports are compared, matching the COM1 and COM2 sections.
    for (int n = 0; n < 2; ++n) {
        const QString p = QStringLiteral("ComPorts[%1].").arg(n);
        GX_SAME(ComPorts[n].BaudRate, p + "BaudRate");
        GX_SAME(ComPorts[n].DataBit, p + "DataBit");
        GX_SAME(ComPorts[n].ParityBit, p + "ParityBit");
        GX_SAME(ComPorts[n].StopBit, p + "StopBit");
        GX_SAME(ComPorts[n].EnableMode, p + "EnableMode");
        GX_SAME(ComPorts[n].Timeout, p + "Timeout");
    }
    GX_SAME(InputMemCmdCount, "InputMemCmdCount");
    GX_SAME(OutputMemCmdCount, "OutputMemCmdCount");
    for (int i = 0; i < MaxMemCmds; ++i) {
        // The first letter of the list name picks the input or output array, so each name serves
        // as both selector and label.
        for (const char *list : {"InputMemCmds", "OutputMemCmds"}) {
            const bool in = list[0] == 'I';
            const MemCmdEntry &x = in ? a.InputMemCmds[i] : a.OutputMemCmds[i];
            const MemCmdEntry &y = in ? b.InputMemCmds[i] : b.OutputMemCmds[i];
            const QString p = QStringLiteral("%1[%2].").arg(list).arg(i);
            if (x.StartOffset != y.StartOffset) return p + "StartOffset";
            if (x.Length != y.Length) return p + "Length";
            if (x.MacId != y.MacId) return p + "MacId";
            if (x.ConnType != y.ConnType) return p + "ConnType";
            if (x.Direction != y.Direction) return p + "Direction";
        }
    }
    // MapInvalid is not compared here; saveThenLoadReproducesEveryField checks it separately.
    for (int i = 0; i < MaxDevices; ++i) {
        const QString p = QStringLiteral("Devices[%1].").arg(i);
        GX_SAME(Devices[i].MacId, p + "MacId");
        GX_SAME(Devices[i].AllocateChoiceByte, p + "AllocateChoiceByte");
        GX_SAME(Devices[i].Description, p + "Description");
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            const QString c = p + QStringLiteral("Connections[%1].").arg(k);
            GX_SAME(Devices[i].Connections[k].InputSize, c + "InputSize");
            GX_SAME(Devices[i].Connections[k].InputOffset, c + "InputOffset");
            GX_SAME(Devices[i].Connections[k].OutputSize, c + "OutputSize");
            GX_SAME(Devices[i].Connections[k].OutputOffset, c + "OutputOffset");
            GX_SAME(Devices[i].Connections[k].PacketRate, c + "PacketRate");
            GX_SAME(Devices[i].Connections[k].EntryCount, c + "EntryCount");
            GX_SAME(Devices[i].Connections[k].InputEntryCount, c + "InputEntryCount");
            GX_SAME(Devices[i].Connections[k].OutputEntryCount, c + "OutputEntryCount");
        }
    }
#undef GX_SAME
    // An empty string means every compared field matched.
    return {};
}

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    // A file that cannot be opened yields empty bytes, and the comparison with the expected text
    // then reports the difference.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    // True only when the open succeeds and every byte is written.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Fields that ResetAll keeps get a value no file row holds, so a test can
// tell a field the loader skipped from one it read.
void ResetForLoad() {
    ResetAll();
    Project.GatewayAddress = QStringLiteral("unset");
    Project.TotalComPort = 77;
    Project.StationPerComPort = 77;
    Project.ModbusVersion = QStringLiteral("unset");
}

// A complete file that loads without a prompt. Memory command rows list StartOffset, Length,
// MacId, ConnType and Direction. IOConnType rows list PacketRate, EntryCount, InputEntryCount,
// OutputEntryCount, InputOffset, InputSize, OutputOffset and OutputSize. Every field ends with a
// comma.
const QByteArray BaseFile("[Config]\n"
                          "Controller=GX-4120\n"
                          "IP Address=10.0.0.5\n"
                          "DNM_MACID=1\n"
                          "DNM_Baudrate=2\n"
                          "NetID=9\n"
                          "TotalCOMPort=2\n"
                          "DNM Version=258\n"
                          "Modbus Version=v1.00\n"
                          "TinyRT5 Version=v2.00\n"
                          "TunCom Lib Version=v3.00\n"
                          "TCPIP Lib Version=v4.00\n"
                          "CPU52EL Lib Version=v5.00\n"
                          "StationPerCOMPort=4\n"
                          "[COM1]\n"
                          "EnableMode=1\n"
                          "BaudRate=9600\n"
                          "Timeout=1000\n"
                          "DataBit=3\n"
                          "ParityBit=0\n"
                          "StopBit=0\n"
                          "[COM2]\n"
                          "EnableMode=2\n"
                          "BaudRate=19200\n"
                          "Timeout=2000\n"
                          "DataBit=3\n"
                          "ParityBit=1\n"
                          "StopBit=1\n"
                          "[ConfigMBInputMemCmd]\n"
                          "TotalNumOfInputData=1\n"
                          "InputMemCmd000=0,4,5,1,0,\n"
                          "[ConfigMBOutputMemCmd]\n"
                          "TotalNumOfOutputData=1\n"
                          "OutputMemCmd000=6,2,5,2,1,\n"
                          "[Device05]\n"
                          "MACID=5\n"
                          "AllocateChoiceByte=2\n"
                          "Description=Photo eye\n"
                          "IOConnType00=200,1,1,0,0,4,0,0,\n"
                          "IOConnType01=300,1,0,1,0,0,0,2,\n");

// Returns BaseFile with every occurrence of from replaced. In debug builds the assertion makes a
// mistyped fragment stop the run, instead of leaving the file unchanged and the row testing
// nothing.
QByteArray Edit(const char *from, const QByteArray &to) {
    QByteArray text = BaseFile;
    Q_ASSERT_X(text.contains(from), "Edit", from);
    return text.replace(from, to);
}

// Reads one named field of the global Project as a number, so a data row can name the field it
// checks; strings are checked through their size.
qlonglong Field(const QString &name) {
    static const QHash<QString, std::function<qlonglong()>> fields{
        {"NetId", [] { return Project.NetId; }},
        {"MasterMacId", [] { return Project.MasterMacId; }},
        {"StationPerComPort", [] { return Project.StationPerComPort; }},
        {"DnmVersion", [] { return Project.DnmVersion; }},
        {"ModbusVersion.size", [] { return Project.ModbusVersion.size(); }},
        {"Com1.Timeout", [] { return Project.ComPorts[0].Timeout; }},
        {"Com1.BaudRate", [] { return Project.ComPorts[0].BaudRate.Raw; }},
        {"Com2.Timeout", [] { return Project.ComPorts[1].Timeout; }},
        {"InputCount", [] { return Project.InputMemCmdCount; }},
        {"Input0.Direction", [] { return Project.InputMemCmds[0].Direction; }},
        {"Input0.StartOffset", [] { return Project.InputMemCmds[0].StartOffset; }},
        {"Input0.Length", [] { return Project.InputMemCmds[0].Length; }},
        {"Output0.StartOffset", [] { return Project.OutputMemCmds[0].StartOffset; }},
        {"Dev5.MacId", [] { return Project.Devices[5].MacId; }},
        {"Dev5.Alloc", [] { return Project.Devices[5].AllocateChoiceByte; }},
        {"Dev5.Description.size", [] { return Project.Devices[5].Description.size(); }},
        {"Dev5.Conn0.InputSize", [] { return Project.Devices[5].Connections[0].InputSize; }},
        {"Dev5.Conn1.PacketRate", [] { return Project.Devices[5].Connections[1].PacketRate; }},
        {"Dev5.Conn1.OutputSize", [] { return Project.Devices[5].Connections[1].OutputSize; }},
        {"Dev5.Conn1.OutputOffset", [] { return Project.Devices[5].Connections[1].OutputOffset; }},
        {"Dev6.MacId", [] { return Project.Devices[6].MacId; }},
    };
    // An unknown name stops a debug build here rather than calling an empty std::function.
    Q_ASSERT_X(fields.contains(name), "Field", qPrintable(name));
    return fields.value(name)();
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths at test locations, so the fallback folder that the
    // ProgramDir tests create is not the user's real data folder.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // The model is global, so each test starts from reset values.
    void init() { ResetAll(); }

    void saveThenLoadReproducesEveryField();
    void newFileText();
    void handwrittenFile();
    void loadEdgeCases_data();
    void loadEdgeCases();
    void missingFileRefused();
    void saveKeepsOnlyForeignSections();
    void writeFailure_data();
    void writeFailure();
    void fullDiskKeepsOldFile();
    void programDir();
    void programDirWhereInstalled_data();
    void programDirWhereInstalled();
};

void TestSettings::saveThenLoadReproducesEveryField() {
    // Collects the message boxes shown during the test so their absence can be checked.
    PromptScope scope;
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    FillFullConfig();
    // Neither value belongs to the file, so setting them shows whether saving touches parts of the
    // model it does not write.
    Project.Devices[3].MapInvalid = true;
    Diagram.NodeCount = 5;
    const ProjectConfig saved = Project;

    QVERIFY(SaveSettings(path));
    QVERIFY(scope.prompt.Records.isEmpty());
    // Saving changes nothing in the model.
    QCOMPARE(FirstDifference(saved, Project), QString());
    QVERIFY(Project.Devices[3].MapInvalid);
    QCOMPARE(Diagram.NodeCount, 5);

    // ResetForLoad marks fields, so any field the load fails to set shows up in FirstDifference.
    ResetForLoad();
    QVERIFY(LoadSettingsFile(path));
    QVERIFY(scope.prompt.Records.isEmpty());
    const QString diff = FirstDifference(saved, Project);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    // Nothing in a saved file is passed over by the load.
    QCOMPARE(CheckSettingsFile(path).size(), 0);
    // The window, not the loader, enters offline mode and builds the diagram.
    QVERIFY(!Diagram.OfflineMode);
    // The 5 set earlier was cleared by ResetForLoad, and the load leaves it at 0.
    QCOMPARE(Diagram.NodeCount, 0);
}

void TestSettings::newFileText() {
    // Leading and trailing blanks are dropped on save, as the expected IP Address line shows.
    Project.GatewayAddress = QStringLiteral("  192.168.0.10 ");
    Project.MasterMacId = 0;
    Project.MasterBaudCode = 2;
    Project.NetId = 1;
    Project.TotalComPort = 2;
    Project.DnmVersion = 258;
    Project.ModbusVersion = QStringLiteral("v1.00");
    Project.OsVersion = QStringLiteral("v2.00");
    Project.TunComLibVersion = QStringLiteral("v3.00");
    Project.TcpipLibVersion = QStringLiteral("v4.00");
    Project.Cpu52elLibVersion = QStringLiteral("v5.00");
    Project.StationPerComPort = 4;
    Project.ComPorts[0] = {Fixed4::FromWhole(9600), 3, 0, 0, 1, 1000};
    Project.ComPorts[1] = {Fixed4::FromWhole(115200), 3, 1, 1, 2, 250};
    // OutputMemCmdCount keeps its reset 0, so the output section holds only its count line.
    Project.InputMemCmdCount = 1;
    Project.InputMemCmds[0] = {0, 4, 5, 1, 0};
    Project.InputMemCmds[1] = {9, 9, 9, 9, 9}; // beyond the count: not written
    DeviceEntry &d = Project.Devices[5];
    d.MacId = 5;
    d.AllocateChoiceByte = 2;
    d.Description = QStringLiteral("Photo eye");
    // Brace order is InputSize, InputOffset, OutputSize, OutputOffset, PacketRate, EntryCount,
    // InputEntryCount, OutputEntryCount. The file row 200,1,1,0,0,4,0,0 lists the same values in
    // its own order.
    d.Connections[0] = {4, 0, 0, 0, 200, 1, 1, 0};

    QTemporaryDir dir;
    const QString path = dir.filePath("new.ini");
    QVERIFY(SaveSettings(path));
    // Only device 5 gets a section. Its connections 1 to 3 are written with their reset values:
    // packet rate 200 and zeros.
    const QByteArray expected("[Config]\r\n"
                              "Controller=GX-4120\r\n"
                              "IP Address=192.168.0.10\r\n"
                              "DNM_MACID=0\r\n"
                              "DNM_Baudrate=2\r\n"
                              "NetID=1\r\n"
                              "TotalCOMPort=2\r\n"
                              "DNM Version=258\r\n"
                              "Modbus Version=v1.00\r\n"
                              "TinyRT5 Version=v2.00\r\n"
                              "TunCom Lib Version=v3.00\r\n"
                              "TCPIP Lib Version=v4.00\r\n"
                              "CPU52EL Lib Version=v5.00\r\n"
                              "StationPerCOMPort=4\r\n"
                              "[COM1]\r\n"
                              "EnableMode=1\r\n"
                              "BaudRate=9600\r\n"
                              "Timeout=1000\r\n"
                              "DataBit=3\r\n"
                              "ParityBit=0\r\n"
                              "StopBit=0\r\n"
                              "[COM2]\r\n"
                              "EnableMode=2\r\n"
                              "BaudRate=115200\r\n"
                              "Timeout=250\r\n"
                              "DataBit=3\r\n"
                              "ParityBit=1\r\n"
                              "StopBit=1\r\n"
                              "[ConfigMBInputMemCmd]\r\n"
                              "TotalNumOfInputData=1\r\n"
                              "InputMemCmd000=0,4,5,1,0,\r\n"
                              "[ConfigMBOutputMemCmd]\r\n"
                              "TotalNumOfOutputData=0\r\n"
                              "[Device05]\r\n"
                              "MACID=5\r\n"
                              "AllocateChoiceByte=2\r\n"
                              "Description=Photo eye\r\n"
                              "IOConnType00=200,1,1,0,0,4,0,0,\r\n"
                              "IOConnType01=200,0,0,0,0,0,0,0,\r\n"
                              "IOConnType02=200,0,0,0,0,0,0,0,\r\n"
                              "IOConnType03=200,0,0,0,0,0,0,0,\r\n");
    QCOMPARE(ReadAll(path), expected);
    // Saving over its own file changes nothing.
    QVERIFY(SaveSettings(path));
    // The output is byte for byte stable, so reloading and resaving does not drift.
    QCOMPARE(ReadAll(path), expected);
}

void TestSettings::handwrittenFile() {
    PromptScope scope;
    ResetForLoad();
    QVERIFY(LoadSettingsFile(QStringLiteral(GX_SETTINGS_FIXTURES "/handwritten.ini")));
    QVERIFY(scope.prompt.Records.isEmpty());

    QCOMPARE(Project.GatewayAddress, QStringLiteral("192.168.1.20"));
    QCOMPARE(Project.MasterMacId, 10);
    QCOMPARE(Project.MasterBaudCode, 1);
    QCOMPARE(Project.NetId, 7);
    QCOMPARE(Project.TotalComPort, 2);
    QCOMPARE(Project.DnmVersion, -3);
    QCOMPARE(Project.ModbusVersion, QStringLiteral("v2.10"));
    QCOMPARE(Project.OsVersion, QStringLiteral("v1.05"));
    QCOMPARE(Project.TunComLibVersion, QStringLiteral("v3.0"));
    QCOMPARE(Project.TcpipLibVersion, QStringLiteral("v2.04"));
    QCOMPARE(Project.Cpu52elLibVersion, QStringLiteral("v1.23"));
    QCOMPARE(Project.StationPerComPort, 3);

    // COM keys are read by name, in any order.
    const ComPortSetting &c1 = Project.ComPorts[0];
    QCOMPARE(c1.BaudRate, Fixed4::FromWhole(19200));
    QCOMPARE(c1.EnableMode, 1);
    QCOMPARE(c1.Timeout, 500);
    QCOMPARE(c1.DataBit, 3);
    QCOMPARE(c1.ParityBit, 0);
    QCOMPARE(c1.StopBit, 1);
    QCOMPARE(Project.ComPorts[1].BaudRate, Fixed4::FromWhole(9600));
    QCOMPARE(Project.ComPorts[1].ParityBit, 2);

    QCOMPARE(Project.InputMemCmdCount, 2);
    const MemCmdEntry &in1 = Project.InputMemCmds[1];
    QCOMPARE(in1.StartOffset, 4);
    QCOMPARE(in1.Length, 2);
    QCOMPARE(in1.MacId, 7);
    QCOMPARE(in1.ConnType, 3);
    QCOMPARE(in1.Direction, 0);
    QCOMPARE(Project.OutputMemCmdCount, 1);
    QCOMPARE(Project.OutputMemCmds[0].StartOffset, 10);
    QCOMPARE(Project.OutputMemCmds[0].Length, 8);
    QCOMPARE(Project.OutputMemCmds[0].Direction, 1);

    const DeviceEntry &d5 = Project.Devices[5];
    QCOMPARE(d5.MacId, 5);
    QCOMPARE(d5.AllocateChoiceByte, 2);
    QCOMPARE(d5.Description, QStringLiteral("Photo eye"));
    QCOMPARE(d5.Connections[0].InputSize, 4);
    QCOMPARE(d5.Connections[0].EntryCount, 1);
    QCOMPARE(d5.Connections[1].PacketRate, 200); // no key: reset values

    const DeviceEntry &d7 = Project.Devices[7];
    QCOMPARE(d7.MacId, 7);
    // A stored 255 is kept as it is.
    QCOMPARE(d7.AllocateChoiceByte, 255);
    QCOMPARE(d7.Connections[0].PacketRate, 100);
    QCOMPARE(d7.Connections[0].OutputSize, 8);
    QCOMPARE(d7.Connections[3].PacketRate, 1000);
    QCOMPARE(d7.Connections[3].OutputEntryCount, 1);
    QCOMPARE(d7.Connections[3].OutputSize, 2);

    // Device slots that have no section in the fixture hold EmptyMacId after the load.
    for (int l : {0, 6, 8, 63})
        QCOMPARE(Project.Devices[l].MacId, EmptyMacId);
}

void TestSettings::loadEdgeCases_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("field");
    QTest::addColumn<qlonglong>("expected");

    // Each row gives a file, whether LoadSettingsFile should succeed, and a Field name with the
    // value it must hold afterwards, whatever the outcome of the load.
    auto row = [](const char *name, const QByteArray &file, bool loads, const char *field,
                  qlonglong expected) {
        QTest::newRow(name) << file << loads << QString::fromLatin1(field) << expected;
    };
    // Moves NetID from its usual place to just after StationPerCOMPort and keeps every other line.
    const QByteArray netIdAtEnd =
        Edit("NetID=9\n", "").replace("StationPerCOMPort=4\n", "StationPerCOMPort=4\nNetID=9\n");

    row("valid file", BaseFile, true, "NetId", 9);
    // Config
    row("Controller in other letter case", Edit("=GX-4120", "=gx-4120"), false, "MasterMacId", 0);
    row("no Controller key", Edit("Controller=GX-4120\n", ""), false, "MasterMacId", 0);
    // The Controller key name matches in any case, unlike NetID further down.
    row("Controller key name in lower case", Edit("Controller=", "controller="), true, "NetId", 9);
    // With NetID moved, NetId keeps its reset 0 and StationPerCOMPort is not read (77 remains from
    // ResetForLoad). Keys before NetID are read, and no error is raised.
    row("NetID moved to the end", netIdAtEnd, true, "NetId", 0);
    row("NetID moved: StationPerCOMPort ignored", netIdAtEnd, true, "StationPerComPort", 77);
    row("NetID moved: earlier keys read", netIdAtEnd, true, "MasterMacId", 1);
    // A Config key spelt in another case is treated as absent without an error, so NetId stays 0.
    row("Config key in other letter case skipped", Edit("NetID=", "netid="), true, "NetId", 0);
    // A value reading Not Found counts as missing and fails the load. NetID, read before Modbus
    // Version, already holds 9.
    row("Config value Not Found", Edit("=v1.00", "=Not Found"), false, "NetId", 9);
    // NetID must fit in 0..255. MasterMacId, read earlier, keeps 1 although the load fails.
    row("byte above 255", Edit("NetID=9", "NetID=256"), false, "MasterMacId", 1);
    row("negative byte", Edit("NetID=9", "NetID=-1"), false, "MasterMacId", 1);
    row("not a number", Edit("DNM_MACID=1", "DNM_MACID=1a"), false, "MasterMacId", 0);
    // A number too long to parse fails just like text, and MasterMacId stays at 0.
    row("number of 29 digits", Edit("DNM_MACID=1", "DNM_MACID=" + QByteArray(29, '4')), false,
        "MasterMacId", 0);
    row("DNM Version at 16-bit limit", Edit("=258", "=-32768"), true, "DnmVersion", -32768);
    row("DNM Version above 16 bits", Edit("=258", "=32768"), false, "DnmVersion", 0);
    // 40 characters are cut to the first 29 without an error.
    row("version text cut at 29", Edit("=v1.00", "=" + QByteArray(40, 'v')), true,
        "ModbusVersion.size", 29);
    // COM ports
    row("COM key missing", Edit("Timeout=2000\n", ""), false, "Com1.Timeout", 1000);
    row("COM section missing", Edit("[COM2]", "[COM3]"), false, "Com1.Timeout", 1000);
    // BaudRate is read as fixed-point: 9600.0000 gives the raw value 96000000, which is 9600 times
    // 10000.
    row("baud rate with decimals", Edit("BaudRate=9600", "BaudRate=9600.0000"), true,
        "Com1.BaudRate", 96000000);
    // The ten-digit 1000000000 is cut to its first nine digits, 100000000, which then loads as a
    // valid timeout.
    row("COM value cut at 9", Edit("Timeout=2000", "Timeout=1000000000"), true, "Com2.Timeout",
        100000000);
    // Memory command lists
    row("input section missing",
        Edit("[ConfigMBInputMemCmd]\nTotalNumOfInputData=1\nInputMemCmd000=0,4,5,1,0,\n", ""),
        false, "Com2.Timeout", 2000);
    row("empty count", Edit("TotalNumOfInputData=1", "TotalNumOfInputData="), false, "InputCount",
        0);
    // The count is stored before the entries are read, so it holds 2 when entry 001 turns out to
    // be missing.
    row("count above entries present", Edit("TotalNumOfInputData=1", "TotalNumOfInputData=2"),
        false, "InputCount", 2);
    // Out-of-range counts, here and in the next two rows, are refused before they are stored,
    // which leaves 0.
    row("count above list size", Edit("TotalNumOfInputData=1", "TotalNumOfInputData=101"), false,
        "InputCount", 0);
    row("count above 32767", Edit("TotalNumOfInputData=1", "TotalNumOfInputData=32768"), false,
        "InputCount", 0);
    row("negative count", Edit("TotalNumOfInputData=1", "TotalNumOfInputData=-1"), false,
        "InputCount", 0);
    // With count 0 the InputMemCmd000 line is never read.
    row("count 0 ignores entries", Edit("TotalNumOfInputData=1", "TotalNumOfInputData=0"), true,
        "InputCount", 0);
    // Every field, the last one included, must end with a comma. Extra comma-ended fields after
    // the fifth are ignored.
    row("entry without final comma", Edit("0,4,5,1,0,", "0,4,5,1,0"), false, "InputCount", 1);
    row("entry with final comma", BaseFile, true, "Input0.Direction", 0);
    row("entry with extra fields", Edit("0,4,5,1,0,", "0,4,5,1,0,7,8,"), true, "InputCount", 1);
    row("extra field without its comma", Edit("0,4,5,1,0,", "0,4,5,1,0,7"), false, "InputCount", 1);
    row("empty entry", Edit("=0,4,5,1,0,", "="), false, "InputCount", 1);
    row("entry with four fields", Edit("0,4,5,1,0,", "0,4,5,1,"), false, "InputCount", 1);
    // The MacId field must fit in a byte.
    row("entry byte out of range", Edit("0,4,5,1,0,", "0,4,256,1,0,"), false, "InputCount", 1);
    // Offsets and lengths travel as 16-bit words; within one, even outside
    // the area, an entry loads so the map window can name it.
    row("map offset at the 16-bit limit", Edit("0,4,5,1,0,", "65535,4,5,1,0,"), true,
        "Input0.StartOffset", 65535);
    // One past 65535 fails, and the count, stored earlier, stays 1.
    row("map offset beyond 16 bits", Edit("0,4,5,1,0,", "65536,4,5,1,0,"), false, "InputCount", 1);
    // A value this large fails and the entry is not stored, so StartOffset keeps 0.
    row("map offset at the 32-bit limit", Edit("0,4,5,1,0,", "2147483647,4,5,1,0,"), false,
        "Input0.StartOffset", 0);
    row("negative map offset", Edit("0,4,5,1,0,", "-1,4,5,1,0,"), false, "InputCount", 1);
    row("map length 0", Edit("0,4,5,1,0,", "0,0,5,1,0,"), true, "Input0.Length", 0);
    row("map length beyond 16 bits", Edit("0,4,5,1,0,", "0,65536,5,1,0,"), false, "Input0.Length",
        0);
    // The names of the memory list sections match in any letter case.
    row("output entries in any section case",
        Edit("[ConfigMBOutputMemCmd]", "[CONFIGMBOUTPUTMEMCMD]"), true, "Output0.StartOffset", 6);
    // Devices
    row("device without MACID", Edit("MACID=5\n", ""), false, "NetId", 9);
    row("device without allocation byte", Edit("AllocateChoiceByte=2\n", ""), false, "Dev5.MacId",
        5);
    // A section holding only a comment is skipped, and slot 6 keeps its reset MACID 255.
    row("empty device section", BaseFile + "[Device06]\n; to do\n", true, "Dev6.MacId", 255);
    row("allocation byte 255 kept", Edit("AllocateChoiceByte=2", "AllocateChoiceByte=255"), true,
        "Dev5.Alloc", 255);
    // The slot comes from the section name and the MacId from the MACID key, so [Device05] with
    // MACID=7 stores 7 in Devices[5].
    row("MACID taken as written", Edit("MACID=5", "MACID=7"), true, "Dev5.MacId", 7);
    // A connection with no row, or with an empty value, keeps its reset packet rate 200.
    row("missing IOConnType leaves reset values", Edit("IOConnType01=300,1,0,1,0,0,0,2,\n", ""),
        true, "Dev5.Conn1.PacketRate", 200);
    row("empty IOConnType leaves reset values", Edit("=300,1,0,1,0,0,0,2,", "="), true,
        "Dev5.Conn1.PacketRate", 200);
    row("IOConnType without final comma", Edit("300,1,0,1,0,0,0,2,", "300,1,0,1,0,0,0,2"), false,
        "Dev5.Conn0.InputSize", 4);
    row("IOConnType with two fields", Edit("300,1,0,1,0,0,0,2,", "300,1,"), false,
        "Dev5.Conn0.InputSize", 4);
    // Extra comma-ended fields are ignored. In the next row the eight fields fill 18 characters,
    // and 1111111111, and 2222222222, add 22 more. The 49-character cut then leaves 333333333
    // without its comma.
    row("IOConnType with extra fields", Edit("300,1,0,1,0,0,0,2,", "300,1,0,1,0,0,0,2,9,"), true,
        "Dev5.Conn1.OutputSize", 2);
    // The value is cut at 49 characters, which leaves its last field without a comma.
    row("IOConnType cut at 49",
        Edit("300,1,0,1,0,0,0,2,", "300,1,0,1,0,0,0,2,1111111111,2222222222,3333333333,"), false,
        "Dev5.Conn0.InputSize", 4);
    // Sizes and packet rates travel as 16-bit words too; the offsets never do.
    row("input size beyond 16 bits", Edit("200,1,1,0,0,4,0,0,", "200,1,1,0,0,65536,0,0,"), false,
        "Dev5.Conn0.InputSize", 0);
    row("negative output size", Edit("300,1,0,1,0,0,0,2,", "300,1,0,1,0,0,0,-2,"), false,
        "Dev5.Conn1.OutputSize", 0);
    row("packet rate at the 16-bit limit", Edit("300,1,0,1,0,0,0,2,", "65535,1,0,1,0,0,0,2,"), true,
        "Dev5.Conn1.PacketRate", 65535);
    // The failed field is not stored, so connection 1 keeps its reset packet rate 200.
    row("packet rate beyond 16 bits", Edit("300,1,0,1,0,0,0,2,", "65536,1,0,1,0,0,0,2,"), false,
        "Dev5.Conn1.PacketRate", 200);
    row("offset beyond 16 bits", Edit("300,1,0,1,0,0,0,2,", "300,1,0,1,0,0,70000,2,"), true,
        "Dev5.Conn1.OutputOffset", 70000);
    // 150 characters are cut to 99 without an error.
    row("description cut at 99", Edit("=Photo eye", "=" + QByteArray(150, 'd')), true,
        "Dev5.Description.size", 99);
}

void TestSettings::loadEdgeCases() {
    QFETCH(QByteArray, file);
    QFETCH(bool, loads);
    QFETCH(QString, field);
    QFETCH(qlonglong, expected);

    QTemporaryDir dir;
    const QString path = dir.filePath("edge.ini");
    QVERIFY(WriteAll(path, file));
    PromptScope scope;
    ResetForLoad();
    // A failed load must show exactly one error box. Its text starts with a fixed heading followed
    // by the file path, and it has a fixed title and icon.
    QCOMPARE(LoadSettingsFile(path), loads);
    if (loads) {
        QVERIFY(scope.prompt.Records.isEmpty());
    } else {
        QCOMPARE(scope.prompt.Records.size(), 1);
        const auto &r = scope.prompt.Records.first();
        QVERIFY2(r.Text.startsWith(QStringLiteral("Read INI File Error\n\n") + path),
                 qPrintable(r.Text));
        QCOMPARE(r.Title, QStringLiteral("Comment"));
        QCOMPARE(r.Icon, MsgIcon::Error);
    }
    // Checked for both outcomes, so the rows also pin down what a failed load leaves in the model.
    QCOMPARE(Field(field), expected);
    // A load, whether it succeeds or fails, does not switch the diagram to offline mode.
    QVERIFY(!Diagram.OfflineMode);
}

void TestSettings::missingFileRefused() {
    PromptScope scope;
    QTemporaryDir dir;
    QVERIFY(!LoadSettingsFile(dir.filePath("none.ini")));
    // The single message ends with the path and a no-such-file note.
    QCOMPARE(scope.prompt.Messages(),
             QStringList{"Read INI File Error\n\n" + dir.filePath("none.ini") + ": no such file"});
}

void TestSettings::saveKeepsOnlyForeignSections() {
    QTemporaryDir dir;
    const QString path = dir.filePath("old.ini");
    // CRLF line ends let the same bytes be found both in the input file and in the CRLF text that
    // saving produces.
    const QByteArray notes("[Operator Notes]\r\n; keep me\r\nShift=B\r\n\r\n");
    QByteArray file = Edit("StationPerCOMPort=4\n", "StationPerCOMPort=4\nExtra=1\n");
    file.replace("Description=Photo eye\n", "Description=Photo eye\nVendor=Acme\n");
    // Appends a device section, a foreign section with a comment and a blank line, and a second
    // [Config] after it.
    file += "[Device09]\nMACID=9\nAllocateChoiceByte=2\n" + notes + "[Config]\nLater=1\n";
    QVERIFY(WriteAll(path, file));
    QVERIFY(LoadSettingsFile(path));
    QCOMPARE(Project.Devices[9].MacId, 9);
    // Marking the slot empty removes device 9 from the model before saving.
    Project.Devices[9].MacId = EmptyMacId; // removed from the diagram
    Project.Devices[6].MacId = 6;
    Project.Devices[6].AllocateChoiceByte = 2;
    // The save rewrites the sections it owns from the model. Device09 disappears, Device06
    // appears, and the unknown keys in Config and Device05, along with the second [Config], are
    // dropped. Only the foreign section is copied unchanged.
    QVERIFY(SaveSettings(path));

    const QByteArray text = ReadAll(path);
    QVERIFY2(text.contains(notes), text.constData());
    QVERIFY(!text.contains("Device09"));
    QVERIFY(text.contains("[Device05]\r\nMACID=5\r\n"));
    QVERIFY(text.contains("[Device06]\r\nMACID=6\r\n"));
    QVERIFY(!text.contains("Vendor"));
    QVERIFY(!text.contains("Extra"));
    QVERIFY(!text.contains("Later"));
    QCOMPARE(text.count("[Config]"), 1);
}

void TestSettings::writeFailure_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("directory missing") << "missing/NETGWDNM.ini";
    QTest::newRow("path is a directory") << "folder.ini";
}

void TestSettings::writeFailure() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    // Both rows need the folder. In the missing-directory row, it shows that a failed save leaves
    // other entries alone.
    QVERIFY(QDir(dir.path()).mkdir("folder.ini"));
    FillFullConfig();
    PromptScope scope;
    QVERIFY(!SaveSettings(dir.filePath(name)));
    QCOMPARE(scope.prompt.Records.size(), 1);
    const auto &r = scope.prompt.Records.first();
    QCOMPARE(r.Text, QStringLiteral("Write INI File Error"));
    QCOMPARE(r.Title, QStringLiteral("Comment"));
    QCOMPARE(r.Icon, MsgIcon::Error);
    QVERIFY(QFileInfo(dir.filePath("folder.ini")).isDir());
}

void TestSettings::fullDiskKeepsOldFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(SettingsFileName);
    QVERIFY(WriteAll(path, BaseFile));
    FillFullConfig();
    PromptScope scope;

    // A file size limit fails the write the way a full disk does.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // The full configuration from FillFullConfig runs past 1024 bytes, so the save cannot
    // complete.
    small.rlim_cur = 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = SaveSettings(path);
    // The limit and the handler are restored before any check, since a failing QVERIFY returns at
    // once and would leave them in force.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!saved);
    QCOMPARE(scope.prompt.Messages(), QStringList{"Write INI File Error"});
    // The old file keeps its bytes, and no other file is left in the folder.
    QCOMPARE(ReadAll(path), BaseFile);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{SettingsFileName});
}

void TestSettings::programDir() {
    // ProgramDir returns the executable's folder in cleaned form.
    QCOMPARE(ProgramDir(), QDir::cleanPath(QCoreApplication::applicationDirPath()));
    QCOMPARE(QFileInfo(DefaultSettingsPath()).fileName(), QStringLiteral("NETGWDNM.ini"));
    QCOMPARE(QFileInfo(DefaultSettingsPath()).dir().path(), ProgramDir());

    // A folder that does not exist falls back to the per-user data folder, which then exists, as
    // the isDir check shows.
    const QString fallback = ProgramDirFor(QStringLiteral("/nonexistent/gx4120/bin"));
    QCOMPARE(fallback,
             QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    QVERIFY(QFileInfo(fallback).isDir());
}

// An installed program writes its files to the user's data folder, even
// where it could write beside itself (run by root).
void TestSettings::programDirWhereInstalled_data() {
    QTest::addColumn<QString>("exeDir");
    QTest::addColumn<bool>("beside");
    QTest::newRow("a writable folder of its own") << QString() << true;
    QTest::newRow("/usr/bin") << "/usr/bin" << false;
    QTest::newRow("/usr/local/bin") << "/usr/local/bin" << false;
    // The path is cleaned first, so .. cannot hide an install folder.
    QTest::newRow("/usr/bin spelt with ..") << "/usr/local/../bin" << false;
    QTest::newRow("/usr itself") << "/usr" << false;
}

void TestSettings::programDirWhereInstalled() {
    QFETCH(QString, exeDir);
    QFETCH(bool, beside);
    QTemporaryDir own;
    // An empty exeDir is replaced by a fresh temporary folder that the test owns and can write to.
    if (exeDir.isEmpty()) exeDir = own.path();
    const QString userData =
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // A writable folder of the program's own keeps files beside the program; install folders give
    // the user data folder.
    QCOMPARE(ProgramDirFor(exeDir), beside ? QDir::cleanPath(exeDir) : userData);
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
