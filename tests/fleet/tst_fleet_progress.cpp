// Progress of many gateways: plain lines to the letter without a terminal,
// and on one a live block that never outgrows the running gateways, below
// the permanent lines of those that finished.

#include "cli/FleetProgress.h"

#include <QtTest>

#include <memory>

namespace {

// Just enough of a terminal for the progress: text, CR, LF (as the terminal
// driver turns it, CR LF), cursor up, erase line, erase below.
class Screen {
public:
    void Feed(const QString &s) {
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s[i];
            if (c == QChar(0x1b) && i + 1 < s.size() && s[i + 1] == '[') {
                qsizetype j = i + 2;
                int n = 0;
                bool given = false;
                while (j < s.size() && s[j].isDigit()) {
                    n = n * 10 + s[j].digitValue();
                    given = true;
                    ++j;
                }
                if (j >= s.size()) break;
                Escape(s[j].toLatin1(), given ? n : -1);
                i = j;
            } else if (c == '\r') {
                col = 0;
            } else if (c == '\n') {
                col = 0;
                if (++row == rows.size()) rows.append(QString());
            } else {
                QString &line = rows[row];
                if (line.size() < col) line += QString(col - line.size(), ' ');
                line.replace(col, 1, c);
                ++col;
            }
        }
    }
    // What stands on the screen, without the empty line under the cursor.
    QStringList Lines() const {
        QStringList out = rows;
        while (!out.isEmpty() && out.back().isEmpty())
            out.removeLast();
        return out;
    }
    bool wentAboveTop = false;
    QStringList unknown;

private:
    void Escape(char final, int n) {
        switch (final) {
        case 'A':
            row -= std::max(1, n);
            if (row < 0) wentAboveTop = true, row = 0;
            break;
        case 'K':
            if (n == 2)
                rows[row].clear();
            else
                rows[row].truncate(col);
            break;
        case 'J':
            rows[row].truncate(col);
            rows.resize(row + 1);
            break;
        default:
            unknown.append(QString(QLatin1Char(final)));
        }
    }
    QStringList rows{QString()};
    qsizetype row = 0, col = 0;
};

} // namespace

