// gx4120-cli eeprom: the EEPROM copy without the window, against the
// console simulator on a pseudo-terminal.

#include "../eeprom/EepromTestFiles.h"
#include "CliRunner.h"
#include "ConsoleSimulator.h"

#include <QTemporaryDir>
#include <QtTest>

class TestCliEeprom : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Every copied block's bytes as the EEPROM holds them.
    static QByteArray Copied(const QByteArray &eeprom) {
        QByteArray out;
        for (int block : CopiedBlocks)
            out += eeprom.mid(block * 256, 256);
        return out;
    }

private slots:
    void importThenExport() {
        gxsim::ConsoleSimulator sim;
        sim.setBaudRate(0);
        QVERIFY(sim.start());
        const QString image = dir.filePath("eep.ini");
        CliResult r = RunCli({"eeprom", "import", "--port", sim.devicePath(), image});
        CLI_VERIFY(r, r.Exit == 0 && r.Out == image + "\n");
        QCOMPARE(ReadFileBytes(image), ExpectedImageFile(sim.eeprom()));

        // Another image goes in, and is read back by the verification.
        QByteArray other(8192, '\0');
        for (int i = 0; i < other.size(); ++i)
            other[i] = char(255 - i % 251);
        QFile f(dir.filePath("other.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ExpectedImageFile(other));
        f.close();
        r = RunCli({"eeprom", "export", "--port", sim.devicePath(), f.fileName()});
        CLI_VERIFY(r, r.Exit == 0 && r.Err.contains("Export to 4120's EEPROM finished."));
        QCOMPARE(Copied(sim.eeprom()), Copied(other));

        // A byte the EEPROM will not take: the verification says where.
        sim.withModel([](gxsim::ConsoleModel &m) { m.setStuckByte(9, 5); });
        QFile back(dir.filePath("back.ini"));
        QVERIFY(back.open(QIODevice::WriteOnly));
        back.write(ExpectedImageFile(QByteArray(8192, '\x11')));
        back.close();
        r = RunCli({"eeprom", "export", "--port", sim.devicePath(), back.fileName()});
        CLI_VERIFY(r, r.Exit == 5 && r.Err.contains("\nVerify Error: block 9, address 5 reads"));
    }

    void refusedBeforeTheConsole() {
        QFile wrong(dir.filePath("wrong.ini"));
        QVERIFY(wrong.open(QIODevice::WriteOnly));
        wrong.write("[Config_EEPROM]\r\nFileType=something\r\n");
        wrong.close();
        CliResult r = RunCli({"eeprom", "export", "--port", "/dev/null-port", wrong.fileName()});
        CLI_VERIFY(r, r.Exit == 2 && r.Err == wrong.fileName() + ": File Data Type Error\n");
        // A file without a block's section would write zeros over that block.
        QFile partial(dir.filePath("partial.ini"));
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write(ExpectedImageFile(QByteArray(8192, '\x22')).replace("[BLOCK_9]", "[OTHER]"));
        partial.close();
        r = RunCli({"eeprom", "export", "--port", "/dev/null-port", partial.fileName()});
        CLI_VERIFY(r, r.Exit == 2 &&
                          r.Err == partial.fileName() +
                                       ": File Data Error: the file has no [BLOCK_9] section.\n");
        r = RunCli(
            {"eeprom", "import", "--port", dir.filePath("no-such-port"), dir.filePath("x.ini")});
        CLI_VERIFY(r, r.Exit == 3 && r.Err.startsWith("Can't open"));
        QVERIFY(!QFileInfo::exists(dir.filePath("x.ini")));
    }
};

QTEST_GUILESS_MAIN(TestCliEeprom)
#include "tst_cli_eeprom.moc"
