/*
 * Compares two project configurations field by field and returns one flat list of FieldComparison,
 * group by group: system, COM ports, bus, devices, input map, output map, then information.
 * Compare makes one Builder over the result's Fields and passes it to each Compare helper in that
 * fixed order, so the order of calls is the order of the list. The Builder appends a field only
 * when its two values differ or when the scope asked for every field. Memory map entries are
 * paired by the connection they map rather than by position. Comparison's members then only filter
 * the stored list.
 */
#include "commission/Compare.h"

#include "model/GatewayTexts.h"
#include "model/MemoryMap.h"

#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <span>

namespace {

const QString NoDevice = QStringLiteral("(no device)");
const QString NotMapped = QStringLiteral("(not mapped)");

// Raw carries four decimal places, so a multiple of 10000 prints as a whole number and anything
// else prints with all four decimals: Raw 12345 gives "1.2345".
QString FixedText(Fixed4 v) {
    if (v.Raw % 10000 == 0) return QString::number(v.Whole());
    return QString::number(static_cast<double>(v.Raw) / 10000.0, 'f', 4);
}

// A code outside the list falls back to its number, so a bad code in a file still shows: code 5
// against a three-item list gives "5".
QString ListItem(const QStringList &items, int code) {
    return code >= 0 && code < items.size() ? items[code] : QString::number(code);
}

// Codes 0 to 2 name the three bus rates; any other code prints as its number.
QString BaudCodeText(int code) {
    static const QStringList items = {QStringLiteral("125 KBps"), QStringLiteral("250 KBps"),
                                      QStringLiteral("500 KBps")};
    return ListItem(items, code);
}

// connIndex is zero-based; a connection without a name at index 2 becomes "connection 3".
QString ConnName(int connIndex) {
    const QString name = ConnectionName(connIndex);
    return name.isEmpty() ? QStringLiteral("connection %1").arg(connIndex + 1) : name;
}

// Appends into a list it holds by reference, so the caller's list must outlive the Builder.
class Builder {
public:
    Builder(QList<FieldComparison> &out, bool all) : All(all), out(out) {}

    // Whether equal fields are kept; without them nothing is formatted for
    // a pair that agrees, which keeps a plan over identical files cheap.
    const bool All;

