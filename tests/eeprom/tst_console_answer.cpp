// The console answer parsers: the byte-editing prompt and the prompt cut.

#include "eeprom/ConsoleAnswer.h"

#include <QtTest>

// Each data-driven test pairs a _data method, which adds one row per case, with a body that
// fetches the columns by the same names and types; QtTest runs the body once per row and labels
// failures with the row name.
class TestConsoleAnswer : public QObject {
    Q_OBJECT
private slots:
    void editAnswer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("expect");
        QTest::addColumn<int>("kind"); // EditAnswer
        QTest::addColumn<int>("value");
        // The kind column holds the EditAnswer enum as int, so the body compares int(r.Kind)
        // against these three codes.
        const int V = int(EditAnswer::Value), R = int(EditAnswer::Refused),
                  I = int(EditAnswer::Incomplete);
        QTest::newRow("plain") << "B(7)=200-->"
                               << "B(7)=" << V << 200;
        QTest::newRow("after echo") << "199\r\nB(7)=200-->"
                                    << "B(7)=" << V << 200;
        QTest::newRow("zero") << "B(0)=0-->"
                              << "B(0)=" << V << 0;
        QTest::newRow("255") << "B(255)=255-->"
                             << "B(255)=" << V << 255;
        QTest::newRow("spaces around value") << "B(7)= 12 -->"
                                             << "B(7)=" << V << 12;
        QTest::newRow("expect trimmed") << "B(7)=12-->"
                                        << " B(7)= " << V << 12;
        QTest::newRow("letter case") << "b(7)=12-->"
                                     << "B(7)=" << V << 12;
        QTest::newRow("leading zeros") << "B(7)=007-->"
                                       << "B(7)=" << V << 7;
        // Rows whose text lacks the whole "-->" arrow, including an empty answer, expect
        // Incomplete, meaning the reply is not yet finished rather than wrong.
        QTest::newRow("no arrow yet") << "B(7)=200"
                                      << "B(7)=" << I << 0;
        QTest::newRow("half arrow") << "B(7)=200--"
                                    << "B(7)=" << I << 0;
        QTest::newRow("nothing") << ""
                                 << "B(7)=" << I << 0;
        // Refused covers values outside 0..255, any non-digit or inner space, an empty value, and
        // a number too long for any integer.
        QTest::newRow("256") << "B(7)=256-->"
                             << "B(7)=" << R << 0;
        QTest::newRow("negative") << "B(7)=-1-->"
                                  << "B(7)=" << R << 0;
        QTest::newRow("letter") << "B(7)=x-->"
                                << "B(7)=" << R << 0;
        QTest::newRow("digits then letter") << "B(7)=2x-->"
                                            << "B(7)=" << R << 0;
        QTest::newRow("empty value") << "B(7)=-->"
                                     << "B(7)=" << R << 0;
        QTest::newRow("inner space") << "B(7)=2 00-->"
                                     << "B(7)=" << R << 0;
        QTest::newRow("huge") << "B(7)=99999999999-->"
                              << "B(7)=" << R << 0;
        QTest::newRow("other address") << "B(8)=1-->"
                                       << "B(7)=" << R << 0;
        // "B(17)=" shares its first characters "B(1" with the expected "B(1)=", so this row shows
        // a partial prefix overlap is not taken as a match.
        QTest::newRow("prefix of longer address") << "B(17)=9-->"
                                                  << "B(1)=" << R << 0;
        // The expected prompt appears only after an earlier arrow, and the expected result is
        // Refused, not the later value 4.
        QTest::newRow("expect after arrow") << "B(6)=3-->B(7)=4-->"
                                            << "B(7)=" << R << 0;
        // An empty expect is refused, so no answer can match it.
        QTest::newRow("empty expect") << "B(7)=200-->"
                                      << "" << R << 0;
    }
    void editAnswer() {
        QFETCH(QString, answer);
        QFETCH(QString, expect);
        QFETCH(int, kind);
        QFETCH(int, value);
        const EditAnswerResult r = ParseEditAnswer(answer, expect);
        QCOMPARE(int(r.Kind), kind);
        // The value column is compared only for Value rows, since the other kinds carry no parsed
        // number.
        if (r.Kind == EditAnswer::Value) QCOMPARE(int(r.Value), value);
    }

    // TextBeforePrompt is checked to return the text before the first case-insensitive occurrence
    // of expect, or nothing when expect is absent or empty.
    void promptCut_data() {
        QTest::addColumn<QString>("response");
        QTest::addColumn<QString>("expect");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("before");
        QTest::newRow("ok]") << "ok]"
                             << "]" << true << "ok";
        QTest::newRow("banner") << "\r\nmPLC-52X_UDP>"
                                << ">" << true << "\r\nmPLC-52X_UDP";
        QTest::newRow("first occurrence") << "a]b]"
                                          << "]" << true << "a";
        QTest::newRow("letter case") << "xQUIT"
                                     << "quit" << true << "x";
        QTest::newRow("absent") << "ok"
                                << "]" << false << "";
        QTest::newRow("empty expect never matches") << "ok"
                                                    << "" << false << "";
    }
    void promptCut() {
        QFETCH(QString, response);
        QFETCH(QString, expect);
        QFETCH(bool, found);
        QFETCH(QString, before);
        const auto r = TextBeforePrompt(response, expect);
        QCOMPARE(r.has_value(), found);
        // The before column is checked only when found is true; an empty optional has no text to
        // compare.
        if (found) QCOMPARE(*r, before);
    }

    // Leading and trailing spaces go, but the space before "\r\n" stays, because trimming stops at
    // the line end; an all-space string becomes empty.
    void trimSpacesKeepsLineEnds() {
        QCOMPARE(TrimSpaces("  a b \r\n  "), QString("a b \r\n"));
        QCOMPARE(TrimSpaces("   "), QString());
    }
};

// The GUI-less main needs no display, and the moc include is required because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestConsoleAnswer)
#include "tst_console_answer.moc"
