// gx4120-cli eeprom: the EEPROM copy without the window, against the
// console simulator on a pseudo-terminal.

#include "../eeprom/EepromTestFiles.h"
#include "CliRunner.h"
#include "ConsoleSimulator.h"

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>

#include <signal.h>

namespace {

// Command lines of a copy: the handshake and "use eeprom", then 258 a block
// (its number, "e 0", 256 values or 255 and "."), the verification's after
// the export's.
constexpr int StartLines = 8;
constexpr int LinesPerBlock = 258;

// The line of block index i, byte b (its value or, reading, its prompt).
constexpr int LineOf(int i, int b) {
    return StartLines + LinesPerBlock * i + 3 + b;
}

} // namespace

class TestCliEeprom : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Runs the program and sends it SIGINT, as Ctrl-C does, once the
    // console has taken line `at`.
    static CliResult RunStoppedAt(gxsim::ConsoleSimulator &sim, const QStringList &args, int at) {
        std::atomic<qint64> pid{0};
        sim.setLineLogger([&pid, at](int n, const QByteArray &) {
            if (n == at && pid > 0) ::kill(pid_t(pid.load()), SIGINT);
        });
        const CliResult r = RunCli(args, 60000, [&pid](qint64 p) { pid = p; });
        sim.setLineLogger(nullptr);
        return r;
    }

    // An image file of the complement of the EEPROM: every byte it writes
    // changes one.
    QString Complement(const QByteArray &eeprom, const QString &name) {
        QByteArray wanted = eeprom;
        for (char &c : wanted)
            c = char(~c);
        const QString path = dir.filePath(name);
        return WriteFileBytes(path, ExpectedImageFile(wanted)) ? path : QString();
    }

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

    // Ctrl-C inside block 9: the export ends at the next byte, the message
    // names the blocks and bytes that hold the image, and the EEPROM holds
    // exactly those, with no byte in doubt. The console takes the next copy.
    void exportStoppedInsideABlock() {
        gxsim::ConsoleSimulator sim;
        sim.setBaudRate(0);
        QVERIFY(sim.start());
        const QByteArray old = sim.eeprom();
        const QString path = Complement(old, "complement.ini");
        const CliResult r = RunStoppedAt(
            sim, {"eeprom", "export", "--port", sim.devicePath(), path}, LineOf(3, 100));
        CLI_VERIFY(r, r.Exit == 4);

        // How far the image got, in the order of the list.
        const QByteArray now = sim.eeprom();
        int held = 0;
        auto address = [](int k) { return CopiedBlocks[size_t(k / 256)] * 256 + k % 256; };
        while (held < 16 * 256 && now[address(held)] != old[address(held)])
            ++held;
        QByteArray expected = old;
        for (int k = 0; k < held; ++k)
            expected[address(k)] = char(~old[address(k)]);
        QCOMPARE(now, expected);
        const int bytes = held % 256;
        QVERIFY2(held / 256 == 3 && bytes > 1, qPrintable(QString::number(held)));
        CLI_VERIFY(r, r.Err.endsWith(
                          QString("The export was stopped.\n\nThe EEPROM is now partly written: "
                                  "blocks 0 to 8 of 16 were written. Block 9 is partly written: "
                                  "bytes 0 to %1 were written, bytes %2 to 255 keep their old "
                                  "contents. Blocks 10 to 28 keep their old contents.\n")
                              .arg(bytes - 1)
                              .arg(bytes)));

        const QString image = dir.filePath("after-stop.ini");
        const CliResult next = RunCli({"eeprom", "import", "--port", sim.devicePath(), image});
        CLI_VERIFY(next, next.Exit == 0);
        QCOMPARE(ReadFileBytes(image), ExpectedImageFile(now));
    }

    // Stopped where the EEPROM is all old or all new: the status says which.
    void stoppedWholly_data() {
        QTest::addColumn<bool>("import");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("silentAfter");
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("message"); // %1: the image file
        QTest::addColumn<bool>("written");
        QTest::newRow("export, console silent in the handshake")
            << false << 3 << 2 << 130
            << "The export was stopped; nothing was written to the EEPROM.\n"
            << false;
        QTest::newRow("export, reading back block 9")
            << false << LineOf(16 + 3, 100) << 0 << 4
            << "The image was written; reading it back was stopped at block 9.\n"
            << true;
        QTest::newRow("import inside block 8")
            << true << LineOf(2, 100) << 0 << 130 << "The import was stopped; %1 was not changed.\n"
            << false;
    }

    void stoppedWholly() {
        QFETCH(bool, import);
        QFETCH(int, at);
        QFETCH(int, silentAfter);
        QFETCH(int, exit);
        QFETCH(QString, message);
        QFETCH(bool, written);
        gxsim::ConsoleSimulator sim;
        sim.setBaudRate(0);
        if (silentAfter > 0)
            sim.withModel(
                [silentAfter](gxsim::ConsoleModel &m) { m.setSilenceAfter(silentAfter); });
        QVERIFY(sim.start());
        const QByteArray old = sim.eeprom();
        // The import's file holds an earlier image, which must stay.
        const QString path = Complement(old, "whole.ini");
        const QByteArray before = ReadFileBytes(path);
        const CliResult r = RunStoppedAt(
            sim, {"eeprom", import ? "import" : "export", "--port", sim.devicePath(), path}, at);
        if (import) message = message.arg(path);
        CLI_VERIFY(r, r.Exit == exit && r.Err.endsWith(message));
        QCOMPARE(ReadFileBytes(path), before);
        QByteArray expected = old;
        if (written)
            for (int block : CopiedBlocks)
                for (int a = block * 256; a < block * 256 + 256; ++a)
                    expected[a] = char(~old[a]);
        QCOMPARE(sim.eeprom(), expected);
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
