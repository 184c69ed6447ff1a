// The EEPROM image reader on arbitrary file content. No input may crash; a
// refused file names a line of a copied block; an accepted image written out
// again reads back to the same bytes.

#include "eeprom/EepromImage.h"
#include "platform/IniFile.h"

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
    case ImageReadResult::Ok: {
        IniFile out;
        StoreImage(out, image);
        IniFile back;
        back.SetText(out.ToBytes());
        EepromImage again{};
        if (LoadImage(back, again).Result != ImageReadResult::Ok || again != image) abort();
        return 0;
    }
    case ImageReadResult::Malformed: {
        if (image != before) abort();
        bool known = false;
        for (int b : EepromBlocks)
            known = known || r.Section == BlockSection(b);
        if (!known || !r.Key.startsWith(QLatin1String("Address_"))) abort();
        return 0;
    }
    case ImageReadResult::WrongType:
    case ImageReadResult::Unreadable:
        if (image != before) abort();
        return 0;
    }
    abort();
}