    // Appends unconditionally; the All test is left to each caller. Equal compares the JSON
    // values, not the texts, so two differently worded texts with equal values still count as
    // equal.
    void Add(Group g, const QString &item, const QString &field, QJsonValue a, QJsonValue b,
             QString aText, QString bText) {
        FieldComparison &f = out.emplace_back();
        f.Grp = g;
        f.Item = item;
        f.Field = field;
        f.Equal = a == b;
        f.A = std::move(a);
        f.B = std::move(b);
        f.AText = std::move(aText);
        f.BText = std::move(bText);
    }
    void Number(Group g, const QString &item, const QString &field, qint64 a, qint64 b) {
        if (All || a != b)
            Add(g, item, field, double(a), double(b), QString::number(a), QString::number(b));
    }
    // A code shown by its name where it has one.
    void Code(Group g, const QString &item, const QString &field, int a, int b,
              QString (*name)(int)) {
        if (All || a != b) Add(g, item, field, a, b, name(a), name(b));
    }
    void Text(Group g, const QString &field, const QString &a, const QString &b) {
        if (All || a != b) Add(g, QString(), field, a, b, a, b);
    }

private:
    QList<FieldComparison> &out;
};

QString EnableModeText(int code) {
    return ListItem(EnableModeItems(), code);
}
QString ParityText(int code) {
    return ListItem(ParityItems(), code);
}

void CompareSystem(Builder &b, const ProjectConfig &x, const ProjectConfig &y) {
    b.Number(Group::System, QString(), QStringLiteral("NetID"), x.NetId, y.NetId);
    b.Number(Group::System, QString(), QStringLiteral("StationPerCOMPort"), x.StationPerComPort,
             y.StationPerComPort);
}

// ports is the larger of the two counts, capped at two: one side with 1 port and the other with 2
// compares both COM1 and COM2, and two sides with 0 compare none.
void CompareComPorts(Builder &b, const ProjectConfig &x, const ProjectConfig &y) {
    // A port that neither side has is not there to compare.
    const int ports = std::min(2, int(std::max(x.TotalComPort, y.TotalComPort)));
    for (int n = 0; n < ports; ++n) {
        const Group g = n == 0 ? Group::Com1 : Group::Com2;
        const QString item = QStringLiteral("COM%1").arg(n + 1);
        // Both sides' settings are read even when one side reports fewer ports, so a port only one
        // side uses is compared against whatever the other side stores.
        const ComPortSetting &p = x.ComPorts[n], &q = y.ComPorts[n];
        b.Code(g, item, QStringLiteral("EnableMode"), p.EnableMode, q.EnableMode, EnableModeText);
        // Whole numbers, the fraction only where a file has one.
        if (b.All || p.BaudRate != q.BaudRate)
            b.Add(g, item, QStringLiteral("BaudRate"), double(p.BaudRate.Raw) / 10000.0,
                  double(q.BaudRate.Raw) / 10000.0, FixedText(p.BaudRate), FixedText(q.BaudRate));
        b.Number(g, item, QStringLiteral("Timeout"), p.Timeout, q.Timeout);
        b.Number(g, item, QStringLiteral("DataBit"), p.DataBit, q.DataBit);
        b.Code(g, item, QStringLiteral("ParityBit"), p.ParityBit, q.ParityBit, ParityText);
        b.Number(g, item, QStringLiteral("StopBit"), p.StopBit, q.StopBit);
    }
}

void CompareBus(Builder &b, const ProjectConfig &x, const ProjectConfig &y) {
    b.Number(Group::Bus, QString(), QStringLiteral("Master MAC ID"), x.MasterMacId, y.MasterMacId);
    b.Code(Group::Bus, QString(), QStringLiteral("Baud rate"), x.MasterBaudCode, y.MasterBaudCode,
           BaudCodeText);
}

// "Polling in 8, out 4, 200 ms; COS in 4, out 2, 250 ms"
QString DeviceSummary(const DeviceEntry &d) {
    // Connections that carry no data are left out; a device with none reads "no connections".
    QStringList parts;
    for (int c = 0; c < ConnectionsPerDevice; ++c) {
        const IoConnection &io = d.Connections[c];
        if (!ConnectionSent(io)) continue;
        parts << QStringLiteral("%1 in %2, out %3, %4 ms")
                     .arg(ConnName(c))
                     .arg(io.InputSize)
                     .arg(io.OutputSize)
                     .arg(io.PacketRate);
    }
    return parts.isEmpty() ? QStringLiteral("no connections") : parts.join(QStringLiteral("; "));
}

// One object member per sent connection, keyed by its name; a device without sent connections
// gives an empty object.
QJsonValue DeviceValue(const DeviceEntry &d) {
    QJsonObject o;
    for (int c = 0; c < ConnectionsPerDevice; ++c) {
        const IoConnection &io = d.Connections[c];
        if (!ConnectionSent(io)) continue;
        o.insert(ConnName(c), QJsonObject{{QStringLiteral("input"), io.InputSize},
                                          {QStringLiteral("output"), io.OutputSize},
                                          {QStringLiteral("packet_rate"), io.PacketRate}});
    }
    return o;
}

// A slot present on one side only becomes a single whole-device entry, with null and "(no device)"
// on the missing side. A slot present on both sides is compared connection by connection.
void CompareDevices(Builder &b, const ProjectConfig &x, const ProjectConfig &y) {
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const DeviceEntry &p = x.Devices[mac], &q = y.Devices[mac];
        const bool inP = DevicePresent(p), inQ = DevicePresent(q);
        if (!inP && !inQ) continue;
        const QString device = QStringLiteral("MAC %1").arg(mac);
        if (inP != inQ) {
            b.Add(Group::Devices, device, QString(), inP ? DeviceValue(p) : QJsonValue(),
                  inQ ? DeviceValue(q) : QJsonValue(), inP ? DeviceSummary(p) : NoDevice,
                  inQ ? DeviceSummary(q) : NoDevice);
            continue;
        }
        // With every field kept, this equal entry records that the device was compared at all.
        if (b.All)
            b.Add(Group::Devices, device, QString(), true, true, QStringLiteral("present"),
                  QStringLiteral("present"));
        // A slot holds its own MAC ID; a file may say otherwise.
        if (p.MacId != mac || q.MacId != mac)
            b.Number(Group::Devices, device, QStringLiteral("MACID"), p.MacId, q.MacId);
        for (int c = 0; c < ConnectionsPerDevice; ++c) {
            const IoConnection &s = p.Connections[c], &t = q.Connections[c];
            const bool sentS = ConnectionSent(s), sentT = ConnectionSent(t);
            if (!sentS && !sentT) continue;
            // The rate of a connection without data is never sent.
            const bool rates = sentS && sentT;
            // Skipping here, before the item text is built, keeps equal connections free when only
            // differences are kept.
            if (!b.All && s.InputSize == t.InputSize && s.OutputSize == t.OutputSize &&
                (!rates || s.PacketRate == t.PacketRate))
                continue;
            const QString item = device + QLatin1Char(' ') + ConnName(c);
            b.Number(Group::Devices, item, QStringLiteral("input"), s.InputSize, t.InputSize);
            b.Number(Group::Devices, item, QStringLiteral("output"), s.OutputSize, t.OutputSize);
            if (rates)
                b.Number(Group::Devices, item, QStringLiteral("packet rate"), s.PacketRate,
                         t.PacketRate);
        }
    }
}