class TestFleetProgress : public QObject {
    Q_OBJECT
private slots:
    void phaseOf_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("phase");
        QTest::newRow("percent") << "reading 40 %"
                                 << "reading";
        QTest::newRow("percent with a fraction") << "reading 12.5%"
                                                 << "reading";
        QTest::newRow("n of m") << "writing request 3 of 19"
                                << "writing request";
        QTest::newRow("n/m after a colon") << "verifying: 12/40"
                                           << "verifying";
        QTest::newRow("no progress") << "connecting"
                                     << "connecting";
        QTest::newRow("an address is no progress") << "connecting to 10.0.0.1"
                                                   << "connecting to 10.0.0.1";
    }
    void phaseOf() {
        QFETCH(QString, text);
        QFETCH(QString, phase);
        QCOMPARE(FleetProgress::PhaseOf(text), phase);
    }

    void plainLines() {
        QString out;
        {
            FleetProgress p(false, 3, [&](const QString &s) { out += s; });
            p.Update("plc1", "reading");
            p.Update("plc2", "reading 0 %");
            p.Update("plc1", "reading 40 %");
            p.Update("plc1", "reading 100 %");
            p.Update("plc2", "reading 50 %");
            p.Update("plc1", "writing request 1 of 19");
            p.Update("plc1", "writing request 2 of 19");
            p.Update("plc2", "reading 100 %");
            p.Done("plc2", "same");
            p.Update("plc2", "reading");   // after its end: nothing
            p.Done("plc2", "unreachable"); // only once
            p.Update("plc1", "verifying");
            p.Done("plc1", "matches");
            p.Finish();
            p.Done("plc3", "late"); // after the summary began
        }
        QCOMPARE(out, QString("plc1: reading\n"
                              "plc2: reading\n"
                              "plc1: writing request\n"
                              "plc2: same\n"
                              "plc1: verifying\n"
                              "plc1: matches\n"));
    }

    // Each write is one redraw: the screen after it must hold every finished
    // gateway's line, in order and whole, and below them a live block of at
    // most the running gateways plus the count, each line within the width.
    void terminalBlock() {
        Screen screen;
        QStringList finished;
        QStringList running;
        int draws = 0;
        auto check = [&] {
            ++draws;
            const QStringList lines = screen.Lines();
            QVERIFY(!screen.wentAboveTop);
            QVERIFY2(screen.unknown.isEmpty(), qPrintable(screen.unknown.join(' ')));
            QVERIFY(lines.size() >= finished.size());
            QCOMPARE(lines.mid(0, finished.size()), finished);
            const QStringList live = lines.mid(finished.size());
            QVERIFY2(live.size() <= running.size() + 1, qPrintable(lines.join('\n')));
            QCOMPARE(live.back(), QString("%1 of 4 done").arg(finished.size()));
            for (const QString &line : live)
                QVERIFY2(line.size() < 40, qPrintable(line));
        };
        auto p = std::make_unique<FleetProgress>(true, 4, [&](const QString &s) {
            screen.Feed(s);
            check();
        });
        p->SetTerminalSize(40, 24);
        QHash<QString, QString> states;
        auto update = [&](const QString &name, const QString &text) {
            if (!running.contains(name)) running.append(name);
            states[name] = text;
            p->Update(name, text);
        };
        auto done = [&](const QString &name, const QString &result) {
            running.removeAll(name);
            finished.append(name + ": " + result);
            p->Done(name, result);
        };
        // Waits for the deferred redraw to show the state as it is now.
        auto settle = [&] {
            QStringList expected = finished;
            for (const QString &name : running)
                expected.append((name + ": " + states[name]).left(39));
            expected.append(QString("%1 of 4 done").arg(finished.size()));
            QTRY_COMPARE(screen.Lines(), expected);
        };

        update("plc1", "reading 10 %");
        QCOMPARE(draws, 1); // the first one at once
        update("plc2", "reading 0 %");
        update("plc3", "connecting");
        settle();
        done("plc2", "differs in COM1, COM2, Devices, Memory map and Master settings");
        settle();
        update("plc1", "writing request 3 of 19 with a state too long for the width");
        done("plc3", "unreachable");
        settle();
        QCOMPARE(screen.Lines().mid(2),
                 QStringList({"plc1: writing request 3 of 19 with a st", "2 of 4 done"}));
        update("plc4", "reading 5 %");
        done("plc1", "rolled back");
        done("plc4", "same");
        settle();
        p->Finish();
        QCOMPARE(screen.Lines(), finished + QStringList{"4 of 4 done"});
        // What comes after the progress starts below it.
        const int before = draws;
        p.reset();
        QCOMPARE(draws, before);
        screen.Feed("SUMMARY\n");
        QCOMPARE(screen.Lines().back(), "SUMMARY");
        QCOMPARE(screen.Lines().size(), finished.size() + 2);
    }

    // A burst of states draws once at once and once more later, and Finish
    // draws what was still waiting without the event loop.
    void terminalCoalesces() {
        Screen screen;
        int draws = 0;
        FleetProgress p(true, 200, [&](const QString &s) {
            screen.Feed(s);
            ++draws;
        });
        p.SetTerminalSize(80, 24);
        for (int i = 0; i <= 100; ++i)
            p.Update("plc1", QString("reading %1 %").arg(i));
        QCOMPARE(draws, 1);
        QTRY_COMPARE(draws, 2);
        QCOMPARE(screen.Lines().front(), "plc1: reading 100 %");
        p.Update("plc1", "verifying");
        p.Done("plc2", "same");
        p.Finish();
        QCOMPARE(screen.Lines(), QStringList({"plc2: same", "plc1: verifying", "1 of 200 done"}));
    }

    // More gateways run than the terminal has rows: the block still fits,
    // or moving up over it would leave the old lines behind.
    void terminalFitsTheScreen() {
        Screen screen;
        FleetProgress p(true, 50, [&](const QString &s) { screen.Feed(s); });
        p.SetTerminalSize(80, 6);
        for (int i = 1; i <= 10; ++i)
            p.Update(QString("plc%1").arg(i), "reading");
        p.Finish();
        QVERIFY(!screen.wentAboveTop);
        QCOMPARE(screen.Lines(), QStringList({"plc1: reading", "plc2: reading", "plc3: reading",
                                              "and 7 more running", "0 of 50 done"}));
    }
};

QTEST_GUILESS_MAIN(TestFleetProgress)
#include "tst_fleet_progress.moc"
