// The plant inventory: which lines become gateways, and every problem named
// with its line, so that an engineer can fix the file in one pass.

#include "fleet/Inventory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Csv is the inventory path given to ParseInventory, and relative values in the file column
// resolve against its folder: "plc1.ini" becomes "/plant/east/plc1.ini" and "../b.ini" becomes
// "/plant/b.ini". An absolute path is kept as written, and an empty file column stays empty, as in
// "@3". Each problem must also carry this path.
const QString Csv = QStringLiteral("/plant/east/plant.csv");

// "name|address|file@line"
QStringList Shown(const QList<InventoryEntry> &entries) {
    // Writes each entry as name|address|file@line so that a whole list compares in one QCOMPARE.
    // The three-string arg() fills %1 to %3 in one pass and leaves %4 for the second arg(), which
    // takes the integer line.
    QStringList out;
    for (const InventoryEntry &e : entries)
        out.append(QStringLiteral("%1|%2|%3@%4").arg(e.Name, e.Address, e.File).arg(e.Line));
    return out;
}

// "line: text"
QStringList Shown(const QList<InventoryProblem> &problems) {
    QStringList out;
    for (const InventoryProblem &p : problems)
        out.append(QStringLiteral("%1: %2").arg(p.Line).arg(p.Text));
    return out;
}

} // namespace

class TestInventory : public QObject {
    Q_OBJECT
private slots:
    // Each row gives raw bytes and the entries and problems expected, in order. Line numbers count
    // every physical line, including comments, blank lines and the header, so a problem points at
    // the line an editor shows.
    void parse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("problems");
        const QByteArray header = "name,address,file\n";

        // Trace of the lines: 1 "# east hall" (the BOM is dropped), 2 blank, 3 indented comment, 4
        // header, 5 plc1, 6 indented "#plc9" skipped as a comment, 7 blank, 8 plc2. The CR of each
        // CRLF is not kept in any field.
        QTest::newRow("BOM, CRLF, comments before and after the header")
            << QByteArray("\xEF\xBB\xBF# east hall\r\n\r\n   # indented\r\nname,address,file\r\n"
                          "plc1,10.0.0.1,plc1.ini\r\n  #plc9,10.0.0.9,x\r\n\r\n"
                          "plc2,plc2.plant.local,/srv/gx/plc2.ini\r\n")
            << QStringList{"plc1|10.0.0.1|/plant/east/plc1.ini@5",
                           "plc2|plc2.plant.local|/srv/gx/plc2.ini@8"}
            << QStringList{};
        // Header names match whatever their case and surrounding spaces, and the columns map by
        // name, not position. Fields are trimmed ("  Press 1 " gives "Press 1"), while the case of
        // names and addresses is kept.
        QTest::newRow("columns in any order and case, spaces trimmed")
            << QByteArray(" File ,NAME , Address\nsub/a.ini ,  Press 1 , 10.0.0.2\n"
                          "../b.ini,Press 2,PLC-7.Plant.local\n")
            << QStringList{"Press 1|10.0.0.2|/plant/east/sub/a.ini@2",
                           "Press 2|PLC-7.Plant.local|/plant/b.ini@3"}
            << QStringList{};
        // Inside quotes, commas are data and "" is one quote. A space after the closing quote is
        // allowed, whereas other text there is refused (see the next rows). The literal is split
        // after "\xC3\xBC" so that the hex escape does not also swallow the hex digit "d".
        QTest::newRow("quoted commas, doubled quotes, UTF-8 and an empty file")
            << header + "\"Press, east \"\"A\"\"\" ,10.0.0.3,\"my file, 1.ini\"\n"
                        "Presse S\xC3\xBC"
                        "d,10.0.0.4,\n"
            << QStringList{"Press, east \"A\"|10.0.0.3|/plant/east/my file, 1.ini@2",
                           "Presse S\u00FCd|10.0.0.4|@3"}
            << QStringList{};
        // 64 copies of U+00FC make 128 UTF-8 bytes but 64 characters, so the name passes. In the
        // file-name row, 65 plain characters fail.
        QTest::newRow("a name of 64 characters, counted as characters")
            << header + QString(64, QChar(0xFC)).toUtf8() + ",10.0.0.1,a\n"
            << QStringList{QString(64, QChar(0xFC)) + "|10.0.0.1|/plant/east/a@2"} << QStringList{};