// ---- memory maps ----

struct MapKey {
    uint8_t Mac;
    uint8_t Conn;
    bool operator==(const MapKey &) const = default;
};

// ConnType counts from 1 in a map entry while ConnName counts from 0, so ConnType 1 is named by
// index 0.
QString KeyText(MapKey k) {
    return QStringLiteral("MAC %1 %2").arg(k.Mac).arg(ConnName(k.Conn - 1));
}

// base plus StartOffset gives the first address, and Length gives the last: with base 1000,
// StartOffset 8 and Length 4 this reads "1008-1011". A length below 1 is shown as given rather
// than as a range. The entry's direction is added only when it differs from the map's own.
QString RangeText(const MemCmdEntry &e, int32_t base, uint8_t direction) {
    const int64_t first = int64_t(base) + e.StartOffset;
    QString s = e.Length >= 1 ? QStringLiteral("%1-%2").arg(first).arg(first + e.Length - 1)
                              : QStringLiteral("%1, length %2").arg(first).arg(e.Length);
    if (e.Direction != direction) s += QStringLiteral(" (direction %1)").arg(e.Direction);
    return s;
}

QJsonValue EntryValue(const MemCmdEntry &e) {
    return QJsonObject{{QStringLiteral("start"), e.StartOffset},
                       {QStringLiteral("length"), e.Length},
                       {QStringLiteral("direction"), e.Direction}};
}

bool SameEntry(const MemCmdEntry &p, const MemCmdEntry &q) {
    return p.StartOffset == q.StartOffset && p.Length == q.Length && p.MacId == q.MacId &&
           p.ConnType == q.ConnType && p.Direction == q.Direction;
}

// The count is clamped to 0..MaxMemCmds, so a negative count gives an empty list and a larger one
// reads no more than MaxMemCmds entries.
std::span<const MemCmdEntry> ListOf(const MemCmdEntry *list, int32_t count) {
    return {list, size_t(std::clamp(count, 0, MaxMemCmds))};
}

