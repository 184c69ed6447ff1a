/*
 * Runs every check of a configuration, collects the findings into one CheckResult, and renders
 * that result as text or JSON. CheckConfiguration estimates the bus budget first. It then calls
 * the checks in a fixed order: refusals of the write's own check, bus load, packet rates, the
 * input map, the output map, the master MAC ID and library sizes. Each check appends through a
 * Findings wrapper that returns the new entry for the caller to fill in. A stable sort then moves
 * errors ahead, and CheckText and CheckJson only read the sorted result.
 */
#include "check/ConfigCheck.h"

#include "commission/Plan.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// A connection carries data when either direction has at least one byte. A connection with both
// sizes zero is skipped by the packet-rate check.
bool HasData(const IoConnection &c) {
    return c.InputSize > 0 || c.OutputSize > 0;
}

// The description is added only when the MAC lies inside the device array and the description is
// not empty. For example, MAC 3 described as "Valve bank" gives "MAC ID 3 (Valve bank)", and a MAC
// outside the array gives just "MAC ID n".
QString DeviceWhere(const ProjectConfig &c, int mac) {
    QString text = QStringLiteral("MAC ID %1").arg(mac);
    if (mac >= 0 && mac < MaxDevices && !c.Devices[mac].Description.isEmpty())
        text += QStringLiteral(" (%1)").arg(c.Devices[mac].Description);
    return text;
}

QString ConnectionWhere(const ProjectConfig &c, int mac, int conn) {
    return DeviceWhere(c, mac) + QStringLiteral(", ") + ConnectionName(conn);
}

QString AreaWord(MapArea a) {
    return a == AreaInput ? QStringLiteral("input") : QStringLiteral("output");
}

// Shows the zero-based index as one-based: index 0 of the output area reads "Output map entry 1".
QString EntryWhere(MapArea a, int index) {
    return QStringLiteral("%1 map entry %2")
        .arg(a == AreaInput ? QStringLiteral("Input") : QStringLiteral("Output"))
        .arg(index + 1);
}

// Holds a reference to the result's list, so that list must outlive the wrapper. Add appends a
// finding with its level, code and window set, and returns a reference to the stored copy. The
// caller fills that copy in before the next Add, because appending may move the list's elements.
class Findings {
public:
    explicit Findings(QList<Finding> &out) : out(out) {}
    Finding &Add(Severity level, const char *code, MendWindow window) {
        Finding f;
        f.Level = level;
        f.Code = QLatin1String(code);
        f.Window = window;
        out.append(f);
        return out.last();
    }

private:
    QList<Finding> &out;
};

