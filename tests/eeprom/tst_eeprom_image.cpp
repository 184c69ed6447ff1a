// The EEPROM image file: the exact text written, and reading back with the
// checks that keep a malformed file away from the EEPROM.

#include "EepromTestFiles.h"
#include "eeprom/EepromImage.h"
#include "platform/IniFile.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Entry i of the image holds block EepromBlocks[i] of the raw 8 KB EEPROM, not block i. Each of
// its EepromBlockSize bytes is taken from offset block * 256 + a.
EepromImage ImageOf(const QByteArray &eeprom) {
    EepromImage image{};
    for (int i = 0; i < EepromBlockCount; ++i)
        for (int a = 0; a < EepromBlockSize; ++a)
            image[i][a] = quint8(eeprom[EepromBlocks[i] * 256 + a]);
    return image;
}

// Gives the position of a block number within EepromBlocks, or -1 for a block that is not copied.
// For example, the row that holds block 1 is found this way.
int IndexOfBlock(int block) {
    for (int i = 0; i < EepromBlockCount; ++i)
        if (EepromBlocks[i] == block) return i;
    return -1;
}

} // namespace

// Every slot shares the one temporary directory made with the test object, so each slot uses its
// own file name. Files are either written to disk and read with ReadImageFile, or given to an
// IniFile as text and loaded with LoadImage.
class TestEepromImage : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString Path(const char *name) const { return dir.filePath(name); }

