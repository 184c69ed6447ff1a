/*
 * Checks IniFile, an in-memory INI text that is filled from bytes or from a file, queried by
 * section and key, edited and then written back. Most tests build an instance with FromText and
 * compare what ReadString, Keys or ToBytes return against fixed text. The file tests work inside a
 * QTemporaryDir. Section and key names match in any letter case, and ToBytes output ends every
 * line with CRLF, so expected text is written with LF and converted by Crlf.
 */
#include "platform/IniFile.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds an instance with no file behind it; SetText alone supplies the lines.
IniFile FromText(const QByteArray &text) {
    IniFile ini;
    ini.SetText(text);
    return ini;
}

// Turns each LF into CRLF, so expected text must be written with LF only; a CR already present
// would come out as CR CR LF.
QByteArray Crlf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT

private slots:
    void readString_data();
    void readString();
    void keys_data();
    void keys();
    void writeString_data();
    void writeString();
    void replaceAndDeleteSection();
    void untouchedTextSurvives();
    void valuesStayOnOneLine();
    void saveFailureKeepsOldFile();
};

// The buffer column is the size passed to ReadString, counted in characters with one place kept
// for the end. A result therefore holds at most buffer - 1 characters, and the default value is
// cut the same way.
void TestIniFile::readString_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("buffer");
    QTest::addColumn<QString>("expected");

    QTest::newRow("exact") << "Config"
                           << "IP Address" << IniFile::NoLimit << "10.1.2.3";
    QTest::newRow("any letter case") << "CONFIG"
                                     << "ip address" << IniFile::NoLimit << "10.1.2.3";
    QTest::newRow("spaces around name and value") << "Config"
                                                  << "Spaced" << 100 << "a b";
    QTest::newRow("missing key gives default") << "Config"
                                               << "Nope" << 100 << "Not Found";
    // The text holds [Other2], so this row also shows that a section name must match in full, not
    // as a prefix.
    QTest::newRow("missing section gives default") << "Other"
                                                   << "Key" << 100 << "Not Found";
    QTest::newRow("value cut to buffer - 1") << "Config"
                                             << "IP Address" << 5 << "10.1";
    QTest::newRow("default cut too") << "Config"
                                     << "Nope" << 4 << "Not";
    // Buffer 3 first keeps two characters, a and a blank; the trailing blank is then dropped,
    // which leaves a.
    QTest::newRow("a cut ending in a blank drops it") << "Config"
                                                      << "Spaced" << 3 << "a";
    QTest::newRow("buffer of one holds nothing") << "Config"
                                                 << "IP Address" << 1 << "";
    QTest::newRow("empty value") << "Config"
                                 << "Empty" << 100 << "";
    QTest::newRow("equals sign inside value") << "Config"
                                              << "Eq" << 100 << "a=b";
    QTest::newRow("comment is no key") << "Config"
                                       << ";Hidden" << 100 << "Not Found";
    // Dup and dup are one key in any letter case, and the first line wins.
    QTest::newRow("first of duplicate keys") << "Config"
                                             << "Dup" << 100 << "first";
    // Later sits under [Other2], so the search for a key stops at the next section header.
    QTest::newRow("key of a later section") << "Config"
                                            << "Later" << 100 << "Not Found";
}

void TestIniFile::readString() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, buffer);
    QFETCH(QString, expected);
    const IniFile ini = FromText("[Config]\r\n"
                                 "IP Address=10.1.2.3\r\n"
                                 "   Spaced  =  a b  \r\n"
                                 "Empty=\r\n"
                                 "Eq=a=b\r\n"
                                 ";Hidden=1\r\n"
                                 "Dup=first\r\n"
                                 "dup=second\r\n"
                                 "[Other2]\r\n"
                                 "Later=1\r\n");
    // Every row passes Not Found as the default, so a missing key can be told apart from a key
    // with an empty value.
    QCOMPARE(ini.ReadString(section, key, QStringLiteral("Not Found"), buffer), expected);
}