// The write's own check names a problem by its place in the settings file;
// that place tells what it concerns and which window mends it.
void AddRefusal(Findings &found, const PlanProblem &p) {
    // The patterns are built once and reused by every later call. The device pattern takes the MAC
    // from "[DeviceNN]" and, when " IOConnTypeMM" follows, the connection too: "[Device05]
    // IOConnType00" gives MAC 5, connection 0. The map pattern takes the area and, when present,
    // the command index. The COM pattern takes one digit.
    static const QRegularExpression device(
        QStringLiteral(R"(^\[Device(\d+)\](?: IOConnType(\d+))?)"));
    static const QRegularExpression map(
        QStringLiteral(R"(^\[ConfigMB(Input|Output)MemCmd\](?: (?:Input|Output)MemCmd(\d+))?)"));
    static const QRegularExpression com(QStringLiteral(R"(^\[COM(\d)\])"));
    FindingSubject s;
    // Master Settings is the window for COM and system places; the device, map and bus branches
    // replace it.
    MendWindow window = MendWindow::MasterSettings;
    QString mend;
    // A place starting with "[Device" that does not fit the pattern still counts as a device
    // finding, with the subject's MAC left at its default of -1.
    if (p.Where.startsWith(QLatin1String("[Device"))) {
        s.Type = FindingSubject::Kind::Device;
        window = MendWindow::DeviceConfiguration;
        mend = QStringLiteral("Correct the device in Device Configuration, or delete it.");
        if (const QRegularExpressionMatch m = device.match(p.Where); m.hasMatch()) {
            s.MacId = m.captured(1).toInt();
            if (m.capturedLength(2) > 0) {
                s.Type = FindingSubject::Kind::Connection;
                s.Connection = m.captured(2).toInt();
            }
        }
    } else if (const QRegularExpressionMatch m = map.match(p.Where); m.hasMatch()) {
        s.Type = FindingSubject::Kind::MapEntry;
        s.Area = m.captured(1) == QLatin1String("Input") ? AreaInput : AreaOutput;
        // Without an index the finding concerns the area's whole list, recorded as -1.
        s.Index = m.capturedLength(2) > 0 ? m.captured(2).toInt() : -1;
        window = MendWindow::MemoryMapping;
        mend = QStringLiteral("Map the %1 area again in Memory Mapping: its list is rebuilt "
                              "from what it shows.")
                   .arg(AreaWord(s.Area));
    } else if (const QRegularExpressionMatch m = com.match(p.Where); m.hasMatch()) {
        // Any digit other than 1 counts as COM2.
        s.Setting = m.captured(1) == QLatin1String("1") ? Group::Com1 : Group::Com2;
        mend = QStringLiteral("Choose the COM port's settings in Master Settings.");
    } else if (p.Where.startsWith(QLatin1String("[Config] DNM_"))) {
        s.Setting = Group::Bus;
        window = MendWindow::BusParameters;
        mend = QStringLiteral("Choose the master's MAC ID and the baud rate in Bus Parameters.");
    } else {
        // Every place that no branch above recognises falls to the system settings group.
        s.Setting = Group::System;
        mend = QStringLiteral("Choose the system settings in Master Settings.");
    }
    Finding &f = found.Add(Severity::Error, "refused", window);
    f.About = s;
    f.Where = p.Where;
    f.Message = p.What + QStringLiteral("; a gateway refuses it");
    f.Mend = mend;
}

void CheckRefusals(const ProjectConfig &c, Findings &found) {
    // A file says how many COM ports its gateway has; the ports beyond are
    // not its to set.
    GroupSet groups = GroupSet::All();
    // With TotalComPort 1 only COM2 is dropped from the groups checked, and with 0 both ports are
    // dropped. A file is therefore not refused for settings of ports its gateway does not have.
    if (c.TotalComPort < 1) groups.Remove(Group::Com1);
    if (c.TotalComPort < 2) groups.Remove(Group::Com2);
    // Each problem the write check reports becomes one error finding, in the order reported.
    for (const PlanProblem &p : CheckWritable(c, groups, c))
        AddRefusal(found, p);
}

void CheckBusLoad(const BusBudget &b, Findings &found) {
    // Nothing is reported when the budget is unknown or the worst case is at or below 80 %. Above
    // 100 % it is an error; between the two it is a warning. For example, 95 % gives bus-load-high
    // and 101 % gives bus-overload.
    if (!b.Known || b.WorstPercent <= BusLoadWarningPercent) return;
    const bool over = b.WorstPercent > BusLoadErrorPercent;
    Finding &f = found.Add(over ? Severity::Error : Severity::Warning,
                           over ? "bus-overload" : "bus-load-high", MendWindow::BusParameters);
    f.About.Setting = Group::Bus;
    f.Where = QStringLiteral("Bus load");
    f.Message = QStringLiteral("the estimated load is %1 % worst case (%2 % typical) at %3 kbit/s")
                    .arg(LoadPercentText(b.WorstPercent), LoadPercentText(b.Percent))
                    .arg(b.BaudKbit);
    f.Message += over ? QStringLiteral("; the bus cannot carry it")
                      : QStringLiteral("; little is left for retries and explicit messages");
    QStringList busiest;
    // Names at most the first three MAC IDs of Busiest, in that list's order.
    for (int i = 0; i < b.Busiest.size() && i < 3; ++i)
        busiest << QString::number(b.Busiest[i].MacId);
    f.Mend = QStringLiteral("Raise the baud rate in Bus Parameters, or lengthen the packet rates "
                            "of the busiest devices (MAC ID %1) in Device Configuration.")
                 .arg(busiest.join(QStringLiteral(", ")));
}

