// The utility's command line: what it asks for, the built program's answers
// to the options that print and exit, and a settings file named on it.

#include "TestSupport.h"

#include "ProgramVersion.h"
#include "model/ProjectConfig.h"
#include "platform/ProgramArguments.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Action = ProgramArguments::Action;
// Registers Action with Qt's meta-type system, so that it can serve as a QTest data column and be
// fetched with QFETCH.
Q_DECLARE_METATYPE(ProgramArguments::Action)

class TestCmdline : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the arguments, the expected action and settings file, and a fragment the
    // error must contain. An empty error column requires that no error is reported.
    void parse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        const QString none;
        QTest::newRow("nothing") << QStringList() << Action::Run << none << none;
        QTest::newRow("file") << QStringList{"a.ini"} << Action::Run << "a.ini" << none;
        QTest::newRow("help") << QStringList{"--help"} << Action::Help << none << none;
        // -h wins even after a file, and SettingsFile is left empty.
        QTest::newRow("-h after a file")
            << QStringList{"a.ini", "-h"} << Action::Help << none << none;
        QTest::newRow("version") << QStringList{"--version"} << Action::Version << none << none;
        QTest::newRow("unknown long")
            << QStringList{"--frobnicate"} << Action::Error << none << "'--frobnicate'";
        // An unknown option is an error even when a valid file follows it.
        QTest::newRow("unknown short")
            << QStringList{"-x", "a.ini"} << Action::Error << none << "unknown option '-x'";
        QTest::newRow("lone dash") << QStringList{"-"} << Action::Error << none << "'-'";
        QTest::newRow("two files")
            << QStringList{"a.ini", "b.ini"} << Action::Error << none << "'b.ini'";
        QTest::newRow("empty file name") << QStringList{""} << Action::Error << none << "empty";
        // After "--" a name starting with a dash is taken as the settings file.
        QTest::newRow("dash file after --")
            << QStringList{"--", "-odd.ini"} << Action::Run << "-odd.ini" << none;
        // Only the first "--" ends the options. The second one becomes the file, so a.ini is a
        // second file and is named in the error.
        QTest::newRow("-- ends options only once")
            << QStringList{"--", "--", "a.ini"} << Action::Error << none << "'a.ini'";
        // Qt takes its own options, values included, out of the command line.
        QTest::newRow("qt option with value")
            << QStringList{"-platform", "offscreen", "a.ini"} << Action::Run << "a.ini" << none;
        QTest::newRow("qt option, two dashes")
            << QStringList{"--style", "fusion", "a.ini"} << Action::Run << "a.ini" << none;
        QTest::newRow("qt option with =")
            << QStringList{"-style=fusion", "a.ini"} << Action::Run << "a.ini" << none;
        QTest::newRow("qt flag") << QStringList{"a.ini", "-reverse"} << Action::Run << "a.ini"
                                 << none;
        // A Qt option at the end of the line with no value after it is an error rather than being
        // ignored.
        QTest::newRow("qt option without its value")
            << QStringList{"a.ini", "-display"} << Action::Error << none << "needs a value";
    }
    // The error is checked by containment, so the wording around the quoted text may change
    // without breaking the test.
    void parse() {
        QFETCH(QStringList, args);
        QFETCH(Action, action);
        QFETCH(QString, file);
        QFETCH(QString, error);
        const ProgramArguments parsed = ParseProgramArguments(args);
        QCOMPARE(parsed.What, action);
        QCOMPARE(parsed.SettingsFile, file);
        if (error.isEmpty())
            QVERIFY(parsed.Error.isEmpty());
        else
            QVERIFY2(parsed.Error.contains(error), qPrintable(parsed.Error));
    }

    // The built program, without any display: had it opened a window, Qt
    // would have aborted for want of one.
    void program_data() {
        // out and err are prefixes of the expected streams, not their whole text.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // The expected version line is joined at compile time from literals and
        // GX_EXPECTED_VERSION, ending with a newline.
        QTest::newRow("version") << QStringList{"--version"} << 0
                                 << "gx4120 (GX-4120 Utility) " GX_EXPECTED_VERSION "\n"
                                 << QString();
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: gx4120 [OPTION]... [FILE]"
                              << QString();
        // A usage error exits with 2, names the option and points to --help.
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate", "x.ini"} << 2 << QString()
            << "gx4120: unknown option '--frobnicate'\nTry 'gx4120 --help'";
        QTest::newRow("two files")
            << QStringList{"a.ini", "b.ini"} << 2 << QString() << "gx4120: only one settings file";
    }
    void program() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // With both display variables removed and xcb forced, the program has no display to
        // connect to.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "xcb");
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(GX_PROGRAM), args);
        // Allows 30 s. A hang fails here, before any output is read.
        QVERIFY(p.waitForFinished(30000));
        const QString stdOut = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(p.readAllStandardError());
        // A crash gives CrashExit and fails here, before the exit code is compared.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        // On success stdout must start with the expected text and stderr must be empty. On failure
        // the two streams swap roles.
        if (exitCode == 0) {
            QVERIFY2(stdOut.startsWith(out), qPrintable(stdOut));
            QCOMPARE(stdErr, QString());
        } else {
            QCOMPARE(stdOut, QString());
            QVERIFY2(stdErr.startsWith(err), qPrintable(stdErr));
        }
    }

    // The version the program reports must be the one the build passed to the tests.
    void versionIsTheBuilds() { QCOMPARE(ProgramVersion(), QString(GX_EXPECTED_VERSION)); }

    // What main() does with the file it was given, after showing the window.
    void openFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("opens");
        // The sample path is used as given, while the other two names resolve inside the temporary
        // directory.
        QTest::newRow("the sample settings file") << GX_SAMPLE_SETTINGS << true;
        QTest::newRow("missing") << "missing.ini" << false;
        QTest::newRow("not a settings file") << "foreign.ini" << false;
    }
    void openFile() {
        QFETCH(QString, file);
        QFETCH(bool, opens);
        // The directory, with foreign.ini in it, is removed when the function returns. missing.ini
        // is never created.
        QTemporaryDir dir;
        QFile foreign(dir.filePath("foreign.ini"));
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        // A Config section naming GX-4121 as the controller, which the test expects
        // OpenSettingsFile to refuse.
        foreign.write("[Config]\r\nController=GX-4121\r\n");
        foreign.close();
        const QString path = QFileInfo(file).isAbsolute() ? file : dir.filePath(file);

        PromptScope prompts;
        frmNETGW_DNM w;
        w.show();
        // The window is shown before the file is opened, the same order as for a file named on the
        // command line.
        QCOMPARE(w.OpenSettingsFile(path), opens);

        // Load's own outcome, without its file dialog.
        QCOMPARE(prompts.prompt.Records.size(), opens ? 0 : 1);
        // Success puts the window and Diagram into offline mode with at least one node. Failure
        // leaves communication mode with no nodes and records exactly one message, titled
        // "Comment", that starts with the error heading and the path.
        if (opens) {
            QCOMPARE(w.windowTitle(), QString("GX-4120 Utility (Offline Mode)"));
            QVERIFY(Diagram.OfflineMode);
            QVERIFY(Diagram.NodeCount > 0);
        } else {
            QCOMPARE(prompts.prompt.Messages().size(), 1);
            QVERIFY(prompts.prompt.Messages().first().startsWith("Read INI File Error\n\n" + path));
            QCOMPARE(prompts.prompt.Records.first().Title, QString("Comment"));
            QCOMPARE(w.windowTitle(), QString("GX-4120 Utility (Communication Mode)"));
            QVERIFY(!Diagram.OfflineMode);
            QCOMPARE(int(Diagram.NodeCount), 0);
        }
    }
};

// Runs each private slot as a test, after its _data slot when there is one.
QTEST_MAIN(TestCmdline)
#include "tst_cmdline.moc"