void TestIniFile::keys_data() {
    QTest::addColumn<int>("buffer");
    QTest::addColumn<QStringList>("expected");

    const QStringList all{"Alpha", "Beta", "gamma"};
    QTest::newRow("unlimited") << int(IniFile::NoLimit) << all;
    // Alpha 6, Beta 5 and gamma 6 take 17 places; one more for the end of the list gives 18.
    QTest::newRow("all fit exactly") << 18 << all;
    // Alpha takes 6, Beta 5; one place is the end of the list.
    QTest::newRow("two fit") << 12 << QStringList{"Alpha", "Beta"};
    // After Alpha's 6 places and the list end, 3 places remain: Be and its end.
    QTest::newRow("second name cut") << 10 << QStringList{"Alpha", "Be"};
    // 4 places leave 3 for the first name, which is Al and its end.
    QTest::newRow("first name cut") << 4 << QStringList{"Al"};
    // With 2 places, not even a cut name is returned.
    QTest::newRow("no room") << 2 << QStringList{};
}

void TestIniFile::keys() {
    QFETCH(int, buffer);
    QFETCH(QStringList, expected);
    // Comment lines, blank lines and lines without an equals sign give no key. gamma, with its
    // empty value, still counts, and the list stops at [next].
    const IniFile ini = FromText("[sect]\n"
                                 "Alpha=1\n"
                                 "; a comment=x\n"
                                 "\n"
                                 "odd line without equals\n"
                                 "  Beta = 2\n"
                                 "gamma=\n"
                                 "[next]\n"
                                 "Delta=4\n");
    // SECT finds [sect] in any letter case; an unknown section gives an empty list for the same
    // buffer.
    QCOMPARE(ini.Keys(QStringLiteral("SECT"), buffer), expected);
    QVERIFY(ini.Keys(QStringLiteral("missing"), buffer).isEmpty());
}

void TestIniFile::writeString_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("expected");

    // The comment line counts as part of [A], so the new key goes after it and the blank line
    // stays in front of [B].
    QTest::newRow("new key at end of its section, before the blank line")
        << "a"
        << "New" << QByteArray("; head\n[A]\nOne=1\n; note\nNew=v\n\n[B]\nTwo=2\n");
    // The line is rewritten with the key spelt as passed, one, while the header keeps its own
    // spelling, [A].
    QTest::newRow("existing key in place, any case")
        << "A"
        << "one" << QByteArray("; head\n[A]\none=v\n; note\n\n[B]\nTwo=2\n");
    // An unknown section is added, header first, after the last line of the file.
    QTest::newRow("new section at end of file")
        << "C"
        << "Three" << QByteArray("; head\n[A]\nOne=1\n; note\n\n[B]\nTwo=2\n[C]\nThree=v\n");
    QTest::newRow("last section") << "b"
                                  << "Four"
                                  << QByteArray(
                                         "; head\n[A]\nOne=1\n; note\n\n[B]\nTwo=2\nFour=v\n");
}

void TestIniFile::writeString() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QByteArray, expected);
    // Every row starts from this text. It has a comment outside any section, a comment and a blank
    // line inside [A], and [B] as the last section.
    IniFile ini = FromText("; head\n[A]\nOne=1\n; note\n\n[B]\nTwo=2\n");
    ini.WriteString(section, key, QStringLiteral("v"));
    QCOMPARE(ini.ToBytes(), Crlf(expected));
}

void TestIniFile::replaceAndDeleteSection() {
    IniFile ini = FromText("[Keep]\nk=1\n[Dev]\n; old comment\nOld=1\n\n[Keep2]\nk=2\n"
                           "[dev]\nStale=1\n[Gone]\nx=1\n[GONE]\ny=2\n");
    // ReplaceSection clears the first [Dev] of its keys and comment, keeps its header spelling and
    // trailing blank line, and writes A and B there. It also removes the later [dev] section
    // together with its Stale key.
    ini.ReplaceSection(QStringLiteral("DEV"), {{"A", "1"}, {"B", "2"}});
    // Both [Gone] and [GONE] go, as names match in any letter case.
    ini.DeleteSection(QStringLiteral("gone"));
    // A section that does not exist is appended at the end.
    ini.ReplaceSection(QStringLiteral("Fresh"), {{"C", "3"}});
    QCOMPARE(ini.ToBytes(), Crlf("[Keep]\nk=1\n[Dev]\nA=1\nB=2\n\n[Keep2]\nk=2\n[Fresh]\nC=3\n"));
    QCOMPARE(ini.ReadString("dev", "Stale", "none"), QStringLiteral("none"));
    QVERIFY(!ini.HasSection("Gone"));
}