private slots:
    void writesTheExactFile() {
        const QByteArray eeprom = OtherEeprom(3);
        const QString path = Path("exact.ini");
        // Whatever was there goes completely.
        QVERIFY(WriteFileBytes(path, "[Other]\r\nKeep=no\r\n[BLOCK_0]\r\nAddress_0=zz\r\n"));
        QString error;
        QVERIFY(WriteImageFile(path, ImageOf(eeprom), &error));
        QCOMPARE(ReadFileBytes(path), ExpectedImageFile(eeprom));
    }

    // The target path is made a directory. The write must fail with an error text and leave the
    // directory in place.
    void writeFailureKeepsTheOldFile() {
        // The target is a folder: nothing can be put in its place.
        const QString path = Path("folder.ini");
        QVERIFY(QDir().mkpath(path));
        QString error;
        QVERIFY(!WriteImageFile(path, ImageOf(OtherEeprom(1)), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QFileInfo(path).isDir());
    }

    void readsBackWhatWasWritten() {
        const QByteArray eeprom = OtherEeprom(5);
        const QString path = Path("back.ini");
        QVERIFY(WriteImageFile(path, ImageOf(eeprom), nullptr));
        EepromImage read{};
        QCOMPARE(ReadImageFile(path, read).Result, ImageReadResult::Ok);
        QVERIFY(read == ImageOf(eeprom));
    }

    void lowerCaseSpacesAndMissingLines() {
        const QByteArray eeprom = OtherEeprom(7);
        QByteArray text = ExpectedImageFile(eeprom);
        // BLOCK_9 loses Address_32; BLOCK_10 is written in lower case with
        // blanks around a value; BLOCK_28 keeps its header and no line.
        const QByteArray line32 = "Address_32=" + HexLine(eeprom.mid(9 * 256 + 32, 16)) + "\r\n";
        // The search starts at [BLOCK_9] so that the Address_32 line removed is block 9's own.
        const qsizetype block9 = text.indexOf("[BLOCK_9]");
        text.remove(text.indexOf(line32, block9), line32.size());
        const QByteArray upper = "Address_0=" + HexLine(eeprom.mid(10 * 256, 16));
        // The value becomes lower-case hex with spaces around the '=' and a trailing tab.
        text.replace(upper, "Address_0 =   " + HexLine(eeprom.mid(10 * 256, 16), true) + "\t");
        // "[BLOCK_28]" is 10 characters, and 12 keeps the header's line end, so the section stays
        // with no Address lines.
        text.truncate(text.indexOf("[BLOCK_28]") + 12);
        IniFile ini;
        ini.SetText(text);

        EepromImage read{};
        // Loading replaces the whole image. The preset 99 and the lines that are not there both
        // come back as zeros: bytes 32..47 of block 9 and all of block 28.
        read[0][0] = 99; // replaced as a whole
        QCOMPARE(LoadImage(ini, read).Result, ImageReadResult::Ok);
        QByteArray expected = eeprom;
        expected.replace(9 * 256 + 32, 16, QByteArray(16, '\0'));
        expected.replace(28 * 256, 256, QByteArray(256, '\0'));
        QVERIFY(read == ImageOf(expected));
    }

    void lowerCaseDigitsGiveTheirBytes() {
        // Lines end in bare "\n" here. Only BLOCK_1 has a line; Address_16 fills bytes 16..31.
        QByteArray text = "[Config_EEPROM]\nFileType=gx4120_EEPROM\n";
        for (int block : CopiedBlocks)
            text += "[BLOCK_" + QByteArray::number(block) + "]\n";
        text.replace("[BLOCK_1]\n", "[BLOCK_1]\n"
                                    "Address_16=0a 1b 2c 3d 4e 5f ff 00 01 02 03 04 05 06 07 08\n");
        IniFile ini;
        ini.SetText(text);
        EepromImage read{};
        QCOMPARE(LoadImage(ini, read).Result, ImageReadResult::Ok);
        const int b = IndexOfBlock(1);
        // "0a" gives 10 at byte 16, "1b" 27 at 17, "2c" 44 at 18, "ff" 255 at 22 and the last pair
        // "08" 8 at 31.
        QCOMPARE(int(read[b][16]), 10);
        QCOMPARE(int(read[b][17]), 27);
        QCOMPARE(int(read[b][18]), 44);
        QCOMPARE(int(read[b][22]), 255);
        QCOMPARE(int(read[b][31]), 8);
    }

    void refusesMalformedLines_data() {
        QTest::addColumn<QByteArray>("value");
        // 16 pairs and 15 spaces make 47 characters. left(44) keeps 15 bytes without a trailing
        // space, and left(46) cuts the last digit.
        const QByteArray good = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF";
        QTest::newRow("15 bytes") << good.left(44);
        QTest::newRow("17 bytes") << good + " 01";
        QTest::newRow("one digit short") << good.left(46);
        QTest::newRow("not hexadecimal") << QByteArray(good).replace("AA", "AG");
        QTest::newRow("sign") << QByteArray(good).replace("00", "-1");
        QTest::newRow("other separator") << QByteArray(good).replace("00 ", "00,");
        QTest::newRow("no separators")
            << QByteArray("00112233445566778899AABBCCDDEEFF00112233445566");
        QTest::newRow("text") << QByteArray("garbage");
    }
    // The file has only BLOCK_9, yet the result is Malformed, naming section and key, not
    // MissingSections. The preset 42 shows a failed load writes nothing into the image.
    void refusesMalformedLines() {
        QFETCH(QByteArray, value);
        IniFile ini;
        ini.SetText("[Config_EEPROM]\nFileType=gx4120_EEPROM\n[BLOCK_9]\n"
                    "Address_16=00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\n"
                    "Address_32=" +
                    value + "\n");
        EepromImage read{};
        read[0][0] = 42;
        const ImageReadResult r = LoadImage(ini, read);
        QCOMPARE(r.Result, ImageReadResult::Malformed);
        QCOMPARE(r.Section, QString("BLOCK_9"));
        QCOMPARE(r.Key, QString("Address_32"));
        QCOMPARE(int(read[0][0]), 42); // untouched
    }

    // Without its section a block would be written as zeros.
    void refusesMissingSections_data() {
        QTest::addColumn<QList<int>>("absent");
        QTest::addColumn<QString>("message");
        // Every copied block is absent in this row, so the message names all 16 in CopiedBlocks
        // order, joined by commas and a final "and".
        QList<int> all(CopiedBlocks.begin(), CopiedBlocks.end());
        QTest::newRow("BLOCK_9") << QList<int>{9}
                                 << "File Data Error: the file has no [BLOCK_9] section.";
        QTest::newRow("first and last")
            << QList<int>{0, 28}
            << "File Data Error: the file has no [BLOCK_0] and [BLOCK_28] sections.";
        QTest::newRow("only the file type")
            << all
            << "File Data Error: the file has no [BLOCK_0], [BLOCK_1], [BLOCK_8], [BLOCK_9], "
               "[BLOCK_10], [BLOCK_11], [BLOCK_15], [BLOCK_16], [BLOCK_17], [BLOCK_18], "
               "[BLOCK_19], [BLOCK_22], [BLOCK_23], [BLOCK_24], [BLOCK_25] and [BLOCK_28] "
               "sections.";
    }
    void refusesMissingSections() {
        QFETCH(QList<int>, absent);
        QFETCH(QString, message);
        QByteArray text = ExpectedImageFile(OtherEeprom(2));
        for (int block : absent) {
            const QByteArray header = "[BLOCK_" + QByteArray::number(block) + "]";
            const qsizetype from = text.indexOf(header);
            // The search starts one past the header so it finds the next section. With none after
            // it, as for BLOCK_28, the removal runs to the end of the text.
            const qsizetype to = text.indexOf("[BLOCK_", from + 1);
            text.remove(from, (to < 0 ? text.size() : to) - from);
        }
        // Another section of that name's letter case counts as present.
        text.replace("[BLOCK_10]", "[block_10]");
        IniFile ini;
        ini.SetText(text);
        EepromImage read{};
        read[0][0] = 42;
        const ImageReadResult r = LoadImage(ini, read);
        QCOMPARE(r.Result, ImageReadResult::MissingSections);
        QStringList names;
        for (int block : absent)
            names << QString("BLOCK_%1").arg(block);
        QCOMPARE(r.Missing, names);
        QCOMPARE(MissingSectionsText(r.Missing), message);
        QCOMPARE(int(read[0][0]), 42); // untouched
    }

    // There is no Config_EEPROM section, another FileType, the right type in other letter case,
    // and a settings file. Every one of them is WrongType.
    void refusesOtherFileTypes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("none") << QByteArray("[BLOCK_0]\nAddress_0=00\n");
        QTest::newRow("other") << QByteArray("[Config_EEPROM]\nFileType=NETGWDNM\n");
        QTest::newRow("letter case") << QByteArray("[Config_EEPROM]\nFileType=GX4120_EEPROM\n");
        QTest::newRow("settings file") << QByteArray("[Master]\nMacId=0\n");
    }
    void refusesOtherFileTypes() {
        QFETCH(QByteArray, text);
        IniFile ini;
        ini.SetText(text);
        EepromImage read{};
        QCOMPARE(LoadImage(ini, read).Result, ImageReadResult::WrongType);
    }

    // A file that does not exist gets no result of its own: it reads as WrongType.
    void missingFileIsTheWrongType() {
        EepromImage read{};
        QCOMPARE(ReadImageFile(Path("absent.ini"), read).Result, ImageReadResult::WrongType);
    }
};

QTEST_GUILESS_MAIN(TestEepromImage)
#include "tst_eeprom_image.moc"