// Entries are paired by the connection they map (the n-th mapping of a
// connection on one side with its n-th on the other), so one moved entry
// is one difference wherever it stands in the list.
void CompareMap(Builder &b, Group g, const QString &name, int32_t base, uint8_t direction,
                std::span<const MemCmdEntry> p, std::span<const MemCmdEntry> q) {
    // Equal lists return at once when only differences are kept, so identical maps cost one pass.
    if (!b.All && std::equal(p.begin(), p.end(), q.begin(), q.end(), SameEntry)) return;
    auto keyOf = [](const MemCmdEntry &e) { return MapKey{e.MacId, e.ConnType}; };
    // For each entry of p the index of its partner in q, or -1.
    QList<int> partner(qsizetype(p.size()), -1);
    QList<bool> taken(qsizetype(q.size()), false);
    QHash<uint16_t, QList<int>> byKey; // q's indexes by key, in list order
    // The key packs MacId into the high byte and ConnType into the low one.
    for (size_t j = 0; j < q.size(); ++j)
        byKey[uint16_t(q[j].MacId << 8 | q[j].ConnType)].append(int(j));
    for (size_t i = 0; i < p.size(); ++i) {
        QList<int> &candidates = byKey[uint16_t(p[i].MacId << 8 | p[i].ConnType)];
        if (candidates.isEmpty()) continue;
        // takeFirst pairs entries in list order: the second MAC 3 entry of p takes the second MAC
        // 3 entry of the same connection in q.
        partner[qsizetype(i)] = candidates.takeFirst();
        taken[partner[qsizetype(i)]] = true;
    }

    // The counter runs on through the loop over q's leftovers. When p has two entries for a
    // connection and q has three, the two pairs are named plain and "#2", and q's unpaired third
    // is "#3".
    QHash<uint16_t, int> seen; // occurrences so far, to name repeated mappings
    auto occurrence = [&](const MemCmdEntry &e) {
        return ++seen[uint16_t(e.MacId << 8 | e.ConnType)];
    };
    auto itemOf = [&](const MemCmdEntry &e, int n) {
        QString item = name + QLatin1Char(' ') + KeyText(keyOf(e));
        if (n > 1) item += QStringLiteral(" #%1").arg(n);
        return item;
    };
    bool allEqual = true;
    for (size_t i = 0; i < p.size(); ++i) {
        const int j = partner[qsizetype(i)];
        const int n = occurrence(p[i]);
        // An entry of p without a partner is shown against "(not mapped)".
        if (j < 0) {
            allEqual = false;
            b.Add(g, itemOf(p[i], n), QString(), EntryValue(p[i]), QJsonValue(),
                  RangeText(p[i], base, direction), NotMapped);
            continue;
        }
        const bool same = SameEntry(p[i], q[size_t(j)]);
        allEqual &= same;
        if (same && !b.All) continue;
        // Equal entries share one value and one text.
        const QJsonValue a = EntryValue(p[i]);
        const QString text = RangeText(p[i], base, direction);
        b.Add(g, itemOf(p[i], n), QString(), a, same ? a : EntryValue(q[size_t(j)]), text,
              same ? text : RangeText(q[size_t(j)], base, direction));
    }
    // Entries of q that no p entry took exist only on the b side.
    for (size_t j = 0; j < q.size(); ++j) {
        if (taken[qsizetype(j)]) continue;
        allEqual = false;
        b.Add(g, itemOf(q[j], occurrence(q[j])), QString(), QJsonValue(), EntryValue(q[j]),
              NotMapped, RangeText(q[j], base, direction));
    }
    // The same mappings in another order are still another list; when
    // nothing else differs, that is the one difference.
    if (!allEqual || p.size() != q.size()) return;
    // This point is reached only when every entry found an equal partner and the sizes match, so
    // both lists hold the same entries; first is the first position where they stand differently.
    size_t first = 0;
    while (first < p.size() && SameEntry(p[first], q[first]))
        ++first;
    // With every field kept, positionally equal lists also get here and stop.
    if (first == p.size()) return;
    // Up to three keys from first on, with "..." when more remain: first 2 in a list of 5 shows
    // entries 2, 3 and 4 and no "...".
    auto orderText = [&](std::span<const MemCmdEntry> list) {
        QStringList keys;
        for (size_t i = first; i < list.size() && keys.size() < 3; ++i)
            keys << KeyText(keyOf(list[i]));
        if (list.size() - first > 3) keys << QStringLiteral("...");
        return QStringLiteral("from entry %1: %2").arg(first).arg(keys.join(QStringLiteral(", ")));
    };
    b.Add(g, name, QStringLiteral("order"), orderText(p), orderText(q), orderText(p), orderText(q));
}

