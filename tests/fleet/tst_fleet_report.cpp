// The summary of a fleet run: the table lines up whatever the names, the
// JSON carries every row, and the JUnit file is valid XML whose counts
// agree with its cases.

#include "cli/Args.h"
#include "fleet/FleetReport.h"

#include <QJsonArray>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// One testcase as read back: Kind is the name of its child element other than system-out (failure,
// error or skipped), empty when there is none. Text is that child's text, or the system-out text
// when no such child follows it.
struct Case {
    QString Class, Name, Time, Kind, Message, Text;
};

// Suites holds the attributes of testsuites and Attributes those of the last testsuite seen. Error
// stays empty unless the reader stopped on malformed XML.
struct Suite {
    QXmlStreamAttributes Suites, Attributes;
    QList<Case> Cases;
    QString Error;
};

// Only start elements matter. For a testcase, readNextStartElement walks its children up to its
// end tag, and readElementText consumes each child's text. The outer loop therefore resumes after
// the case, and cases read before any parse error are kept.
Suite ReadJUnit(const QByteArray &xml) {
    Suite s;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement) continue;
        if (r.name() == u"testsuites") {
            s.Suites = r.attributes();
        } else if (r.name() == u"testsuite") {
            s.Attributes = r.attributes();
        } else if (r.name() == u"testcase") {
            Case c;
            c.Name = r.attributes().value("name").toString();
            c.Time = r.attributes().value("time").toString();
            c.Class = r.attributes().value("classname").toString();
            while (r.readNextStartElement()) {
                if (r.name() == u"system-out") {
                    c.Text = r.readElementText();
                    continue;
                }
                c.Kind = r.name().toString();
                c.Message = r.attributes().value("message").toString();
                c.Text = r.readElementText();
            }
            s.Cases.append(c);
        }
    }
    if (r.hasError()) s.Error = r.errorString();
    return s;
}

FleetRow Row(const QString &name, int exit, const QString &result, const QString &detail = {}) {
    FleetRow r;
    r.Name = name;
    r.Address = QStringLiteral("10.0.0.%1").arg(exit % 250);
    r.Exit = exit;
    r.Result = result;
    r.Detail = detail;
    return r;
}

} // namespace

