// The commissioning report of the demo network and of a full configuration
// (63 devices, 100 entries in each map): the PDF's text (pdftotext) and the
// HTML hold every device connection and every map row, the title block,
// the budget called an estimate and the findings; gx4120-cli report writes
// both formats, and refuses what it cannot write without touching a file.

#include "../commission/CliRunner.h"
#include "Mutations.h"
#include "TestSupport.h"
#include "model/GatewayTexts.h"
#include "model/Settings.h"
#include "report/CommissioningReport.h"
#include "ui/main/frmNETGW_DNM.h"

#include <QAction>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

std::unique_ptr<ProjectConfig> LargeConfig() {
    auto c = std::make_unique<ProjectConfig>();
    ConfigFromState(gxsim::GatewayState::large(), *c);
    return c;
}

// The lines a reader finds in the report's text: a device's connection
// "MAC ... Connection in out rate" (the MAC ID and description on its first
// connection only), and a map row "entry first last length mac".
QStringList ExpectedRows(const ProjectConfig &c) {
    QStringList rows;
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const DeviceEntry &d = c.Devices[mac];
        if (d.MacId == EmptyMacId) continue;
        bool first = true;
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            const IoConnection &io = d.Connections[k];
            if (io.InputSize <= 0 && io.OutputSize <= 0) continue;
            QString row = QString("%1 %2 %3 %4")
                              .arg(ConnectionName(k))
                              .arg(io.InputSize)
                              .arg(io.OutputSize)
                              .arg(io.PacketRate);
            if (first) row = QString("%1 %2 ").arg(mac).arg(d.Description) + row;
            rows << row;
            first = false;
        }
    }
    for (int area = 0; area < 2; ++area) {
        const bool input = area == 0;
        const MemCmdEntry *list = input ? c.InputMemCmds : c.OutputMemCmds;
        const int base = input ? 30001 : 40001;
        for (int i = 0; i < (input ? c.InputMemCmdCount : c.OutputMemCmdCount); ++i)
            rows << QString("%1 %2 %3 %4 %5")
                        .arg(i + 1)
                        .arg(base + list[i].StartOffset)
                        .arg(base + list[i].StartOffset + list[i].Length - 1)
                        .arg(list[i].Length)
                        .arg(list[i].MacId);
    }
    return rows;
}

// The text's lines with their runs of blanks made one.
QStringList Simplified(const QString &text) {
    QStringList lines;
    for (const QString &l : text.split('\n'))
        lines << l.simplified();
    return lines;
}

// Rows the text lacks: each must begin a line, or follow the start of one
// after whole words.
QStringList Missing(const QStringList &rows, const QString &text) {
    const QStringList lines = Simplified(text);
    QStringList missing;
    for (const QString &row : rows) {
        const QRegularExpression re("(^| )" + QRegularExpression::escape(row) + "( |$)");
        bool found = false;
        for (const QString &l : lines)
            if (re.match(l).hasMatch()) {
                found = true;
                break;
            }
        if (!found) missing << row;
    }
    return missing;
}

