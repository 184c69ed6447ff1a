// gx4120-cli's arguments: what each subcommand takes, and every usage error
// named with its command.

#include "cli/Args.h"

#include <QtTest>

// Checks ParseArgs, HelpText, VersionText, WorstExit and the gateway-side helpers directly, with
// no program started.
class TestCliArgs : public QObject {
    Q_OBJECT
private slots:
    // Repeated --gateway options, in both the separate and the = form, collect in the order given.
    // The four flags are all set together.
    void soundCommandLines() {
        CliArgs a = ParseArgs({"restore", "f.ini", "--gateway", "10.0.0.1", "--gateway=10.0.0.2",
                               "--dry-run", "--rollback-on-failure", "--reset", "--yes"});
        QVERIFY2(a.Error.isEmpty(), qPrintable(a.Error));
        QCOMPARE(a.Command, CliCommand::Restore);
        QCOMPARE(a.Files, QStringList{"f.ini"});
        QCOMPARE(a.Gateways, (QStringList{"10.0.0.1", "10.0.0.2"}));
        QVERIFY(a.DryRun && a.RollbackOnFailure && a.Reset && a.Yes);

        // An operand starting with gw: is a gateway side, and GatewayOfSide returns the text after
        // the prefix.
        a = ParseArgs({"diff", "a.ini", "gw:10.0.0.1", "--json"});
        QVERIFY(a.Error.isEmpty() && a.Json);
        QVERIFY(IsGatewaySide(a.Files[1]) && !IsGatewaySide(a.Files[0]));
        QCOMPARE(GatewayOfSide(a.Files[1]), QString("10.0.0.1"));

        a = ParseArgs({"monitor", "--gateway", "h", "--interval", "250", "--json-lines"});
        QVERIFY(a.Error.isEmpty() && a.JsonLines);
        QCOMPARE(a.IntervalMs, 250);
        // monitor also takes its gateway as a gw: operand, and the address lands in Gateways.
        a = ParseArgs(
            {"monitor", "gw:10.0.0.9", "--signals", "s.ini", "--csv", "--duration", "10"});
        QVERIFY2(a.Error.isEmpty() && a.Csv, qPrintable(a.Error));
        QCOMPARE(a.Gateways, QStringList{"10.0.0.9"});
        QCOMPARE(a.SignalsFile, QString("s.ini"));
        QCOMPARE(a.DurationS, 10);

        // For eeprom the second word is the action. The --port value is not counted as an operand,
        // so Files holds only the image file.
        a = ParseArgs({"eeprom", "export", "--port", "/dev/ttyUSB0", "img.ini", "--no-verify"});
        QVERIFY(a.Error.isEmpty() && a.NoVerify);
        QCOMPARE(a.EepromAction, QString("export"));
        QCOMPARE(a.Files, QStringList{"img.ini"});

        // A file whose name starts with a dash, after --.
        a = ParseArgs({"export-map", "--csv", "--", "-odd.ini"});
        QVERIFY(a.Error.isEmpty() && a.Csv);
        QCOMPARE(a.Files, QStringList{"-odd.ini"});
    }

    // Both "plan --help" and "help monitor" produce the Help command, with HelpFor naming the
    // subcommand.
    void helpAndVersion() {
        QCOMPARE(ParseArgs({"--version"}).Command, CliCommand::Version);
        CliArgs a = ParseArgs({"plan", "--help"});
        QCOMPARE(a.Command, CliCommand::Help);
        QCOMPARE(a.HelpFor, CliCommand::Plan);
        a = ParseArgs({"help", "monitor"});
        QCOMPARE(a.HelpFor, CliCommand::Monitor);
        QVERIFY(HelpText(CliCommand::Restore).contains("--rollback-on-failure"));
        // Every exit status a script may meet is documented.
        const QString all = HelpText(CliCommand::None).simplified();
        for (const char *status :
             {"0 done", "1 differences", "2 usage", "3 gateway unreachable", "4 a write failed",
              "5 the read-back", "6 a write failed and so", "7 the gateway changed", "130 stopped"})
            QVERIFY2(all.contains(QLatin1String(status)), status);
        // Restore's own help shows status 6 in a column, as two spaces, the number and then
        // padding before the text.
        QVERIFY(HelpText(CliCommand::Restore)
                    .contains("  6    the write failed and so did its roll back"));
        QVERIFY(VersionText().startsWith("gx4120-cli "));
    }