void TestIniFile::untouchedTextSurvives() {
    // Bytes above 127, comments, odd lines, text before the first section and
    // a missing final line end all come back; only the line ends become CRLF.
    QByteArray text("preamble line\n[Notes]\n; comment \xE9\xFC\n  odd   line  \nKey = v\xFF\xA0 \n"
                    "\n[x]\r\nlast=1");
    QTemporaryDir dir;
    const QString path = dir.filePath("t.ini");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    IniFile ini(path);
    // The trailing blank is trimmed, and each byte above 127 reads as the Latin-1 character of the
    // same value.
    QCOMPARE(ini.ReadString("notes", "key"), QString::fromLatin1("v\xFF\xA0"));
    // Writing a value equal to the stored one still makes Save rewrite the whole text, so the
    // untouched lines can be compared.
    ini.WriteString("x", "last", "1");
    QVERIFY(ini.Save());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The expected bytes are the original text with every line end as CRLF, plus a CRLF after the
    // last line, which had none.
    QCOMPARE(f.readAll(), Crlf(text.replace("\r\n", "\n")) + "\r\n");

    // A lone CR ends a line as well.
    const IniFile cr = FromText("[S]\ra=1\rb=2\r\n\nc=3");
    // CR, CR LF and LF each end one line. The blank line after b=2 does not end [S], so c=3
    // belongs to it.
    QCOMPARE(cr.Keys("S"), (QStringList{"a", "b", "c"}));
    QCOMPARE(cr.ToBytes(), QByteArray("[S]\r\na=1\r\nb=2\r\n\r\nc=3\r\n"));

    // A UTF-8 byte order mark does not hide the first section.
    const IniFile bom = FromText("\xEF\xBB\xBF[Config]\nController=GX-4120\n");
    QCOMPARE(bom.ReadString("Config", "Controller"), QStringLiteral("GX-4120"));
}

void TestIniFile::valuesStayOnOneLine() {
    IniFile ini;
    // The value holds CR LF and LF, and each of those three bytes becomes one space. That gives
    // two spaces after v1.0 and one before MACID, so a written value cannot start a new line or
    // section.
    ini.WriteString("S", "Version", "v1.0\r\n[Device05]\nMACID=5");
    ini.ReplaceSection("T", {{"Text", "a\nb"}});
    QCOMPARE(ini.ToBytes(),
             QByteArray("[S]\r\nVersion=v1.0  [Device05] MACID=5\r\n[T]\r\nText=a b\r\n"));
    // [Device05] stays inside the value and is never read as a header.
    QVERIFY(!ini.HasSection("Device05"));
}

void TestIniFile::saveFailureKeepsOldFile() {
    QTemporaryDir dir;
    IniFile ini;
    ini.WriteString("S", "k", "v");
    // The parent folders do not exist, so SaveAs fails and sets ErrorString.
    QVERIFY(!ini.SaveAs(dir.filePath("missing/dir/t.ini")));
    QVERIFY(!ini.ErrorString().isEmpty());

    // A directory where the file should be cannot be read and is never replaced.
    QVERIFY(QDir(dir.path()).mkdir("sub.ini"));
    IniFile onDir(dir.filePath("sub.ini"));
    onDir.WriteString("S", "k", "v");
    // The failed read does not stop WriteString in memory, but Save must still fail and leave the
    // directory in place.
    QVERIFY(!onDir.Save());
    QVERIFY(QFileInfo(dir.filePath("sub.ini")).isDir());
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