QString PdfText(const QString &pdf) {
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    // Ligatures ("ﬁ") as the letters they join.
    return QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

// The HTML as a reader sees it: one line per table row, cells apart.
QString HtmlText(const QString &html) {
    QString text = html;
    text.replace(QRegularExpression("</tr>|<br>|</p>|</h\\d>"), "\n");
    text.replace(QRegularExpression("<[^>]*>"), " ");
    text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&#39;", "'");
    return text.replace("&amp;", "&");
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        if (QStandardPaths::findExecutable("pdftotext").isEmpty()) QSKIP("pdftotext is missing");
    }

    void everyRowInPdfAndHtml_data() {
        QTest::addColumn<bool>("large");
        QTest::newRow("demo network") << false;
        QTest::newRow("63 devices, full maps") << true;
    }
    void everyRowInPdfAndHtml() {
        QFETCH(bool, large);
        auto c = large ? LargeConfig() : DemoConfig();
        if (large) {
            QCOMPARE(ExpectedRows(*c).size(), 63 + 37 + 200);
        }
        ReportSource source;
        source.GatewayAddress = "192.168.1.10";
        const QString html = CommissioningReportHtml(*c, source);
        const QString pdf = dir.filePath(large ? "large.pdf" : "demo.pdf");
        const QString htmlPath = dir.filePath(large ? "large.html" : "demo.html");
        QString error;
        QVERIFY2(WriteReportFile(pdf, html, &error), qPrintable(error));
        QVERIFY2(WriteReportFile(htmlPath, html, &error), qPrintable(error));

        QFile f(htmlPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), html);

        const QString text = PdfText(pdf);
        QVERIFY(!text.isEmpty());
        const QStringList rows = ExpectedRows(*c);
        QCOMPARE(Missing(rows, text).join(" | "), QString());
        QCOMPARE(Missing(rows, HtmlText(html)).join(" | "), QString());

        for (const QString &s :
             {QString("GX-4120 Commissioning Report"), QString("192.168.1.10"),
              QString("Bus budget (estimate)"), QString("estimate"),
              QString("Check of the configuration"), QString("COM1"), QString("COM2")})
            QVERIFY2(text.contains(s), qPrintable(s));
        QVERIFY(text.contains(DnmVersionText(c->DnmVersion)));
        // A picture of each area, in the document itself.
        QCOMPARE(html.count("<img src=\"data:image/png;base64,"), 2);
    }

    // The findings and the budget as the check has them.
    void findingsAndBudget() {
        auto c = DemoConfig();
        c->MasterMacId = 3;
        const QString html = CommissioningReportHtml(*c, {});
        const CheckResult r = CheckConfiguration(*c);
        QCOMPARE(r.Findings.size(), 1);
        QVERIFY(html.contains(r.Findings[0].Message.toHtmlEscaped()));
        QVERIFY(html.contains(r.Findings[0].Mend.toHtmlEscaped()));
        QVERIFY(html.contains("0 error(s), 1 warning(s)."));
        QVERIFY(html.contains(BudgetSummaryText(r.Budget).toHtmlEscaped()));
        QVERIFY(CommissioningReportHtml(*DemoConfig(), {}).contains("No findings."));
    }

    // Descriptions come from files and gateways: text, never markup.
    void descriptionsAreEscaped() {
        auto c = DemoConfig();
        c->Devices[1].Description = "<b>Eye</b> & co";
        const QString html = CommissioningReportHtml(*c, {});
        QVERIFY(html.contains("&lt;b&gt;Eye&lt;/b&gt; &amp; co"));
        QVERIFY(!html.contains("<b>Eye</b>"));
    }

    // A file's report names it and its SHA-256; a report that cannot be
    // written leaves the file there as it was.
    void cliWritesBothFormats() {
        const QString ini = dir.filePath("line 1.ini");
        QVERIFY(WriteSettingsFile(*DemoConfig(), ini));
        QFile in(ini);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QString sha =
            QCryptographicHash::hash(in.readAll(), QCryptographicHash::Sha256).toHex();
        QCOMPARE(FileSha256(ini), sha);

        const QString pdf = dir.filePath("line1.pdf");
        CliResult r = RunCli({"report", ini, "-o", pdf});
        CLI_VERIFY(r, r.Exit == 0);
        const QString text = PdfText(pdf);
        QVERIFY(text.contains("line 1.ini"));
        QVERIFY(text.contains(sha));
        QCOMPARE(Missing(ExpectedRows(*DemoConfig()), text).join(" | "), QString());

        const QString html = dir.filePath("line1.html");
        r = RunCli({"report", ini, "-o", html});
        CLI_VERIFY(r, r.Exit == 0);
        QFile h(html);
        QVERIFY(h.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(h.readAll());
        QVERIFY(content.startsWith("<!DOCTYPE html>"));
        QVERIFY(content.contains(sha));
    }

    // File > Export Report... of the file shown: PDF by default, and a file
    // that is there is replaced only after a Yes.
    void exportFromTheMainWindow() {
        PromptScope prompts;
        frmNETGW_DNM w;
        QVERIFY(!w.MenuItem("Menu_ExportReport")->isEnabled());
        const QString ini = dir.filePath("shown.ini");
        QVERIFY(WriteSettingsFile(*DemoConfig(), ini));
        QVERIFY(w.OpenSettingsFile(ini));
        QVERIFY(w.MenuItem("Menu_ExportReport")->isEnabled());
        const QStringList rows = ExpectedRows(Project);

        prompts.prompt.AnswerFile(dir.filePath("shown-report"));
        w.MenuItem("Menu_ExportReport")->trigger();
        const QString text = PdfText(dir.filePath("shown-report.pdf"));
        QVERIFY(text.contains("shown.ini"));
        QVERIFY(text.contains(FileSha256(ini)));
        QCOMPARE(Missing(rows, text).join(" | "), QString());
        QVERIFY(prompts.prompt.Messages().isEmpty());

        const QString html = dir.filePath("shown.html");
        {
            QFile old(html);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        prompts.prompt.AnswerFile(html);
        prompts.prompt.AnswerMessage(MsgResult::No);
        w.MenuItem("Menu_ExportReport")->trigger();
        QCOMPARE(prompts.prompt.Messages().size(), 1);
        QVERIFY(prompts.prompt.Messages()[0].contains("already exists"));
        QFile kept(html);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
        kept.close();

        prompts.prompt.AnswerFile(html);
        prompts.prompt.AnswerMessage(MsgResult::Yes);
        w.MenuItem("Menu_ExportReport")->trigger();
        QVERIFY(kept.open(QIODevice::ReadOnly));
        const QString written = QString::fromUtf8(kept.readAll());
        QCOMPARE(Missing(rows, HtmlText(written)).join(" | "), QString());
    }

    void cliRefuses_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("no -o") << QStringList{"report", "x.ini"} << "-o NAME.pdf or -o NAME.html";
        QTest::newRow("another format")
            << QStringList{"report", "x.ini", "-o", "x.txt"} << "-o names a .pdf or .html file";
        QTest::newRow("no operand") << QStringList{"report", "-o", "x.pdf"} << "is missing";
    }
    void cliRefuses() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const CliResult r = RunCli(args);
        CLI_VERIFY(r, r.Exit == 2);
        CLI_VERIFY(r, r.Err.contains(error));
    }

    void cliUnwritableOrUnreadable() {
        const QString ini = dir.filePath("ok.ini");
        QVERIFY(WriteSettingsFile(*DemoConfig(), ini));
        CliResult r = RunCli({"report", ini, "-o", dir.filePath("no/such/folder/r.pdf")});
        CLI_VERIFY(r, r.Exit == 2);
        CLI_VERIFY(r, r.Err.contains("Cannot write"));

        r = RunCli({"report", dir.filePath("missing.ini"), "-o", dir.filePath("m.pdf")});
        CLI_VERIFY(r, r.Exit == 2);
        QVERIFY(!QFile::exists(dir.filePath("m.pdf")));
    }
};

QTEST_MAIN(TestReport)
#include "tst_report.moc"
