// The EEPROM image reader on arbitrary file content. No input may crash; a
// refused file names a line or the missing sections of copied blocks and
// changes nothing; every line of an accepted image, written out again, reads
// back to the same bytes.

#include "eeprom/EepromImage.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    IniFile ini;
    ini.SetText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    EepromImage image{};
    image[3][7] = 0x5A;
    const EepromImage before = image;
    const ImageReadResult r = LoadImage(ini, image);
    switch (r.Result) {
    case ImageReadResult::Ok:
        // Every line the writer makes of it reads back to the same bytes.
        for (const EepromBlock &block : image) {
            for (int a = 0; a < EepromBlockSize; a += EepromLineBytes) {
                uint8_t back[EepromLineBytes] = {};
                if (!ParseImageLine(ImageLine(block.data() + a), back) ||
                    !std::equal(back, back + EepromLineBytes, block.data() + a))
                    abort();
            }
        }
        return 0;
    case ImageReadResult::Malformed: {
        if (image != before) abort();
        bool known = false;
        for (int b : EepromBlocks)
            known = known || r.Section == BlockSection(b);
        if (!known || !r.Key.startsWith(QLatin1String("Address_"))) abort();
        return 0;
    }
    case ImageReadResult::MissingSections: {
        // Every block named is one of the list, and its section is absent.
        if (image != before || r.Missing.isEmpty()) abort();
        for (const QString &s : r.Missing) {
            bool known = false;
            for (int b : EepromBlocks)
                known = known || s == BlockSection(b);
            if (!known || ini.HasSection(s)) abort();
        }
        return 0;
    }
    case ImageReadResult::WrongType:
    case ImageReadResult::Unreadable:
        if (image != before) abort();
        return 0;
    }
    abort();
}
