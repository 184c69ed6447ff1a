/*
 * Reads and writes the gateway configuration as an INI settings file, and reports what a load
 * would fail on or pass over. ReadSettingsFile fills a ProjectConfig through LoadAll. Its loaders
 * run in file order and stop at the first value that is missing or does not convert. TracedIni
 * keeps the last section and key that was asked for, so the failure can be named with its line and
 * value. CheckSettingsFile walks the file's outline with SkipCheck and lists sections and keys
 * that the load ignores, repeats, cuts or misses, without touching any configuration.
 * WriteSettingsFile loads the existing file, lets SaveAll rewrite the program's sections and saves
 * the result.
 */
#include "model/Settings.h"

#include "model/ProjectConfig.h"
#include "platform/IniFile.h"
#include "platform/ProgramDir.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// Default for reads, so an absent key can be told from an empty one. It is not a number, so every
// numeric conversion of it fails, and LoadConfig refuses a text key whose value reads back as this
// text.
const QString NotFound = QStringLiteral("Not Found");
// LoadConfig refuses any file whose Controller value differs from this, and SaveAll always writes
// it.
const QString ControllerName = QStringLiteral("GX-4120");
const QString ConfigSection = QStringLiteral("Config");
const QString InputSection = QStringLiteral("ConfigMBInputMemCmd");
const QString OutputSection = QStringLiteral("ConfigMBOutputMemCmd");

// Keys of section Config by position; the loader matches them by place.
const char *const ConfigKeys[] = {"Controller",
                                  "IP Address",
                                  "DNM_MACID",
                                  "DNM_Baudrate",
                                  "NetID",
                                  "TotalCOMPort",
                                  "DNM Version",
                                  "Modbus Version",
                                  "TinyRT5 Version",
                                  "TunCom Lib Version",
                                  "TCPIP Lib Version",
                                  "CPU52EL Lib Version",
                                  "StationPerCOMPort"};
// 13 keys; ConfigKeys[p] is the name the loader expects at position p of section Config.
constexpr int ConfigKeyCount = sizeof(ConfigKeys) / sizeof(ConfigKeys[0]);
const char *const ComKeys[] = {"EnableMode", "BaudRate",  "Timeout",
                               "DataBit",    "ParityBit", "StopBit"};

// The buffers the load reads values with; a value keeps one character less.
constexpr int ConfigValueBuffer = 30;
constexpr int ComValueBuffer = 10;
constexpr int CountBuffer = 10;
constexpr int DeviceByteBuffer = 10;

// Port 0 gives "COM1" and port 1 gives "COM2".
QString ComSection(int port) {
    return QStringLiteral("COM%1").arg(port + 1);
}
// Slot 5 gives "Device05". The section is numbered by slot, not by the MAC ID stored inside it.
QString DeviceSection(int mac) {
    return QStringLiteral("Device%1").arg(mac, 2, 10, QLatin1Char('0'));
}
// Connection index 2 gives "IOConnType02".
QString ConnKey(int k) {
    return QStringLiteral("IOConnType%1").arg(k, 2, 10, QLatin1Char('0'));
}
// MemKey("InputMemCmd", 7) gives "InputMemCmd007", which is always three digits for indexes 0..99.
QString MemKey(const char *prefix, int i) {
    return QLatin1String(prefix) + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
}

// ---- numbers ------------------------------------------------------------

// Decimal digits after an optional sign; nothing else.
std::optional<int64_t> ParseInteger(const QString &text, int64_t lo, int64_t hi) {
    // Surrounding spaces are trimmed first: " 42 " gives 42, "+7" gives 7, "-0" gives 0, while "",
    // "+", "12a" and "1.0" give null.
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        negative = s[i++] == QLatin1Char('-');
    if (i == s.size()) return std::nullopt;
    int64_t magnitude = 0;
    // Past this every field is out of range; stop growing before overflow.
    constexpr int64_t Cap = 100000000000000000; // 10^17
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        // Once past 10^17 the magnitude stops growing, and every hi passed in here is far below
        // that, so a 30-digit string still fails the range check instead of wrapping.
        if (magnitude <= Cap) magnitude = magnitude * 10 + (c - u'0');
    }
    const int64_t v = negative ? -magnitude : magnitude;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// The range is T's full range: for uint8_t, "255" loads, while "256" and "-1" fail and leave the
// field unchanged.
template <typename T> bool ToField(const QString &text, T &field) {
    const auto v = ParseInteger(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!v) return false;
    field = static_cast<T>(*v);
    return true;
}

// Map offsets and lengths, connection sizes and packet rates reach the
// gateway as unsigned 16-bit words: a value beyond one could only be sent
// cut. Within a word it loads, even outside the data area, so the windows
// can show and warn about what the file holds.
constexpr int64_t MaxWord = 0xFFFF;

