#include "model/Settings.h"

#include "model/ProjectConfig.h"
#include "platform/IniFile.h"
#include "platform/ProgramDir.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFileInfo>

#include <limits>
#include <optional>

namespace {

const QString NotFound = QStringLiteral("Not Found");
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
constexpr int ConfigKeyCount = sizeof(ConfigKeys) / sizeof(ConfigKeys[0]);

QString ComSection(int port) {
    return QStringLiteral("COM%1").arg(port + 1);
}
QString DeviceSection(int mac) {
    return QStringLiteral("Device%1").arg(mac, 2, 10, QLatin1Char('0'));
}
QString ConnKey(int k) {
    return QStringLiteral("IOConnType%1").arg(k, 2, 10, QLatin1Char('0'));
}
QString MemKey(const char *prefix, int i) {
    return QLatin1String(prefix) + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
}

// ---- numbers ------------------------------------------------------------

// Decimal digits after an optional sign; nothing else.
std::optional<int64_t> ParseInteger(const QString &text, int64_t lo, int64_t hi) {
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
        if (magnitude <= Cap) magnitude = magnitude * 10 + (c - u'0');
    }
    const int64_t v = negative ? -magnitude : magnitude;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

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

bool ToWordField(const QString &text, int32_t &field) {
    const auto v = ParseInteger(text, 0, MaxWord);
    if (!v) return false;
    field = static_cast<int32_t>(*v);
    return true;
}

// Fixed point with up to four decimal places: "9600", "9600.5".
bool ToFixed4(const QString &text, Fixed4 &field) {
    const QString s = text.trimmed();
    const qsizetype dot = s.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? s : s.left(dot);
    QString frac = dot < 0 ? QString() : s.mid(dot + 1);
    if (frac.size() > 4) return false;
    for (QChar c : frac)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    const bool negative = whole.startsWith(QLatin1Char('-'));
    if (dot >= 0 && !frac.isEmpty() &&
        (whole.isEmpty() || whole == QLatin1String("-") || whole == QLatin1String("+")))
        whole += QLatin1Char('0');
    // One below the limit leaves room for the fraction.
    constexpr int64_t MaxWhole = std::numeric_limits<int64_t>::max() / 10000 - 1;
    const auto w = ParseInteger(whole, -MaxWhole, MaxWhole);
    if (!w) return false;
    const int64_t f = frac.isEmpty() ? 0 : frac.leftJustified(4, QLatin1Char('0')).toLongLong();
    field.Raw = *w * 10000 + (negative ? -f : f);
    return true;
}

QString FixedText(Fixed4 v) {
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
    explicit TracedIni(const IniFile &ini) : ini(ini) {}
    QString ReadString(const QString &section, const QString &key, const QString &def,
                       int bufferSize) const {
        lastSection = section;
        lastKey = key;
        return ini.ReadString(section, key, def, bufferSize);
    }
    QStringList Keys(const QString &section, int bufferSize) const {
        lastSection = section;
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
    if (ini.ReadString(ConfigSection, QStringLiteral("Controller"), NotFound, 100) !=
        ControllerName)
        return false;
    const QStringList keys = ini.Keys(ConfigSection, 1024);
    for (int p = 1; p < keys.size() && p < ConfigKeyCount; ++p) {
        if (keys[p] != QLatin1String(ConfigKeys[p])) continue;
        const QString v = ini.ReadString(ConfigSection, keys[p], NotFound, 30);
        if (v == NotFound) return false;
        bool ok = true;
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
    for (int n = 0; n < 2; ++n) {
        ComPortSetting &com = Project.ComPorts[n];
        const QString section = ComSection(n);
        auto read = [&](const char *key) {
            return ini.ReadString(section, QLatin1String(key), NotFound, 10);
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

bool LoadMemCmds(const TracedIni &ini, const QString &countSection, const char *countKey,
                 const QString &entrySection, const char *entryPrefix, int32_t &count,
                 MemCmdEntry *list) {
    // The lists hold MaxMemCmds entries; a larger count is refused rather
    // than read past their end.
    const auto n = ParseInteger(
        ini.ReadString(countSection, QLatin1String(countKey), QString(), 10), 0, MaxMemCmds);
    if (!n) return false;
    count = static_cast<int32_t>(*n);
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
    for (int l = 0; l < MaxDevices; ++l) {
        const QString section = DeviceSection(l);
        if (ini.Keys(section, 100).isEmpty()) continue;
        DeviceEntry &dev = Project.Devices[l];
        if (!ToField(ini.ReadString(section, QStringLiteral("MACID"), QString(), 10), dev.MacId) ||
            !ToField(ini.ReadString(section, QStringLiteral("AllocateChoiceByte"), QString(), 10),
                     dev.AllocateChoiceByte))
            return false;
        dev.Description = ini.ReadString(section, QStringLiteral("Description"), QString(), 100);
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            const auto fields = SplitList(ini.ReadString(section, ConnKey(k), QString(), 50));
            if (!fields) return false;
            // No fields: the connection keeps its reset values, as when the
            // key is missing. A partial list is damaged.
            if (fields->isEmpty()) continue;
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

bool LoadAll(const TracedIni &ini, ProjectConfig &Project) {
    return LoadConfig(ini, Project) && LoadComPorts(ini, Project) &&
           LoadMemCmds(ini, InputSection, "TotalNumOfInputData", InputSection, "InputMemCmd",
                       Project.InputMemCmdCount, Project.InputMemCmds) &&
           LoadMemCmds(ini, OutputSection, "TotalNumOfOutputData",
                       QStringLiteral("ConfigMBoutputMemCmd"), "OutputMemCmd",
                       Project.OutputMemCmdCount, Project.OutputMemCmds) &&
           LoadDevices(ini, Project);
}

// ---- saving -------------------------------------------------------------

void SaveMemCmds(IniFile &ini, const QString &section, const char *countKey,
                 const char *entryPrefix, int32_t count, const MemCmdEntry *list) {
    const int n = qBound(0, count, MaxMemCmds);
    ini.ReplaceSection(section, {{QLatin1String(countKey), QString::number(n)}});
    for (int i = 0; i < n; ++i) {
        const MemCmdEntry &e = list[i];
        ini.WriteString(section, MemKey(entryPrefix, i),
                        ListText(e.StartOffset, e.Length, e.MacId, e.ConnType, e.Direction));
    }
}

void SaveAll(IniFile &ini, const ProjectConfig &p) {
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

QString DefaultSettingsPath() {
    return QDir(ProgramDir()).filePath(QLatin1String(SettingsFileName));
}

FileDialogRequest SettingsFileDialog(const QString &title) {
    return {title, QLatin1String(SettingsFileFilter), ProgramDir(),
            QLatin1String(SettingsFileName)};
}

bool SaveSettings(const QString &path) {
    if (!WriteSettingsFile(Project, path)) {
        UserPrompt().MsgBox(QStringLiteral("Write INI File Error"), QStringLiteral("Comment"),
                            MsgIcon::Error);
        return false;
    }
    return true;
}

bool LoadSettingsFile(const QString &path) {
    if (!ReadSettingsFile(path, Project)) {
        UserPrompt().MsgBox(QStringLiteral("Read INI File Error"), QStringLiteral("Comment"),
                            MsgIcon::Error);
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

bool ReadSettingsFile(const QString &path, ProjectConfig &config, SettingsFileError *error) {
    SettingsFileError where;
    where.Path = path;
    IniFile ini;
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
    if (Section.isEmpty()) return QStringLiteral("%1: %2").arg(Path, Reason);
    QString what = QStringLiteral("[%1]").arg(Section);
    if (!Key.isEmpty()) what += QLatin1Char(' ') + Key;
    if (!Value.isNull()) what += QStringLiteral(" = \"%1\"").arg(Value);
    if (Line > 0) return QStringLiteral("%1 line %2: %3 %4").arg(Path).arg(Line).arg(what, Reason);
    return QStringLiteral("%1: %2 %3").arg(Path, what, Reason);
}