// Addresses are trimmed so surrounding spaces are no difference. These fields are stored but never
// count as differences, since Differs excludes the Information group.
void CompareInformation(Builder &b, const ProjectConfig &x, const ProjectConfig &y) {
    const Group g = Group::Information;
    b.Text(g, QStringLiteral("IP Address"), x.GatewayAddress.trimmed(), y.GatewayAddress.trimmed());
    b.Number(g, QString(), QStringLiteral("TotalCOMPort"), x.TotalComPort, y.TotalComPort);
    // The version is compared as a value and shown through DnmVersionText.
    if (b.All || x.DnmVersion != y.DnmVersion)
        b.Add(g, QString(), QStringLiteral("DNM Version"), x.DnmVersion, y.DnmVersion,
              DnmVersionText(x.DnmVersion), DnmVersionText(y.DnmVersion));
    b.Text(g, QStringLiteral("Modbus Version"), x.ModbusVersion, y.ModbusVersion);
    b.Text(g, QStringLiteral("TinyRT5 Version"), x.OsVersion, y.OsVersion);
    b.Text(g, QStringLiteral("TunCom Lib Version"), x.TunComLibVersion, y.TunComLibVersion);
    b.Text(g, QStringLiteral("TCPIP Lib Version"), x.TcpipLibVersion, y.TcpipLibVersion);
    b.Text(g, QStringLiteral("CPU52EL Lib Version"), x.Cpu52elLibVersion, y.Cpu52elLibVersion);
}

} // namespace

// An empty Item leaves only the field ("NetID: 1 -> 2"), and an empty Field leaves only the item
// ("MAC 3: ... -> (no device)").
QString FieldComparison::Text() const {
    QString what = Item;
    if (!Field.isEmpty()) what += (what.isEmpty() ? QString() : QStringLiteral(" ")) + Field;
    return QStringLiteral("%1: %2 -> %3").arg(what, AText, BText);
}

// Unequal information fields are left out, because Differs excludes their group.
QList<FieldComparison> Comparison::Differences() const {
    QList<FieldComparison> out;
    for (const FieldComparison &f : Fields)
        if (f.Differs()) out.append(f);
    return out;
}

// Tests Equal directly, since Differs is always false for this group.
QList<FieldComparison> Comparison::InformationDiffering() const {
    QList<FieldComparison> out;
    for (const FieldComparison &f : Fields)
        if (f.Grp == Group::Information && !f.Equal) out.append(f);
    return out;
}

// Empty exactly when Differences would be empty, which is what Identical relies on.
GroupSet Comparison::DifferingGroups() const {
    GroupSet s;
    for (const FieldComparison &f : Fields)
        if (f.Differs()) s.Add(f.Grp);
    return s;
}

Comparison Compare(const ProjectConfig &a, const ProjectConfig &b, CompareScope scope) {
    Comparison c;
    // About a dozen fields a device, one a mapping: no regrowth on the way.
    int devices = 0;
    for (int mac = 0; mac < MaxDevices; ++mac)
        devices += DevicePresent(a.Devices[mac]) || DevicePresent(b.Devices[mac]);
    const bool all = scope == CompareScope::All;
    // Reserves only when every field is kept: 64 fields plus 14 per device and 2 per mapping slot.
    // A differences-only list is usually short.
    if (all) c.Fields.reserve(64 + 14 * devices + 2 * MaxMemCmds);
    Builder build(c.Fields, all);
    CompareSystem(build, a, b);
    CompareComPorts(build, a, b);
    CompareBus(build, a, b);
    CompareDevices(build, a, b);
    // The direction passed is 0 for the input map and 1 for the output map; RangeText notes any
    // entry whose direction disagrees.
    CompareMap(build, Group::InputMap, QStringLiteral("Input map"), InputAddressBase, 0,
               ListOf(a.InputMemCmds, a.InputMemCmdCount),
               ListOf(b.InputMemCmds, b.InputMemCmdCount));
    CompareMap(build, Group::OutputMap, QStringLiteral("Output map"), OutputAddressBase, 1,
               ListOf(a.OutputMemCmds, a.OutputMemCmdCount),
               ListOf(b.OutputMemCmds, b.OutputMemCmdCount));
    CompareInformation(build, a, b);
    return c;
}