// The field is written only on success, so a failed conversion keeps the field's previous value.
bool ToWordField(const QString &text, int32_t &field) {
    const auto v = ParseInteger(text, 0, MaxWord);
    if (!v) return false;
    field = static_cast<int32_t>(*v);
    return true;
}

// Fixed point with up to four decimal places: "9600", "9600.5".
bool ToFixed4(const QString &text, Fixed4 &field) {
    // "9600.5" splits into "9600" and "5", giving Raw 96005000. "5." gives 50000. "." fails
    // because its whole part is empty with no fraction. "1e3" fails in ParseInteger.
    const QString s = text.trimmed();
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? s : s.left(dot);
    QString frac = dot < 0 ? QString() : s.mid(dot + 1);
    if (frac.size() > 4) return false;
    for (QChar c : frac)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    // The sign is taken from the text, because "-0.5" parses its whole part as 0 and would
    // otherwise lose it: here Raw = 0 - 5000 = -5000.
    const bool negative = whole.startsWith(QLatin1Char('-'));
    // A missing whole part before a fraction becomes 0, so ".25" reads as "0.25" (Raw 2500) and
    // "-.5" as "-0.5".
    if (dot >= 0 && !frac.isEmpty() &&
        (whole.isEmpty() || whole == QLatin1String("-") || whole == QLatin1String("+")))
        whole += QLatin1Char('0');
    // One below the limit leaves room for the fraction.
    constexpr int64_t MaxWhole = std::numeric_limits<int64_t>::max() / 10000 - 1;
    const auto w = ParseInteger(whole, -MaxWhole, MaxWhole);
    if (!w) return false;
    // The fraction is padded on the right to four digits: "5" becomes 5000 and "25" becomes 2500.
    // Its digits were already checked above.
    const int64_t f = frac.isEmpty() ? 0 : frac.leftJustified(4, QLatin1Char('0')).toLongLong();
    field.Raw = *w * 10000 + (negative ? -f : f);
    return true;
}