void CheckPacketRates(const ProjectConfig &c, const BusBudget &b, Findings &found) {
    if (!b.Known) return;
    // The mend suggests the worst-case cycle rounded up to whole milliseconds: a 12.3 ms cycle
    // asks for at least 13 ms.
    const int atLeast = int(std::ceil(b.WorstCycleMs));
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const DeviceEntry &d = c.Devices[mac];
        if (d.MacId == EmptyMacId) continue;
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            const IoConnection &io = d.Connections[k];
            // 0 asks for every round: never shorter than one.
            if (!HasData(io) || io.PacketRate <= 0 || io.PacketRate >= b.WorstCycleMs) continue;
            Finding &f =
                found.Add(Severity::Warning, "packet-rate", MendWindow::DeviceConfiguration);
            f.About.Type = FindingSubject::Kind::Connection;
            f.About.MacId = mac;
            f.About.Connection = k;
            f.Where = ConnectionWhere(c, mac, k);
            f.Message = QStringLiteral("packet rate %1 ms is shorter than the estimated poll "
                                       "cycle of %2 ms")
                            .arg(io.PacketRate)
                            .arg(CycleMsText(b.WorstCycleMs));
            f.Mend = QStringLiteral("Set a packet rate of at least %1 ms in Device Configuration, "
                                    "or raise the baud rate in Bus Parameters.")
                         .arg(atLeast);
        }
    }
}

// The memory map as its window opens it: what no entry places, and the
// entries it cannot show, for the reasons it gives. Entries the write's
// check refuses are reported there already.
void CheckMap(const ProjectConfig &c, MapArea a, Findings &found) {
    // The rows and the Unshown list both come from these two calls; the loops below only read
    // them. The colour source plays no part in any finding.
    MemoryMapArea area(a);
    RowColourSource colours(0);
    area.BuildRows(c, colours);
    area.ShowLists(c);
    using Why = UnshownEntry::Why;
    // Pairs an unshown entry with a row by MAC and connection. ConnType is one-based while
    // row.Connection is zero-based, so connection 0 matches ConnType 1.
    auto ownEntryUnshown = [&](const AddressRow &row) {
        for (const UnshownEntry &u : std::as_const(area.Unshown))
            if (u.Entry.MacId == row.Mac && u.Entry.ConnType == row.Connection + 1) return true;
        return false;
    };
    for (const AddressRow &row : std::as_const(area.Rows)) {
        // A connection whose entry cannot be shown is reported with the entry.
        if (row.Mapped() || row.Length() < 1 || ownEntryUnshown(row)) continue;
        Finding &f = found.Add(Severity::Warning, "unmapped-connection", MendWindow::MemoryMapping);
        f.About.Type = FindingSubject::Kind::Connection;
        f.About.MacId = row.Mac;
        f.About.Connection = row.Connection;
        f.About.Area = a;
        f.Where = ConnectionWhere(c, row.Mac, row.Connection);
        f.Message = QStringLiteral("its %1 %2 bytes are in no map entry")
                        .arg(row.Length())
                        .arg(AreaWord(a));
        // The reason is added only when the device is marked MapInvalid.
        if (c.Devices[row.Mac].MapInvalid)
            f.Message += QStringLiteral(": its data changed since it was mapped");
        f.Mend = QStringLiteral("Place them in the %1 area in Memory Mapping (Auto Map places "
                                "every connection not yet placed).")
                     .arg(AreaWord(a));
    }
    for (const UnshownEntry &u : std::as_const(area.Unshown)) {
        if (!u.Sendable()) continue;
        // A missing device or connection counts as an entry without data, and an overlap has its
        // own code. Every other reason is reported as unshown-entry. The mend text below follows
        // the same split.
        const bool noData = u.Reason == Why::NoDevice || u.Reason == Why::NoConnection;
        const char *code = noData                     ? "entry-without-data"
                           : u.Reason == Why::Overlap ? "map-overlap"
                                                      : "unshown-entry";
        Finding &f = found.Add(Severity::Warning, code, MendWindow::MemoryMapping);
        f.About.Type = FindingSubject::Kind::MapEntry;
        f.About.Area = a;
        f.About.Index = u.Index;
        f.Where = EntryWhere(a, u.Index);
        f.Message = area.UnshownText(u, c);
        f.Mend = noData ? QStringLiteral("Give the connection its %1 data in Device "
                                         "Configuration, or apply the map from Memory Mapping, "
                                         "which leaves the entry out.")
                              .arg(AreaWord(a))
                        : QStringLiteral("Apply the map from Memory Mapping, which leaves the "
                                         "entry out, and place the connection anew.");
    }
}

