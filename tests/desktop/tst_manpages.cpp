// The manual pages lead to one another: each one's SEE ALSO names every other
// installed program, so a program added later is not left unfound.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Resolved from GX_MAN_DIR at build time; every page path below is taken relative to this
// directory.
const QDir ManDir(QStringLiteral(GX_MAN_DIR));

// One program per "*.1" file, in name order; chopped(2) drops the ".1", so "gx4120-cli.1" gives
// "gx4120-cli".
QStringList Programs() {
    QStringList programs;
    for (const QString &page : ManDir.entryList({"*.1"}, QDir::Files, QDir::Name))
        programs << page.chopped(2);
    return programs;
}

} // namespace

class TestManPages : public QObject {
    Q_OBJECT
private slots:
    void seeAlsoNamesEveryOtherProgram_data() {
        QTest::addColumn<QString>("program");
        // Stops an empty or wrong directory from adding no rows and passing unnoticed.
        QVERIFY(Programs().contains("gx4120-cli"));
        for (const QString &p : Programs())
            QTest::newRow(qPrintable(p)) << p;
    }
    void seeAlsoNamesEveryOtherProgram() {
        QFETCH(QString, program);
        QFile f(ManDir.filePath(program + ".1"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        const qsizetype at = text.indexOf("\n.SH SEE ALSO\n");
        QVERIFY(at >= 0);
        QString seeAlso = text.mid(at).section("\n.SH ", 1, 1);
        // Escaped hyphens ("\-") must match the plain file names.
        seeAlso.remove('\\');
        // Only lines exactly like ".BR name (1)" with an optional trailing comma count. A name
        // written any other way shows up as missing.
        static const QRegularExpression ref(R"(^\.BR (\S+) \(1\),?$)",
                                            QRegularExpression::MultilineOption);
        QStringList named;
        for (const auto &m : ref.globalMatch(seeAlso))
            named << m.captured(1);
        QStringList others = Programs();
        others.removeAll(program);
        // Sorting makes the order in the page irrelevant, but a duplicate reference still fails.
        named.sort();
        others.sort();
        QCOMPARE(named, others);
    }
};

QTEST_GUILESS_MAIN(TestManPages)
#include "tst_manpages.moc"