QString FixedText(Fixed4 v) {
    // The magnitude is negated in unsigned arithmetic, so the lowest int64 value has a magnitude
    // as well. Raw -15000 gives "-1.5", and 96005000 gives "9600.5" after trailing zeros are
    // dropped.
    const uint64_t mag = v.Raw < 0 ? 0 - static_cast<uint64_t>(v.Raw) : v.Raw;
    QString s = (v.Raw < 0 ? QStringLiteral("-") : QString()) + QString::number(mag / 10000);
    if (const uint64_t frac = mag % 10000) {
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return s;
}

// A list value: every field is followed by a comma. Null when text is left
// after the last comma.
std::optional<QStringList> SplitList(const QString &value) {
    // "1,2,3," gives ["1","2","3"], ",," gives two empty fields and "" gives an empty list, while
    // "1,2,3" gives null because "3" has no comma after it.
    QStringList fields;
    qsizetype pos = 0;
    while (pos < value.size()) {
        const qsizetype comma = value.indexOf(QLatin1Char(','), pos);
        if (comma < 0) return std::nullopt;
        fields.append(value.mid(pos, comma - pos));
        pos = comma + 1;
    }
    return fields;
}

// ListText(1, 2, 3) gives "1,2,3,", the trailing-comma form that SplitList reads back.
template <typename... T> QString ListText(T... values) {
    QString s;
    ((s += QString::number(values) + QLatin1Char(',')), ...);
    return s;
}

// ---- loading ------------------------------------------------------------

// The loader's view of the file. It remembers the last section and key it
// was asked for: every check follows the read of the value it checks, so
// that is where a failed load stopped.
class TracedIni {
public:
    // Holds a reference, so it must not outlive the IniFile it wraps.
    explicit TracedIni(const IniFile &ini) : ini(ini) {}
    QString ReadString(const QString &section, const QString &key, const QString &def,
                       int bufferSize) const {
        // The read is recorded before it is made, so whichever check fails right after it finds
        // this section and key.
        lastSection = section;
        lastKey = key;
        return ini.ReadString(section, key, def, bufferSize);
    }
    QStringList Keys(const QString &section, int bufferSize) const {
        lastSection = section;
        // The key is cleared, so a failure right after a key listing names only the section.
        lastKey.clear();
        return ini.Keys(section, bufferSize);
    }

    const IniFile &ini;
    mutable QString lastSection;
    mutable QString lastKey;
};

// The loaders take the configuration to fill under the name of the global
// they fill for the windows, so their reading code stays the same for both.

bool LoadConfig(const TracedIni &ini, ProjectConfig &Project) {
    // Controller is read by name, wherever it stands in the section.
    if (ini.ReadString(ConfigSection, QStringLiteral("Controller"), NotFound, 100) !=
        ControllerName)
        return false;
    // The keys are in file order, and key p is loaded only when its name equals ConfigKeys[p]
    // exactly; any other key leaves its field as it was. If "IP Address" is missing, every later
    // key shifts down one place, none of them match, and the load still succeeds.
    const QStringList keys = ini.Keys(ConfigSection, 1024);
    for (int p = 1; p < keys.size() && p < ConfigKeyCount; ++p) {
        if (keys[p] != QLatin1String(ConfigKeys[p])) continue;
        // The 30-character buffer keeps at most 29 characters of a value.
        const QString v = ini.ReadString(ConfigSection, keys[p], NotFound, ConfigValueBuffer);
        if (v == NotFound) return false;
        bool ok = true;
        // Each case number is a position in ConfigKeys. Position 0 (Controller) was checked above,
        // so the loop starts at 1.
        switch (p) {
        case 1:
            Project.GatewayAddress = v;
            break;
        case 2:
            ok = ToField(v, Project.MasterMacId);
            break;
        case 3:
            ok = ToField(v, Project.MasterBaudCode);
            break;
        case 4:
            ok = ToField(v, Project.NetId);
            break;
        case 5:
            ok = ToField(v, Project.TotalComPort);
            break;
        case 6:
            ok = ToField(v, Project.DnmVersion);
            break;
        case 7:
            Project.ModbusVersion = v;
            break;
        case 8:
            Project.OsVersion = v;
            break;
        case 9:
            Project.TunComLibVersion = v;
            break;
        case 10:
            Project.TcpipLibVersion = v;
            break;
        case 11:
            Project.Cpu52elLibVersion = v;
            break;
        case 12:
            ok = ToField(v, Project.StationPerComPort);
            break;
        }
        if (!ok) return false;
    }
    return true;
}

bool LoadComPorts(const TracedIni &ini, ProjectConfig &Project) {
    // The two ports, in sections COM1 and COM2; a failure in COM1 stops before COM2 is read.
    for (int n = 0; n < 2; ++n) {
        ComPortSetting &com = Project.ComPorts[n];
        const QString section = ComSection(n);
        auto read = [&](const char *key) {
            return ini.ReadString(section, QLatin1String(key), NotFound, ComValueBuffer);
        };
        // Evaluated in file-format order; a "Not Found" value fails to convert.
        if (!ToField(read("EnableMode"), com.EnableMode) ||
            !ToFixed4(read("BaudRate"), com.BaudRate) || !ToField(read("Timeout"), com.Timeout) ||
            !ToField(read("DataBit"), com.DataBit) || !ToField(read("ParityBit"), com.ParityBit) ||
            !ToField(read("StopBit"), com.StopBit))
            return false;
    }
    return true;
}

// The count is read with an empty default, so a missing count key fails the load. The count is
// stored before the entries are read, so a later failure leaves it and some entries already
// overwritten.
bool LoadMemCmds(const TracedIni &ini, const QString &countSection, const char *countKey,
                 const QString &entrySection, const char *entryPrefix, int32_t &count,
                 MemCmdEntry *list) {
    // The lists hold MaxMemCmds entries; a larger count is refused rather
    // than read past their end.
    const auto n =
        ParseInteger(ini.ReadString(countSection, QLatin1String(countKey), QString(), CountBuffer),
                     0, MaxMemCmds);
    if (!n) return false;
    count = static_cast<int32_t>(*n);
    // Entry i is read from key prefix plus i in three digits. Fields after the fifth are ignored.
    for (int i = 0; i < count; ++i) {
        const auto fields =
            SplitList(ini.ReadString(entrySection, MemKey(entryPrefix, i), NotFound, 50));
        // Every entry needs its five numbers; an empty one is unreadable.
        if (!fields || fields->size() < 5) return false;
        MemCmdEntry &e = list[i];
        if (!ToWordField(fields->at(0), e.StartOffset) || !ToWordField(fields->at(1), e.Length) ||
            !ToField(fields->at(2), e.MacId) || !ToField(fields->at(3), e.ConnType) ||
            !ToField(fields->at(4), e.Direction))
            return false;
    }
    return true;
}

bool LoadDevices(const TracedIni &ini, ProjectConfig &Project) {
    // Slot l is read from section DeviceNN with NN = l. A section without keys leaves the slot
    // exactly as it was in the configuration.
    for (int l = 0; l < MaxDevices; ++l) {
        const QString section = DeviceSection(l);
        if (ini.Keys(section, 100).isEmpty()) continue;
        DeviceEntry &dev = Project.Devices[l];
        // Both bytes are read with an empty default, so a missing MACID or AllocateChoiceByte
        // fails the load.
        if (!ToField(ini.ReadString(section, QStringLiteral("MACID"), QString(), DeviceByteBuffer),
                     dev.MacId) ||
            !ToField(ini.ReadString(section, QStringLiteral("AllocateChoiceByte"), QString(),
                                    DeviceByteBuffer),
                     dev.AllocateChoiceByte))
            return false;
        // An absent Description becomes empty.
        dev.Description = ini.ReadString(section, QStringLiteral("Description"), QString(), 100);
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            const auto fields = SplitList(ini.ReadString(section, ConnKey(k), QString(), 50));
            if (!fields) return false;
            // No fields: the connection keeps its reset values, as when the
            // key is missing. A partial list is damaged.
            if (fields->isEmpty()) continue;
            // The order matches SaveAll: packet rate, three entry counts, then input offset and
            // size, then output offset and size. Offsets take the whole int32 range, while sizes
            // and the rate must fit a 16-bit word. Fields after the eighth are ignored.
            if (fields->size() < 8) return false;
            IoConnection &c = dev.Connections[k];
            if (!ToWordField(fields->at(0), c.PacketRate) ||
                !ToField(fields->at(1), c.EntryCount) ||
                !ToField(fields->at(2), c.InputEntryCount) ||
                !ToField(fields->at(3), c.OutputEntryCount) ||
                !ToField(fields->at(4), c.InputOffset) ||
                !ToWordField(fields->at(5), c.InputSize) ||
                !ToField(fields->at(6), c.OutputOffset) ||
                !ToWordField(fields->at(7), c.OutputSize))
                return false;
        }
    }
    return true;
}