void CheckMasterMacId(const ProjectConfig &c, Findings &found) {
    const int mac = c.MasterMacId;
    // Only a master MAC that falls inside the device array, at a slot holding a device, is
    // reported.
    if (mac >= MaxDevices || c.Devices[mac].MacId == EmptyMacId) return;
    Finding &f = found.Add(Severity::Warning, "master-mac", MendWindow::BusParameters);
    f.About.Setting = Group::Bus;
    f.Where = QStringLiteral("Master MAC ID");
    f.Message = QStringLiteral("%1 is also the MAC ID of the device %2; two stations on one MAC "
                               "ID stop each other")
                    .arg(mac)
                    .arg(DeviceWhere(c, mac));
    f.Mend = QStringLiteral("Give the master a free MAC ID in Bus Parameters, or move the device "
                            "to another MAC ID in Device Configuration.");
}

void CheckLibrary(const ProjectConfig &c, const DeviceLibraryLookup &library, Findings &found) {
    // With no lookup set, no library finding is made. A device the lookup does not know is
    // skipped.
    if (!library) return;
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const DeviceEntry &d = c.Devices[mac];
        if (d.MacId == EmptyMacId) continue;
        const std::optional<LibrarySizes> known = library(d);
        if (!known) continue;
        for (int k = 0; k < ConnectionsPerDevice; ++k) {
            const IoConnection &io = d.Connections[k];
            // A connection is flagged when either of its sizes differs from the library's value at
            // the same connection index.
            if (io.InputSize == known->Input[k] && io.OutputSize == known->Output[k]) continue;
            Finding &f =
                found.Add(Severity::Warning, "library-sizes", MendWindow::DeviceConfiguration);
            f.About.Type = FindingSubject::Kind::Connection;
            f.About.MacId = mac;
            f.About.Connection = k;
            f.Where = ConnectionWhere(c, mac, k);
            f.Message = QStringLiteral("%1 bytes in, %2 out; its device description gives %3 in, "
                                       "%4 out")
                            .arg(io.InputSize)
                            .arg(io.OutputSize)
                            .arg(known->Input[k])
                            .arg(known->Output[k]);
            f.Mend = QStringLiteral("Set the sizes the device produces and consumes in Device "
                                    "Configuration.");
        }
    }
}

// Setting leaves the switch, so it reaches the return after it, as would any value no case lists.
QString KindKey(FindingSubject::Kind k) {
    switch (k) {
    case FindingSubject::Kind::Device:
        return QStringLiteral("device");
    case FindingSubject::Kind::Connection:
        return QStringLiteral("connection");
    case FindingSubject::Kind::MapEntry:
        return QStringLiteral("map-entry");
    case FindingSubject::Kind::Setting:
        break;
    }
    return QStringLiteral("setting");
}

QString SeverityWord(Severity s) {
    return s == Severity::Error ? QStringLiteral("error") : QStringLiteral("warning");
}

} // namespace

// Master Settings leaves the switch and takes the name after it.
QString MendWindowName(MendWindow w) {
    switch (w) {
    case MendWindow::DeviceConfiguration:
        return QStringLiteral("Device Configuration");
    case MendWindow::MemoryMapping:
        return QStringLiteral("Memory Mapping");
    case MendWindow::BusParameters:
        return QStringLiteral("Bus Parameters");
    case MendWindow::MasterSettings:
        break;
    }
    return QStringLiteral("Master Settings");
}