class TestFleetReport : public QObject {
    Q_OBJECT
private slots:
    void junitCountsAndCases() {
        QList<FleetRow> rows{
            Row("plc-ok", ExitOk, "same", "saved to plc-ok.ini"),
            Row("plc-diff", ExitDiffers, "differs in COM1, Devices", "COM1 baud: 9600 / 19200"),
            Row("plc-file", ExitUsage, "refused file", "line 3: bad"),
            Row("plc-gone", ExitUnreachable, "unreachable", "no reply in 3000 ms"),
            Row("plc-nak", ExitNotAcknowledged, "rolled back", "request 4 of 19"),
            Row("plc-still", ExitStillDiffers, "still differs"),
            Row("plc-unknown", ExitRollbackFailed, "state unknown"),
            Row("plc-changed", ExitChanged, "changed"),
            Row("plc-stop", ExitStopped, "stopped"),
            Row("plc-odd", 42, "odd"),
        };
        // 1234 ms must appear as "1.234" seconds. Row 0 sets no Ms and expects "0.000".
        rows[1].Ms = 1234;
        const Suite s = ReadJUnit(FleetJUnit(rows, "verify"));
        QVERIFY2(s.Error.isEmpty(), qPrintable(s.Error));
        // Both the testsuites and testsuite elements must carry the same counts. Of the ten rows
        // there are five failures, three errors and one skipped, and the ok row has none, which
        // makes ten.
        for (const QXmlStreamAttributes &a : {s.Suites, s.Attributes}) {
            QCOMPARE(a.value("tests"), u"10");
            QCOMPARE(a.value("failures"), u"5");
            QCOMPARE(a.value("errors"), u"3");
            QCOMPARE(a.value("skipped"), u"1");
        }
        QCOMPARE(s.Attributes.value("name"), u"verify");
        QCOMPARE(s.Cases.size(), rows.size());
        // This is the expected child per row, in order. The ok row has none; usage, unreachable
        // and the unknown exit 42 are errors; stopped is skipped; the rest are failures.
        const QStringList kinds{"",        "failure", "error",   "error",   "failure",
                                "failure", "failure", "failure", "skipped", "error"};
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(s.Cases[i].Class, QString("verify"));
            QCOMPARE(s.Cases[i].Name, rows[i].Name);
            QCOMPARE(s.Cases[i].Kind, kinds[i]);
            // Message is only checked where a child exists. Text is checked for every row, so the
            // ok row's detail must come back through system-out.
            if (!kinds[i].isEmpty()) QCOMPARE(s.Cases[i].Message, rows[i].Result);
            QCOMPARE(s.Cases[i].Text, rows[i].Detail);
        }
        QCOMPARE(s.Cases[1].Time, "1.234");
        QCOMPARE(s.Cases[0].Time, "0.000");
    }

    // Whatever a gateway's name or message holds, the file stays XML.
    void junitEscapes() {
        // The name mixes markup characters, both quote kinds, a non-ASCII letter and a character
        // outside the BMP.
        const QString name = QString::fromUtf8("Presse <S\u00FCd> & \"Nord\" '1' \U0001F3ED");
        // Control character 0x01 cannot stand in XML 1.0. The expected text therefore has it
        // replaced by U+FFFD, while the tab and newline come back unchanged.
        const QString detail = QStringLiteral("a < b && c > d\n\"quoted\" line\x01 two\tend");
        const QList<FleetRow> rows{
            Row(name, ExitDiffers, "differs in <Devices> & \"COM1\"", detail)};
        const QByteArray xml = FleetJUnit(rows, "suite & <co>");
        const Suite s = ReadJUnit(xml);
        QVERIFY2(s.Error.isEmpty(), qPrintable(s.Error + "\n" + QString::fromUtf8(xml)));
        QCOMPARE(s.Attributes.value("name"), u"suite & <co>");
        QCOMPARE(s.Cases.size(), 1);
        QCOMPARE(s.Cases[0].Name, name);
        QCOMPARE(s.Cases[0].Message, rows[0].Result);
        QString shown = detail;
        shown.replace(QChar(1), QChar::ReplacementCharacter);
        QCOMPARE(s.Cases[0].Text, shown);

        // An empty fleet must still give well-formed XML with tests="0".
        const Suite empty = ReadJUnit(FleetJUnit({}, "backup"));
        QVERIFY(empty.Error.isEmpty());
        QCOMPARE(empty.Attributes.value("tests"), u"0");
    }

    void json() {
        QList<FleetRow> rows{Row("a", ExitOk, "same"), Row("b", ExitDiffers, "differs in COM1"),
                             Row("c", ExitUnreachable, "unreachable")};
        rows[0].Backup = "/b/a.ini";
        // This value is above the int range, so the ms field must keep 64 bits; toInteger reads it
        // back whole.
        rows[0].Ms = 5123456789;
        rows[1].Groups = {"COM1", "Devices"};
        const QJsonObject o = FleetJson(rows, "verify");
        QCOMPARE(o["command"].toString(), "verify");
        QCOMPARE(o["worst"].toInt(), int(ExitUnreachable));
        const QJsonArray g = o["gateways"].toArray();
        QCOMPARE(g.size(), 3);
        QCOMPARE(g[0]["backup"].toString(), "/b/a.ini");
        // A row without a backup gets JSON null, not an empty string. Unset Groups give an empty
        // array.
        QVERIFY(g[1]["backup"].isNull());
        QCOMPARE(g[0]["ms"].toInteger(), 5123456789);
        QCOMPARE(g[1]["groups"].toArray(), QJsonArray({"COM1", "Devices"}));
        QCOMPARE(g[2]["groups"].toArray(), QJsonArray());
        QCOMPARE(g[1]["exit"].toInt(), 1);
        QCOMPARE(g[2]["result"].toString(), "unreachable");
        QCOMPARE(g[2]["address"].toString(), "10.0.0.3");
        QCOMPARE(FleetJson({}, "backup")["worst"].toInt(), 0);
    }

    // A long name widens its column for every row; a long result is whole.
    void table() {
        // Each column is padded to its longest cell plus two spaces. NAME takes 24 + 2 = 26 and
        // ADDRESS takes 20 + 2 = 22. RESULT is as wide as the long result, and a missing backup
        // shows "-".
        QList<FleetRow> rows{
            Row("a-very-long-gateway-name", ExitOk, "same"),
            Row("b", ExitDiffers, "differs in COM1, COM2, Devices, Memory map, Master, Bus")};
        rows[0].Address = "plc.east.plant.local";
        rows[0].Backup = "/backups/a.ini";
        QCOMPARE(FleetTable(rows, true),
                 "NAME                      ADDRESS               RESULT"
                 "                                                   BACKUP\n"
                 "a-very-long-gateway-name  plc.east.plant.local  same"
                 "                                                     /backups/a.ini\n"
                 "b                         10.0.0.1              differs in COM1, COM2, Devices, "
                 "Memory map, Master, Bus  -\n");
        // Without the backup column, RESULT comes last and gets no trailing padding.
        QCOMPARE(FleetTable(rows, false),
                 "NAME                      ADDRESS               RESULT\n"
                 "a-very-long-gateway-name  plc.east.plant.local  same\n"
                 "b                         10.0.0.1              differs in COM1, COM2, Devices, "
                 "Memory map, Master, Bus\n");
    }
};

// Runs the slots under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestFleetReport)
#include "tst_fleet_report.moc"