        QTest::newRow("wrong number of fields")
            << header + "plc1,10.0.0.1\nplc2,10.0.0.2,a,b\nplc3,10.0.0.3,c\n"
            << QStringList{"plc3|10.0.0.3|/plant/east/c@4"}
            << QStringList{"2: 2 fields, the header names 3", "3: 4 fields, the header names 3"};
        QTest::newRow("quotes gone wrong, each on its own line")
            << header + "\"plc1,10.0.0.1,a\nplc2,10.0.0.2,\"b\" x\nplc\"3,10.0.0.3,c\n"
                        "plc4,10.0.0.4,d\n"
            << QStringList{"plc4|10.0.0.4|/plant/east/d@5"}
            << QStringList{"2: the quote that opens field 1 is not closed",
                           "3: text follows the closing quote of field 3",
                           "4: a quote in the middle of field 1: quote the whole field and double "
                           "the quotes inside it"};
        // A quoted empty field ("") counts as empty, the same as an unquoted one.
        QTest::newRow("empty name and address")
            << header + ",10.0.0.1,a\n\"\",10.0.0.2,b\nplc3,,c\n"
            << QStringList{}
            << QStringList{"2: the name is empty", "3: the name is empty",
                           "4: the address is empty"};
        // Quoted names keep their spaces, so only quotes can bring the space problem in. Control
        // characters, NUL included, appear as \xNN in the message. The NUL row is built with an
        // explicit size of 16 so that the embedded zero does not end the array, and the hex escape
        // \x01 is split from the "c" that follows it.
        QTest::newRow("names that cannot be file names")
            << header +
                   "a/b,10.0.0.1,x\na\\b,10.0.0.2,x\n.,10.0.0.3,x\n..,10.0.0.4,x\n"
                   "\" plc\",10.0.0.5,x\n\"plc \",10.0.0.6,x\npl\x01"
                   "c,10.0.0.7,x\n" +
                   QByteArray("pl\0c,10.0.0.8,x\n", 16) + QByteArray(65, 'n') + ",10.0.0.9,x\n"
            << QStringList{}
            << QStringList{
                   "2: the name \"a/b\" cannot be a file name: it holds \"/\"",
                   "3: the name \"a\\b\" cannot be a file name: it holds \"\\\"",
                   "4: the name \".\" cannot be a file name: it names a folder",
                   "5: the name \"..\" cannot be a file name: it names a folder",
                   "6: the name \" plc\" cannot be a file name: it begins or ends with a space",
                   "7: the name \"plc \" cannot be a file name: it begins or ends with a space",
                   "8: the name \"pl\\x01c\" cannot be a file name: it holds a control character",
                   "9: the name \"pl\\x00c\" cannot be a file name: it holds a control character",
                   "10: the name \"" + QString(65, 'n') +
                       "\" cannot be a file name: it is longer than 64 characters"};
        QTest::newRow("addresses")
            << header + "a,127.0.0.777,x\nb,10.0.0,x\nc,10.1,x\nd,1.2.3.4.5,x\ne,-plc.local,x\n"
                        "f,plc_1,x\ng,\"::1\",x\nh,10.0.0.256,x\ni,192.168.001.010,x\n"
                        "j,plc..local,x\nk,0x7f.0.0.1,x\nl,10.0.0.255,x\n"
            << QStringList{"l|10.0.0.255|/plant/east/x@13"}
            << QStringList{
                   "2: the address \"127.0.0.777\" is not an IPv4 address or a host name",
                   "3: the address \"10.0.0\" is not an IPv4 address or a host name",
                   "4: the address \"10.1\" is not an IPv4 address or a host name",
                   "5: the address \"1.2.3.4.5\" is not an IPv4 address or a host name",
                   "6: the address \"-plc.local\" is not an IPv4 address or a host name",
                   "7: the address \"plc_1\" is not an IPv4 address or a host name",
                   "8: the address \"::1\" is not an IPv4 address or a host name",
                   "9: the address \"10.0.0.256\" is not an IPv4 address or a host name",
                   "10: the address \"192.168.001.010\" has a leading zero, which some programs "
                   "read as octal: write 192.168.1.10",
                   "11: the address \"plc..local\" is not an IPv4 address or a host name",
                   "12: the address \"0x7f.0.0.1\" is not an IPv4 address or a host name"};
        // The first use of a name or address is kept and each later one names its line. Names and
        // host names compare without case (press and Press, plc.LOCAL and PLC.local). A repeated
        // IPv4 address is caught too.
        QTest::newRow("duplicates, names and host names without regard to case")
            << header + "Press,10.0.0.1,a\nplc2,PLC.local,b\npress,10.0.0.2,c\n"
                        "plc4,plc.LOCAL,d\nplc5,10.0.0.1,e\n"
            << QStringList{"Press|10.0.0.1|/plant/east/a@2", "plc2|PLC.local|/plant/east/b@3"}
            << QStringList{"4: name \"press\" is used on line 2 already",
                           "5: address \"plc.LOCAL\" is used on line 3 already",
                           "6: address \"10.0.0.1\" is used on line 2 already"};
        QTest::newRow("a line that is not UTF-8; a comment that is not does no harm")
            << header + "# M\xFC"
                        "ller\nPresse S\xFC"
                        "d,10.0.0.1,a\nplc2,10.0.0.2,b\n"
            << QStringList{"plc2|10.0.0.2|/plant/east/b@4"}
            << QStringList{"3: this line is not UTF-8 text"};