// Sections load in this order, and && stops at the first failure, with everything before it
// already written into Project.
bool LoadAll(const TracedIni &ini, ProjectConfig &Project) {
    return LoadConfig(ini, Project) && LoadComPorts(ini, Project) &&
           LoadMemCmds(ini, InputSection, "TotalNumOfInputData", InputSection, "InputMemCmd",
                       Project.InputMemCmdCount, Project.InputMemCmds) &&
           LoadMemCmds(ini, OutputSection, "TotalNumOfOutputData",
                       QStringLiteral("ConfigMBoutputMemCmd"), "OutputMemCmd",
                       Project.OutputMemCmdCount, Project.OutputMemCmds) &&
           LoadDevices(ini, Project);
}

// ---- what a load passes over ---------------------------------------------

bool SameName(const QString &a, const QString &b) {
    // Section and key names here are compared without letter case.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

template <size_t N> bool OneOf(const QString &key, const char *const (&names)[N]) {
    for (const char *n : names)
        if (SameName(key, QLatin1String(n))) return true;
    return false;
}

// "IOConnType02" -> 2; -1 for any other name.
int ConnIndexOf(const QString &key) {
    // Only indexes 0..3 count: "ioconntype01" gives 1, while "IOConnType4" gives -1.
    for (int k = 0; k < ConnectionsPerDevice; ++k)
        if (SameName(key, ConnKey(k))) return k;
    return -1;
}

// "InputMemCmd007" -> 7; -1 for any other name.
int EntryIndexOf(const QString &key, const char *prefix) {
    const QLatin1String p(prefix);
    // Exactly three characters must follow the prefix. The first must be a digit, so "+12" gives
    // -1 even though ParseInteger accepts it. "InputMemCmd007" gives 7, and "InputMemCmd7" gives
    // -1.
    if (key.size() != p.size() + 3 || !key.startsWith(p, Qt::CaseInsensitive)) return -1;
    const auto i = ParseInteger(key.mid(p.size()), 0, 999);
    return i && key.at(p.size()).isDigit() ? int(*i) : -1;
}

// Keys that only a device section gives a meaning to.
bool DeviceKey(const QString &key) {
    // Any number after IOConnType matches here, not only 00..03, so "IOConnType7" also marks a
    // section as device-like.
    static const QRegularExpression conn(QStringLiteral("^IOConnType\\d+$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return SameName(key, QStringLiteral("MACID")) ||
           SameName(key, QStringLiteral("AllocateChoiceByte")) || conn.match(key).hasMatch();
}

// Keys some section the load reads gives a meaning to.
bool ReadKey(const QString &key) {
    // Used for keys that stand before any section header: only names the load uses are reported,
    // and others are passed over.
    static const QRegularExpression entry(QStringLiteral("^(Input|Output)MemCmd\\d+$"),
                                          QRegularExpression::CaseInsensitiveOption);
    return DeviceKey(key) || OneOf(key, ConfigKeys) || OneOf(key, ComKeys) ||
           SameName(key, QStringLiteral("TotalNumOfInputData")) ||
           SameName(key, QStringLiteral("TotalNumOfOutputData")) || entry.match(key).hasMatch();
}

// Collects, without reading any values into a configuration, each section and key the load passes
// over, repeats, cuts or misses. Each finding carries a path, a line and a reason.
class SkipCheck {
public:
    using SectionView = IniFile::SectionView;
    using KeyLineView = IniFile::KeyLineView;

    explicit SkipCheck(const QString &path) : path(path) {}

    QList<SettingsFileError> Run(const IniFile &ini) {
        // Keys are case-folded section names, so "config" and "CONFIG" count as one section.
        QHash<QString, int> firstCopy; // folded name -> header line
        for (const SectionView &s : ini.Outline()) {
            if (!s.Header) {
                for (const KeyLineView &k : s.Keys)
                    if (ReadKey(k.Key))
                        Add({}, k.Key, k.Line,
                            QStringLiteral("stands before the first section, so it is not read"));
                continue;
            }
            // A section that is neither a device slot nor one of the five fixed names goes to
            // Foreign. Its keys are not checked one by one.
            const int device = DeviceSlotOf(s.Name);
            const bool known = device >= 0 || SameName(s.Name, ConfigSection) ||
                               SameName(s.Name, ComSection(0)) || SameName(s.Name, ComSection(1)) ||
                               SameName(s.Name, InputSection) || SameName(s.Name, OutputSection);
            if (!known) {
                Foreign(s);
                continue;
            }
            const QString folded = s.Name.toCaseFolded();
            // A repeat of a known section is reported once at its header, and its keys are not
            // checked.
            if (const auto it = firstCopy.constFind(folded); it != firstCopy.cend()) {
                Add(s.Name, {}, s.Line,
                    QStringLiteral("appears again; the load reads only the section on line %1")
                        .arg(*it));
                continue;
            }
            firstCopy.insert(folded, s.Line);
            // The last branch can only be COM1 or COM2, because the name was found known above.
            if (device >= 0)
                Device(s, device);
            else if (SameName(s.Name, ConfigSection))
                Config(s);
            else if (SameName(s.Name, InputSection))
                Map(s, "TotalNumOfInputData", "InputMemCmd");
            else if (SameName(s.Name, OutputSection))
                Map(s, "TotalNumOfOutputData", "OutputMemCmd");
            else
                Com(s);
        }
        // A section's missing keys are named at its header.
        std::stable_sort(
            out.begin(), out.end(),
            [](const SettingsFileError &a, const SettingsFileError &b) { return a.Line < b.Line; });
        return out;
    }

private:
    void Add(const QString &section, const QString &key, int line, const QString &reason,
             const QString &value = QString()) {
        SettingsFileError e;
        e.Path = path;
        e.Line = line;
        e.Section = section;
        e.Key = key;
        e.Value = value;
        e.Reason = reason;
        out.append(e);
    }

    // A later line with the name of an earlier one in the same section: the
    // load finds only the first.
    bool Repeated(const SectionView &s, const KeyLineView &k, QHash<QString, int> &seen) {
        // Names are case-folded, and the first line seen is kept. A repeated key gets no further
        // checks, so it is reported only once.
        const QString folded = k.Key.toCaseFolded();
        if (const auto it = seen.constFind(folded); it != seen.cend()) {
            Add(s.Name, k.Key, k.Line,
                QStringLiteral("appears again; the load reads only line %1").arg(*it));
            return true;
        }
        seen.insert(folded, k.Line);
        return false;
    }

    void Unknown(const SectionView &s, const KeyLineView &k) {
        Add(s.Name, k.Key, k.Line,
            QStringLiteral("is not a key of this section, so it is not read"));
    }

    // Placed at the section's header line, which the sort in Run keeps next to the section's other
    // findings.
    void Missing(const SectionView &s, const QString &key) {
        Add(s.Name, key, s.Line, QStringLiteral("is missing"));
    }

    // A number whose value the load cuts to another number.
    void Cut(const SectionView &s, const KeyLineView &k, int buffer) {
        // A buffer of n keeps n - 1 characters. With ComValueBuffer 10, a 10-character value is
        // reported.
        if (k.Value.size() > buffer - 1)
            Add(s.Name, k.Key, k.Line,
                QStringLiteral("is longer than the %1 characters the load reads").arg(buffer - 1),
                k.Value);
    }

    // Device00..Device63 in any letter case -> the slot; -1 otherwise.
    static int DeviceSlotOf(const QString &name) {
        // Exactly two digits, in slots 0..63: "device07" gives 7, while "Device7" and "Device64"
        // give -1.
        static const QRegularExpression re(QStringLiteral("^Device(\\d\\d)$"),
                                           QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = re.match(name);
        if (!m.hasMatch()) return -1;
        const int slot = m.captured(1).toInt();
        return slot < MaxDevices ? slot : -1;
    }

    // A section the program does not read: its own business, unless it
    // holds a device the user takes for one the load reads.
    void Foreign(const SectionView &s) {
        // "Device 7", "Device7" and "Device064" match here. A section with any MACID,
        // AllocateChoiceByte or IOConnType key is also reported, once at its header. Other unread
        // sections stay silent.
        static const QRegularExpression deviceLike(QStringLiteral("^Device\\s*\\d+$"),
                                                   QRegularExpression::CaseInsensitiveOption);
        bool device = deviceLike.match(s.Name).hasMatch();
        for (const KeyLineView &k : s.Keys)
            device = device || DeviceKey(k.Key);
        if (device)
            Add(s.Name, {}, s.Line,
                QStringLiteral("is not read: devices are read from sections Device00 to "
                               "Device63 only"));
    }

    // Read by position and exact name.
    void Config(const SectionView &s) {
        // As in LoadConfig: position 0 is compared without case, and every later position needs
        // its exact name.
        QHash<QString, int> seen;
        for (int p = 0; p < s.Keys.size(); ++p) {
            const KeyLineView &k = s.Keys[p];
            if (Repeated(s, k, seen)) continue;
            if (p == 0 ? SameName(k.Key, QLatin1String(ConfigKeys[0]))
                       : p < ConfigKeyCount && k.Key == QLatin1String(ConfigKeys[p])) {
                // Numbers; the texts may be cut without harm to a write.
                if ((p >= 2 && p <= 6) || p == 12) Cut(s, k, ConfigValueBuffer);
                continue;
            }
            // exact is where the key's exact name belongs, and folded is where it matches without
            // case. "NetID" at position 5 (exact 4) is reported as belonging at key 5, after
            // "DNM_Baudrate". "netid" is told to be written "NetID".
            int exact = -1, folded = -1;
            for (int q = 0; q < ConfigKeyCount; ++q) {
                if (k.Key == QLatin1String(ConfigKeys[q])) exact = q;
                if (SameName(k.Key, QLatin1String(ConfigKeys[q]))) folded = q;
            }
            if (exact == 0)
                Add(s.Name, k.Key, k.Line,
                    QStringLiteral("is out of place: it must be the section's first key"));
            else if (exact > 0)
                Add(s.Name, k.Key, k.Line,
                    QStringLiteral("is out of place: the load reads it only as key %1 of the "
                                   "section, after \"%2\"")
                        .arg(exact + 1)
                        .arg(QLatin1String(ConfigKeys[exact - 1])));
            else if (folded >= 0)
                Add(s.Name, k.Key, k.Line,
                    QStringLiteral("is not read: the name must be written \"%1\"")
                        .arg(QLatin1String(ConfigKeys[folded])));
            else
                Unknown(s, k);
        }
        // The controller's absence is the load's own error.
        for (int q = 1; q < ConfigKeyCount; ++q) {
            // Compared without case, so a key that is only misspelled in case counts as present
            // here; it was already reported above.
            const QLatin1String key(ConfigKeys[q]);
            if (std::none_of(s.Keys.begin(), s.Keys.end(),
                             [&](const KeyLineView &k) { return SameName(k.Key, key); }))
                Missing(s, key);
        }
    }

    // Read by name; a missing key is the load's own error.
    void Com(const SectionView &s) {
        // The load reads these keys by name, so only repeats, unknown names and long values are
        // reported.
        QHash<QString, int> seen;
        for (const KeyLineView &k : s.Keys) {
            if (Repeated(s, k, seen)) continue;
            if (OneOf(k.Key, ComKeys))
                Cut(s, k, ComValueBuffer);
            else
                Unknown(s, k);
        }
    }

    void Map(const SectionView &s, const char *countKey, const char *prefix) {
        // The count as the load takes it; entries past it are never read.
        int count = -1;
        for (const KeyLineView &k : s.Keys)
            if (SameName(k.Key, QLatin1String(countKey))) {
                // The value is cut to the load's 9 characters before parsing, so the count matches
                // what the load would use. An unreadable count stays -1.
                const auto n = ParseInteger(k.Value.left(CountBuffer - 1), 0, MaxMemCmds);
                count = n ? int(*n) : -1;
                break;
            }
        QHash<QString, int> seen;
        for (const KeyLineView &k : s.Keys) {
            if (Repeated(s, k, seen)) continue;
            if (SameName(k.Key, QLatin1String(countKey))) {
                Cut(s, k, CountBuffer);
                continue;
            }
            const int i = EntryIndexOf(k.Key, prefix);
            if (i < 0)
                Unknown(s, k);
            else if (count >= 0 && i >= count)
                Add(s.Name, k.Key, k.Line,
                    QStringLiteral("is not read: %1 is %2")
                        .arg(QLatin1String(countKey))
                        .arg(count));
        }
    }

    // A missing MACID or AllocateChoiceByte is not reported here; the load fails on it with its
    // own error.
    void Device(const SectionView &s, int slot) {
        // A section without keys holds no device; the load passes it by.
        if (s.Keys.isEmpty()) return;
        QHash<QString, int> seen;
        bool conn[ConnectionsPerDevice] = {};
        for (const KeyLineView &k : s.Keys) {
            if (Repeated(s, k, seen)) continue;
            if (const int c = ConnIndexOf(k.Key); c >= 0) {
                conn[c] = true;
                // An empty value leaves the connection at its reset values in the load, just like
                // a missing key.
                if (k.Value.isEmpty()) Add(s.Name, k.Key, k.Line, QStringLiteral("has no value"));
            } else if (SameName(k.Key, QStringLiteral("MACID"))) {
                Cut(s, k, DeviceByteBuffer);
                // A MACID in 0..255 that differs from the slot number is reported with its value.
                // An unreadable one is left to the load.
                const auto mac = ParseInteger(k.Value, 0, 255);
                if (mac && *mac != slot)
                    Add(s.Name, k.Key, k.Line,
                        QStringLiteral("is not the section's own MAC ID %1").arg(slot), k.Value);
            } else if (SameName(k.Key, QStringLiteral("AllocateChoiceByte"))) {
                Cut(s, k, DeviceByteBuffer);
            } else if (!SameName(k.Key, QStringLiteral("Description"))) {
                Unknown(s, k);
            }
        }
        // Each missing IOConnType00..03 key is reported at the header.
        for (int c = 0; c < ConnectionsPerDevice; ++c)
            if (!conn[c]) Missing(s, ConnKey(c));
    }

    QString path;
    QList<SettingsFileError> out;
};

// ---- saving -------------------------------------------------------------

void SaveMemCmds(IniFile &ini, const QString &section, const char *countKey,
                 const char *entryPrefix, int32_t count, const MemCmdEntry *list) {
    // The count is clamped to 0..100, and exactly that many entry keys follow it, so count and
    // entries agree when read back.
    const int n = qBound(0, count, MaxMemCmds);
    ini.ReplaceSection(section, {{QLatin1String(countKey), QString::number(n)}});
    for (int i = 0; i < n; ++i) {
        const MemCmdEntry &e = list[i];
        ini.WriteString(section, MemKey(entryPrefix, i),
                        ListText(e.StartOffset, e.Length, e.MacId, e.ConnType, e.Direction));
    }
}

void SaveAll(IniFile &ini, const ProjectConfig &p) {
    // One value per ConfigKeys position, in the same order. The gateway address is written
    // trimmed.
    const QString values[ConfigKeyCount] = {ControllerName,
                                            p.GatewayAddress.trimmed(),
                                            QString::number(p.MasterMacId),
                                            QString::number(p.MasterBaudCode),
                                            QString::number(p.NetId),
                                            QString::number(p.TotalComPort),
                                            QString::number(p.DnmVersion),
                                            p.ModbusVersion,
                                            p.OsVersion,
                                            p.TunComLibVersion,
                                            p.TcpipLibVersion,
                                            p.Cpu52elLibVersion,
                                            QString::number(p.StationPerComPort)};
    IniFile::Entries config;
    for (int i = 0; i < ConfigKeyCount; ++i)
        config.append({QLatin1String(ConfigKeys[i]), values[i]});
    ini.ReplaceSection(ConfigSection, config);

    for (int n = 0; n < 2; ++n) {
        const ComPortSetting &com = p.ComPorts[n];
        ini.ReplaceSection(ComSection(n),
                           {{QStringLiteral("EnableMode"), QString::number(com.EnableMode)},
                            {QStringLiteral("BaudRate"), FixedText(com.BaudRate)},
                            {QStringLiteral("Timeout"), QString::number(com.Timeout)},
                            {QStringLiteral("DataBit"), QString::number(com.DataBit)},
                            {QStringLiteral("ParityBit"), QString::number(com.ParityBit)},
                            {QStringLiteral("StopBit"), QString::number(com.StopBit)}});
    }

    SaveMemCmds(ini, InputSection, "TotalNumOfInputData", "InputMemCmd", p.InputMemCmdCount,
                p.InputMemCmds);
    SaveMemCmds(ini, OutputSection, "TotalNumOfOutputData", "OutputMemCmd", p.OutputMemCmdCount,
                p.OutputMemCmds);

    // Section DeviceNN follows the slot l. A slot with MacId 255 (EmptyMacId) has its section
    // deleted instead of written.
    for (int l = 0; l < MaxDevices; ++l) {
        const DeviceEntry &dev = p.Devices[l];
        const QString section = DeviceSection(l);
        if (dev.MacId == EmptyMacId) {
            ini.DeleteSection(section);
            continue;
        }
        ini.ReplaceSection(section, {{QStringLiteral("MACID"), QString::number(dev.MacId)},
                                     {QStringLiteral("AllocateChoiceByte"),
                                      QString::number(dev.AllocateChoiceByte)},
                                     {QStringLiteral("Description"), dev.Description}});
        // Same field order as LoadDevices reads, each field followed by a comma.
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            const IoConnection &c = dev.Connections[k];
            ini.WriteString(section, ConnKey(k),
                            ListText(c.PacketRate, c.EntryCount, c.InputEntryCount,
                                     c.OutputEntryCount, c.InputOffset, c.InputSize, c.OutputOffset,
                                     c.OutputSize));
        }
    }
}

} // namespace

// The settings file name inside the program's directory.
QString DefaultSettingsPath() {
    return QDir(ProgramDir()).filePath(QLatin1String(SettingsFileName));
}

// A dialog request that starts in the program directory, with the settings file name and filter.
FileDialogRequest SettingsFileDialog(const QString &title) {
    return {title, QLatin1String(SettingsFileFilter), ProgramDir(),
            QLatin1String(SettingsFileName)};
}

// Saves the global Project and, on failure, shows an error box and returns false.
bool SaveSettings(const QString &path) {
    if (!WriteSettingsFile(Project, path)) {
        UserPrompt().MsgBox(QStringLiteral("Write INI File Error"), QStringLiteral("Comment"),
                            MsgIcon::Error);
        return false;
    }
    return true;
}

// Loads into the global Project and, on failure, shows the error text in a box. Project may then
// hold part of the file.
bool LoadSettingsFile(const QString &path) {
    SettingsFileError error;
    if (!ReadSettingsFile(path, Project, &error)) {
        UserPrompt().MsgBox(QStringLiteral("Read INI File Error\n\n") +
                                QDir::toNativeSeparators(error.Text()),
                            QStringLiteral("Comment"), MsgIcon::Error);
        return false;
    }
    return true;
}

bool WriteSettingsFile(const ProjectConfig &config, const QString &path, QString *error) {
    IniFile ini;
    // An unreadable file is not replaced: whatever it holds besides the
    // settings would be lost.
    if (!ini.Load(path)) {
        if (error) *error = ini.ErrorString();
        return false;
    }
    SaveAll(ini, config);
    if (ini.Save()) return true;
    if (error) *error = ini.ErrorString();
    return false;
}

// *error is written only on failure. If the loaders fail, config keeps whatever they filled before
// stopping.
bool ReadSettingsFile(const QString &path, ProjectConfig &config, SettingsFileError *error) {
    SettingsFileError where;
    where.Path = path;
    IniFile ini;
    // A file that does not exist is reported as such, ahead of any load error.
    if (!QFileInfo::exists(path)) {
        where.Reason = QStringLiteral("no such file");
    } else if (!ini.Load(path)) {
        where.Reason = ini.ErrorString();
    } else {
        const TracedIni traced(ini);
        if (LoadAll(traced, config)) return true;
        where.Section = traced.lastSection;
        where.Key = traced.lastKey;
        where.Line = ini.LineOf(where.Section, where.Key);
        // The recorded key decides the reason: if the section still has the key (in any case), its
        // value is attached and the key "cannot be read". Otherwise, including after a key listing
        // that cleared the key, it "is missing".
        const bool present = !where.Key.isEmpty() &&
                             ini.Keys(where.Section).contains(where.Key, Qt::CaseInsensitive);
        if (present) {
            where.Value = ini.ReadString(where.Section, where.Key);
            where.Reason = QStringLiteral("cannot be read");
        } else {
            where.Reason = QStringLiteral("is missing");
        }
    }
    if (error) *error = where;
    return false;
}

QString SettingsFileError::Text() const {
    if (Section.isEmpty() && Key.isEmpty()) return QStringLiteral("%1: %2").arg(Path, Reason);
    // One pass of arg(): a "%2" in a file name stays as it is.
    QString what = Section.isEmpty() ? Key : QStringLiteral("[%1]").arg(Section);
    if (!Section.isEmpty() && !Key.isEmpty()) what += QLatin1Char(' ') + Key;
    if (!Value.isNull()) what += QStringLiteral(" = \"%1\"").arg(Value);
    if (Line > 0)
        return QStringLiteral("%1 line %2: %3 %4").arg(Path, QString::number(Line), what, Reason);
    return QStringLiteral("%1: %2 %3").arg(Path, what, Reason);
}

QList<SettingsFileError> CheckSettingsFile(const QString &path) {
    IniFile ini;
    // A missing or unloadable file gives no findings here; ReadSettingsFile already reports that
    // case.
    if (!QFileInfo::exists(path) || !ini.Load(path)) return {};
    return SkipCheck(path).Run(ini);
}

// Runs the load and the skip check together, so errors lists the load failure first, then what a
// load passes over. It returns true only when both find nothing.
bool ReadWholeSettingsFile(const QString &path, ProjectConfig &config,
                           QList<SettingsFileError> *errors) {
    QList<SettingsFileError> found;
    SettingsFileError loadError;
    // The check runs even when the load failed, so a single call reports every problem it can
    // find.
    if (!ReadSettingsFile(path, config, &loadError)) found << loadError;
    found << CheckSettingsFile(path);
    if (errors) *errors = found;
    return found.isEmpty();
}
