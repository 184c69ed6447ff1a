#pragma once
// Image files as the tests expect them, written out by hand rather than by
// the code under test.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <array>

// The blocks copied, in file order.
inline constexpr std::array<int, 16> CopiedBlocks = {0,  1,  8,  9,  10, 11, 15, 16,
                                                     17, 18, 19, 22, 23, 24, 25, 28};

// One Address_ line's value: sixteen "XX " pairs.
inline QByteArray HexLine(const QByteArray &sixteen, bool lower = false) {
    QByteArray s;
    for (char c : sixteen) {
        QByteArray pair = QByteArray::number(quint8(c), 16).rightJustified(2, '0');
        s += (lower ? pair.toLower() : pair.toUpper()) + ' ';
    }
    return s;
}

// The file holding the copied blocks of an 8 KB EEPROM (block n at n * 256).
inline QByteArray ExpectedImageFile(const QByteArray &eeprom) {
    QByteArray s = "[Config_EEPROM]\r\nFileType=gx4120_EEPROM\r\n";
    for (int block : CopiedBlocks) {
        s += "[BLOCK_" + QByteArray::number(block) + "]\r\n";
        for (int a = 0; a < 256; a += 16)
            s += "Address_" + QByteArray::number(a) + "=" +
                 HexLine(eeprom.mid(block * 256 + a, 16)) + "\r\n";
    }
    return s;
}

inline QByteArray ReadFileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteFileBytes(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An 8 KB EEPROM content that differs from the simulator's default one.
inline QByteArray OtherEeprom(int seed) {
    QByteArray e(8192, '\0');
    for (int i = 0; i < e.size(); ++i)
        e[i] = char((i * 13 + seed * 101 + (i >> 8) * 7) & 0xFF);
    return e;
}