        // A header in doubt stops the reading: its lines would be misread.
        QTest::newRow("extra columns")
            << QByteArray("name,address,file,Site,rack\nplc1,10.0.0.1,a,b,c\n") << QStringList{}
            << QStringList{"1: unknown columns \"Site\", \"rack\": the columns are name, address "
                           "and file"};
        QTest::newRow("a missing column")
            << QByteArray("# gateways\nname,address\nplc1,10.0.0.1\n") << QStringList{}
            << QStringList{"2: the column \"file\" is missing"};
        QTest::newRow("a column twice, one without a name")
            << QByteArray("name,NAME,address,file,\n") << QStringList{}
            << QStringList{"1: the column \"name\" is named twice", "1: column 5 has no name"};
        // Without a recognised header, the first data line is reported and nothing after it is
        // read.
        QTest::newRow("no header")
            << QByteArray("plc1,10.0.0.1,a\n") << QStringList{}
            << QStringList{"1: the first line that is not a comment must name the columns: "
                           "name,address,file"};
        // A header split by semicolons gets the same message with a hint added.
        QTest::newRow("semicolons")
            << QByteArray("name;address;file\nplc1;10.0.0.1;a\n") << QStringList{}
            << QStringList{"1: the first line that is not a comment must name the columns: "
                           "name,address,file (separated by commas, not semicolons)"};
        // An unclosed quote in the header gets the same message as on a data line, and it stops
        // the reading.
        QTest::newRow("an unterminated quote in the header")
            << QByteArray("\"name,address,file\nplc1,10.0.0.1,a\n") << QStringList{}
            << QStringList{"1: the quote that opens field 1 is not closed"};

        QTest::newRow("nothing at all")
            << QByteArray() << QStringList{} << QStringList{"0: lists no gateways"};
        QTest::newRow("comments only") << QByteArray("\xEF\xBB\xBF# later\n\n") << QStringList{}
                                       << QStringList{"0: lists no gateways"};
        QTest::newRow("a header only") << header + "# none yet\r\n"
                                       << QStringList{} << QStringList{"0: lists no gateways"};
    }
    // Problems are compared before entries. Ok() must be true exactly when no problem is expected,
    // so a row such as the wrong field count, which still yields plc3, must give false.
    void parse() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, problems);
        const Inventory inv = ParseInventory(text, Csv);
        QCOMPARE(Shown(inv.Problems), problems);
        QCOMPARE(Shown(inv.Entries), entries);
        QCOMPARE(inv.Ok(), problems.isEmpty());
        for (const InventoryProblem &p : inv.Problems)
            QCOMPARE(p.Path, Csv);
    }

    // From the disk: files beside the inventory, the problems as shown, and
    // the check of the commands that write a file to each gateway.
    void readFromDisk() {
        // QTemporaryDir removes the folder and the file when it goes out of scope at the end of
        // the test.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("plant.csv");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("name,address,file\nplc1,10.0.0.1,plc1.ini\nplc2,10.0.0.2,\nplc3,10.0.0.3,"
                "\"\"\n");
        f.close();

        const Inventory inv = ReadInventory(path);
        QVERIFY(inv.Ok());
        QCOMPARE(inv.Path, path);
        QCOMPARE(inv.Entries.size(), 3);
        // On disk, a relative file resolves against the folder that holds the inventory.
        QCOMPARE(inv.Entries[0].File, dir.filePath("plc1.ini"));
        const QList<InventoryProblem> missing = RequireFiles(inv);
        QCOMPARE(missing.size(), 2);
        // Show() joins path, line and text as "path:line: text".
        QCOMPARE(missing[0].Show(), path + ":3: no file is given for \"plc2\"");
        QCOMPARE(missing[1].Line, 4);

        const Inventory none = ReadInventory(dir.filePath("none.csv"));
        QVERIFY(!none.Ok());
        QCOMPARE(none.Problems.size(), 1);
        QCOMPARE(none.Problems[0].Line, 0);
        QCOMPARE(none.Problems[0].Show(),
                 dir.filePath("none.csv") + ": cannot be read: No such file or directory");

        // Reading a folder fails too. Only the prefix of the message is compared, not the system's
        // text after it.
        const Inventory folder = ReadInventory(dir.path());
        QCOMPARE(folder.Problems.size(), 1);
        QVERIFY(folder.Problems[0].Show().startsWith(dir.path() + ": cannot be read: "));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestInventory)
#include "tst_inventory.moc"
