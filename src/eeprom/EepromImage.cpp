/*
 * Converts the EEPROM image to and from an INI document: each block becomes a BLOCK_ section of
 * sixteen Address_ keys, and each key holds one line of sixteen hex bytes. StoreImage and
 * ImageLine produce that layout. LoadImage reverses it with ParseImageLine and copies into the
 * caller's image only after the type, every line and every section have passed. WriteImageFile and
 * ReadImageFile wrap these around an IniFile save or load.
 */
#include "eeprom/EepromImage.h"

#include "eeprom/ConsoleAnswer.h"
#include "platform/IniFile.h"

namespace {

int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    // -1 marks a character that is not a hexadecimal digit; callers test for it.
    return -1;
}

} // namespace

QString BlockSection(int block) {
    return QStringLiteral("BLOCK_%1").arg(block);
}

QString AddressKey(int address) {
    return QStringLiteral("Address_%1").arg(address);
}

QString ImageLine(const uint8_t *bytes) {
    static const char digits[] = "0123456789ABCDEF";
    QString line;
    line.reserve(3 * EepromLineBytes);
    for (int k = 0; k < EepromLineBytes; ++k) {
        line += QLatin1Char(digits[bytes[k] >> 4]);
        line += QLatin1Char(digits[bytes[k] & 15]);
        line += QLatin1Char(' ');
    }
    return line;
}

bool ParseImageLine(const QString &line, uint8_t *out) {
    const QString t = TrimSpaces(line);
    // Once trimmed, sixteen bytes take 47 characters: two digits each and fifteen separating
    // spaces, with ImageLine's trailing space trimmed away.
    if (t.size() != 3 * EepromLineBytes - 1) return false;
    uint8_t bytes[EepromLineBytes];
    for (int k = 0; k < EepromLineBytes; ++k) {
        const int hi = HexDigit(t[3 * k]);
        const int lo = HexDigit(t[3 * k + 1]);
        if (hi < 0 || lo < 0) return false;
        // The last byte has no separator after it, so only bytes 0 to 14 check for the space.
        if (k + 1 < EepromLineBytes && t[3 * k + 2] != QLatin1Char(' ')) return false;
        bytes[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    // Copied only after the whole line has parsed, so a bad line leaves out untouched.
    std::copy(std::begin(bytes), std::end(bytes), out);
    return true;
}

void StoreImage(IniFile &ini, const EepromImage &image) {
    ini.WriteString(ImageConfigSection, ImageFileTypeKey, ImageFileType);
    for (int i = 0; i < EepromBlockCount; ++i) {
        IniFile::Entries lines;
        // Offsets 0, 16, ..., 240 give the sixteen keys Address_0 to Address_240.
        for (int a = 0; a < EepromBlockSize; a += EepromLineBytes)
            lines.append({AddressKey(a), ImageLine(image[i].data() + a)});
        // Sections are named by block number, not by index: image[2] goes to BLOCK_8.
        ini.ReplaceSection(BlockSection(EepromBlocks[i]), lines);
    }
}

bool WriteImageFile(const QString &path, const EepromImage &image, QString *error) {
    // A fresh document: the new image replaces the old file completely.
    IniFile ini;
    StoreImage(ini, image);
    if (ini.SaveAs(path)) return true;
    if (error) *error = ini.ErrorString();
    return false;
}

ImageReadResult LoadImage(const IniFile &ini, EepromImage &image) {
    ImageReadResult r;
    if (ini.ReadString(ImageConfigSection, ImageFileTypeKey) != QLatin1String(ImageFileType)) {
        r.Result = ImageReadResult::WrongType;
        return r;
    }
    // Parsing fills a zeroed copy, so a refused file leaves the caller's image as it was.
    EepromImage read{};
    for (int i = 0; i < EepromBlockCount; ++i) {
        const QString section = BlockSection(EepromBlocks[i]);
        for (int a = 0; a < EepromBlockSize; a += EepromLineBytes) {
            const QString key = AddressKey(a);
            const QString line = ini.ReadString(section, key);
            if (line.isEmpty()) continue;
            if (!ParseImageLine(line, read[i].data() + a)) {
                r.Result = ImageReadResult::Malformed;
                r.Section = section;
                r.Key = key;
                return r;
            }
        }
    }
    // Every missing section is gathered, not only the first, so the message can name each one.
    for (int block : EepromBlocks) {
        if (!ini.HasSection(BlockSection(block))) r.Missing.append(BlockSection(block));
    }
    if (!r.Missing.isEmpty()) {
        r.Result = ImageReadResult::MissingSections;
        return r;
    }
    image = read;
    return r;
}

QString MissingSectionsText(const QStringList &sections) {
    QStringList named;
    for (const QString &s : sections)
        named.append(QLatin1Char('[') + s + QLatin1Char(']'));
    // One name gives the singular text; more give, for example, "[BLOCK_8], [BLOCK_9] and
    // [BLOCK_10] sections".
    if (named.size() == 1)
        return QStringLiteral("File Data Error: the file has no %1 section.").arg(named.first());
    const QString last = named.takeLast();
    return QStringLiteral("File Data Error: the file has no %1 and %2 sections.")
        .arg(named.join(QStringLiteral(", ")), last);
}

ImageReadResult ReadImageFile(const QString &path, EepromImage &image) {
    IniFile ini;
    if (!ini.Load(path)) {
        ImageReadResult r;
        r.Result = ImageReadResult::Unreadable;
        r.Error = ini.ErrorString();
        return r;
    }
    return LoadImage(ini, image);
}
