#pragma once
// The EEPROM image: the sixteen 256-byte blocks of the gateway CPU's EEPROM
// that the utility copies, and the INI image file that holds them.

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

class IniFile;

constexpr int EepromBlockSize = 256;
constexpr int EepromBlockCount = 16;
constexpr int EepromLineBytes = 16;
// The blocks copied, in the order they are read, written and filed.
constexpr std::array<int, EepromBlockCount> EepromBlocks = {0,  1,  8,  9,  10, 11, 15, 16,
                                                            17, 18, 19, 22, 23, 24, 25, 28};

using EepromBlock = std::array<uint8_t, EepromBlockSize>;
// Indexed like EepromBlocks.
using EepromImage = std::array<EepromBlock, EepromBlockCount>;

inline constexpr const char *ImageConfigSection = "Config_EEPROM";
inline constexpr const char *ImageFileTypeKey = "FileType";
inline constexpr const char *ImageFileType = "gx4120_EEPROM";
inline constexpr const char *DefaultImageFileName = "gx4120_EEP.ini";
inline constexpr const char *ImageFileFilter = "INI Files (*.ini)|*.ini";

// "BLOCK_8", "Address_32".
QString BlockSection(int block);
QString AddressKey(int address);
// Sixteen bytes as "00 1F A0 ... " (two upper-case digits and a space each).
QString ImageLine(const uint8_t *bytes);
// Reads a line of sixteen bytes back: any letter case, spaces around the
// line ignored. False (out untouched) for any other length or a character
// that is not a hexadecimal digit or a separating space.
bool ParseImageLine(const QString &line, uint8_t *out);

// The image as the file holds it: FileType first, then every block in list
// order, each with its sixteen Address_ lines.
void StoreImage(IniFile &ini, const EepromImage &image);
// Writes a complete new file beside the old one and only then puts it in
// place, so a failed write keeps the previous image. False with *error set.
bool WriteImageFile(const QString &path, const EepromImage &image, QString *error);

struct ImageReadResult {
    enum Status { Ok, Unreadable, WrongType, Malformed, MissingSections };
    Status Result = Ok;
    QString Section; // Malformed: where the bad line is
    QString Key;
    QString Error;       // Unreadable: why
    QStringList Missing; // MissingSections: "BLOCK_9", ... in list order
};
// Checks the file type, every line and that every block of the list has its
// section before the caller uses any of it. A missing or empty line in a
// section gives sixteen zeros; a missing section is refused, or a file
// holding only its type would write zeros over every block.
ImageReadResult LoadImage(const IniFile &ini, EepromImage &image);
ImageReadResult ReadImageFile(const QString &path, EepromImage &image);
// "File Data Error: the file has no [BLOCK_9] section."
QString MissingSectionsText(const QStringList &sections);