// Counts the findings whose level is Error.
int CheckResult::Errors() const {
    return int(std::count_if(Findings.begin(), Findings.end(),
                             [](const Finding &f) { return f.Level == Severity::Error; }));
}

// Every finding that is not an error is a warning, since Severity has only these two values.
int CheckResult::Warnings() const {
    return int(Findings.size()) - Errors();
}

CheckResult CheckConfiguration(const ProjectConfig &c, const CheckOptions &options) {
    CheckResult r;
    // The budget is computed first because the bus-load and packet-rate checks read it.
    r.Budget = EstimateBusBudget(c);
    Findings found(r.Findings);
    CheckRefusals(c, found);
    CheckBusLoad(r.Budget, found);
    CheckPacketRates(c, r.Budget, found);
    CheckMap(c, AreaInput, found);
    CheckMap(c, AreaOutput, found);
    CheckMasterMacId(c, found);
    CheckLibrary(c, options.Library, found);
    // The stable sort places every error before every warning and keeps the found order within
    // each. For example, [warning A, error B, warning C, error D] becomes [B, D, A, C].
    std::stable_sort(r.Findings.begin(), r.Findings.end(), [](const Finding &a, const Finding &b) {
        return a.Level == Severity::Error && b.Level != Severity::Error;
    });
    return r;
}

QString CheckText(const CheckResult &r) {
    QString text;
    for (const Finding &f : r.Findings)
        text += QStringLiteral("%1: %2\n  Mend: %3\n").arg(SeverityWord(f.Level), f.Text(), f.Mend);
    text += BudgetSummaryText(r.Budget) + QStringLiteral(".\n");
    // An empty list ends with "No findings." instead of the counts.
    if (r.Clean()) return text + QStringLiteral("No findings.\n");
    const int e = r.Errors(), w = r.Warnings();
    // The plural ending follows each count: one error and zero warnings read "1 error, 0
    // warnings".
    return text + QStringLiteral("%1 error%2, %3 warning%4.\n")
                      .arg(e)
                      .arg(e == 1 ? "" : "s")
                      .arg(w)
                      .arg(w == 1 ? "" : "s");
}

QJsonObject CheckJson(const CheckResult &r, const QString &source) {
    QJsonArray findings;
    for (const Finding &f : r.Findings) {
        QJsonObject o{{"severity", SeverityWord(f.Level)},
                      {"code", f.Code},
                      {"concerns", KindKey(f.About.Type)},
                      {"where", f.Where},
                      {"message", f.Message},
                      {"mend", f.Mend},
                      {"window", MendWindowName(f.Window)}};
        // A connection finding carries its connection name and falls through to add the MAC as
        // well. It gets an area only for unmapped-connection, the one connection check here that
        // sets it. A negative MAC or index becomes null.
        switch (f.About.Type) {
        case FindingSubject::Kind::Connection:
            o.insert("connection", ConnectionName(f.About.Connection));
            if (f.Code == QLatin1String("unmapped-connection"))
                o.insert("area", AreaWord(f.About.Area));
            [[fallthrough]];
        case FindingSubject::Kind::Device:
            o.insert("mac", f.About.MacId >= 0 ? QJsonValue(f.About.MacId) : QJsonValue());
            break;
        case FindingSubject::Kind::MapEntry:
            o.insert("area", AreaWord(f.About.Area));
            o.insert("index", f.About.Index >= 0 ? QJsonValue(f.About.Index) : QJsonValue());
            break;
        case FindingSubject::Kind::Setting:
            o.insert("setting", GroupKey(f.About.Setting));
            break;
        }
        findings.append(o);
    }
    // The budget is null when it could not be estimated.
    return {{"source", source},
            {"errors", r.Errors()},
            {"warnings", r.Warnings()},
            {"budget", r.Budget.Known ? QJsonValue(BudgetJson(r.Budget)) : QJsonValue()},
            {"findings", findings}};
}