    // Over several gateways: a gateway in an unknown state before all, one
    // not written at all after every failure.
    void theWorstStatusOfSeveralGateways_data() {
        // The ranking is not numeric. 5 wins over 7 and 4 over 130, while 6 wins over everything
        // and 130 wins over 0.
        QTest::addColumn<QList<int>>("exits");
        QTest::addColumn<int>("worst");
        QTest::newRow("all done") << QList<int>{0, 0} << 0;
        QTest::newRow("unreachable over done") << QList<int>{0, 3, 0} << 3;
        QTest::newRow("part-way over not started") << QList<int>{4, 130, 130} << 4;
        QTest::newRow("still differs over changed") << QList<int>{7, 5} << 5;
        QTest::newRow("unknown over everything") << QList<int>{5, 6, 4, 130} << 6;
        QTest::newRow("stopped over done") << QList<int>{0, 130} << 130;
    }
    void theWorstStatusOfSeveralGateways() {
        QFETCH(QList<int>, exits);
        QFETCH(int, worst);
        QCOMPARE(WorstExit(exits), worst);
    }

    // Each error text must match exactly and starts with the subcommand's name, except where no
    // command was recognised.
    void usageErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing") << QStringList{} << "a command is missing";
        QTest::newRow("unknown command") << QStringList{"push"} << "unknown command 'push'";
        QTest::newRow("unknown option")
            << QStringList{"diff", "a", "b", "--yes"} << "diff: unknown option --yes";
        QTest::newRow("value missing")
            << QStringList{"backup", "--gateway"} << "backup: --gateway needs a value";
        QTest::newRow("empty value")
            << QStringList{"backup", "--gateway="} << "backup: --gateway needs a value";
        // A flag given with =value is a usage error even when the value looks harmless.
        QTest::newRow("flag with a value")
            << QStringList{"verify", "f", "--gateway", "h", "--json=1"}
            << "verify: --json takes no value";
        QTest::newRow("gateway missing")
            << QStringList{"plan", "f.ini"} << "plan: --gateway is required";
        // verify takes exactly one gateway, unlike restore, which takes several.
        QTest::newRow("two gateways to verify")
            << QStringList{"verify", "f", "--gateway", "a", "--gateway", "b"}
            << "verify: --gateway may be given only once";
        QTest::newRow("one side") << QStringList{"diff", "a.ini"}
                                  << "diff: a second side (FILE or gw:ADDRESS) is missing";
        QTest::newRow("three sides")
            << QStringList{"diff", "a", "b", "c"} << "diff: unexpected operand 'c'";
        QTest::newRow("file missing")
            << QStringList{"restore", "--gateway", "h"} << "restore: the settings file is missing";
        // With several gateways, restore refuses a single --backup file.
        QTest::newRow("one backup for two gateways")
            << QStringList{"restore", "f", "--gateway", "a", "--gateway", "b", "--backup", "x"}
            << "restore: --backup names one file: with several gateways leave it out, and each "
               "backup goes to the backups folder";
        // The range shown in the message comes from the option: 1 to 3600000 ms for --interval, 1
        // to 2678400 s for --duration.
        QTest::newRow("interval") << QStringList{"monitor", "--gateway", "h", "--interval", "0"}
                                  << "monitor: --interval takes milliseconds, 1 to 3600000, not "
                                     "'0'";
        QTest::newRow("signals without csv")
            << QStringList{"monitor", "gw:h", "--signals", "s.ini"}
            << "monitor: --signals FILE and --csv go together: the signals are recorded as CSV";
        QTest::newRow("duration without a recording")
            << QStringList{"monitor", "gw:h", "--duration", "5"}
            << "monitor: --duration belongs to a recording (--signals FILE --csv)";
        QTest::newRow("duration zero")
            << QStringList{"monitor", "gw:h", "--signals", "s", "--csv", "--duration", "0"}
            << "monitor: --duration takes seconds, 1 to 2678400, not '0'";
        QTest::newRow("monitor of a file")
            << QStringList{"monitor", "s.ini"} << "monitor: unexpected operand 's.ini'";
        // An address with four parts is refused when any part exceeds 255.
        QTest::newRow("part past 255") << QStringList{"verify", "f", "--gateway", "127.0.0.777"}
                                       << "verify: not an address: 127.0.0.777";
        QTest::newRow("three parts")
            << QStringList{"diff", "a.ini", "gw:1.2.3"} << "diff: not an address: 1.2.3";
        QTest::newRow("first part past 255") << QStringList{"backup", "--gateway", "300.1.1.1"}
                                             << "backup: not an address: 300.1.1.1";
        QTest::newRow("a name with a space")
            << QStringList{"monitor", "--gateway", "plc 7"} << "monitor: not an address: plc 7";
        // The second of two gateways is checked too, not only the first.
        QTest::newRow("the second of two gateways")
            << QStringList{"restore", "f", "--gateway", "10.0.0.1", "--gateway", "10..0.2"}
            << "restore: not an address: 10..0.2";
        QTest::newRow("a gateway's map")
            << QStringList{"export-map", "gw:1.2.3.4.5"} << "export-map: not an address: 1.2.3.4.5";
        QTest::newRow("IPv6") << QStringList{"plan", "f", "--gateway", "::1"}
                              << "plan: not an address: ::1";
        // A leading zero is refused, and the message suggests the same address written without the
        // zero.
        QTest::newRow("leading zero")
            << QStringList{"plan", "f", "--gateway", "010.0.0.1"}
            << "plan: not an address: 010.0.0.1 (a leading zero is read as octal by some "
               "programs: write 10.0.0.1)";
        QTest::newRow("eeprom action") << QStringList{"eeprom", "copy", "--port", "p", "f"}
                                       << "eeprom: 'copy' is neither import nor export";
        // eeprom needs --port whichever the action, and --no-verify is accepted only with export.
        QTest::newRow("eeprom port")
            << QStringList{"eeprom", "import", "f"} << "eeprom: --port is required";
        QTest::newRow("verify on import")
            << QStringList{"eeprom", "import", "--port", "p", "f", "--no-verify"}
            << "eeprom: --no-verify belongs to export";
    }
    // Compares the whole error string, not a fragment as the main program's parse test does.
    void usageErrors() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QCOMPARE(ParseArgs(args).Error, error);
    }

    // None of these rows may produce any error: dotted names, the broadcast address and a gw: side
    // with a space after the colon are all accepted.
    void addressesAndHostNamesAreTaken_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("IPv4") << QStringList{"backup", "--gateway", "192.168.1.10"};
        QTest::newRow("host name") << QStringList{"verify", "f", "--gateway", "plc-7.plant.local"};
        QTest::newRow("two gateways") << QStringList{"diff", "gw:255.255.255.255", "gw: gx4120"};
        // An image file is a file, whatever its name.
        QTest::newRow("eeprom") << QStringList{"eeprom", "import", "--port", "p", "gw:1.2"};
    }
    void addressesAndHostNamesAreTaken() {
        QFETCH(QStringList, args);
        const CliArgs a = ParseArgs(args);
        QVERIFY2(a.Error.isEmpty(), qPrintable(a.Error));
    }
};

// Only a core application is created, since no widget is needed for parsing.
QTEST_GUILESS_MAIN(TestCliArgs)
#include "tst_cli_args.moc"
