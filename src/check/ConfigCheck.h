#pragma once
// The check of a whole configuration before it is written or filed: what a
// gateway would refuse and a bus the configuration overloads (errors), and
// what would work but not as meant (warnings). Each finding names what it
// concerns and the window that mends it. No widgets: the Check
// Configuration window, the report and gx4120-cli check share it.

#include "budget/BusBudget.h"
#include "commission/Groups.h"
#include "model/MemoryMap.h"
#include "model/ProjectConfig.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

enum class Severity { Warning, Error };

// Above these worst-case loads the bus is reported: a warning leaves too
// little room for retries and explicit messages, an error cannot be carried.
constexpr double BusLoadWarningPercent = 80.0;
constexpr double BusLoadErrorPercent = 100.0;

struct FindingSubject {
    enum class Kind { Device, Connection, MapEntry, Setting };
    Kind Type = Kind::Setting;
    int MacId = -1;           // Device, Connection; -1 for the devices as a whole
    int Connection = -1;      // Connection: 0..3
    MapArea Area = AreaInput; // MapEntry, and a Connection's unmapped data
    int Index = -1;           // MapEntry: in the area's list; -1 for the list as a whole
    Group Setting = Group::Bus;
};

// The window that mends a finding.
enum class MendWindow { DeviceConfiguration, MemoryMapping, BusParameters, MasterSettings };
// "Device Configuration", "Memory Mapping", "Bus Parameters", "Master Settings"
QString MendWindowName(MendWindow w);

struct Finding {
    Severity Level = Severity::Warning;
    // For scripts: "refused", "bus-overload", "bus-load-high", "packet-rate",
    // "unmapped-connection", "entry-without-data", "map-overlap",
    // "unshown-entry", "master-mac", "library-sizes".
    QString Code;
    FindingSubject About;
    QString Where; // "MAC ID 3 (Valve bank), COS", "[Device05] IOConnType00"
    QString Message;
    QString Mend;
    MendWindow Window = MendWindow::DeviceConfiguration;

    QString Text() const { return Where + QStringLiteral(": ") + Message; }
};

// What a device library says a device's connections carry, by connection
// index. The seam for the library of device descriptions: until there is
// one, nothing is looked up and no such finding is made.
struct LibrarySizes {
    int Input[ConnectionsPerDevice] = {};
    int Output[ConnectionsPerDevice] = {};
};
using DeviceLibraryLookup = std::function<std::optional<LibrarySizes>(const DeviceEntry &)>;

struct CheckOptions {
    DeviceLibraryLookup Library; // empty: no library
};

struct CheckResult {
    QList<Finding> Findings; // the errors first, each kind in the order found
    BusBudget Budget;

    int Errors() const;
    int Warnings() const;
    bool Clean() const { return Findings.isEmpty(); }
};

CheckResult CheckConfiguration(const ProjectConfig &config, const CheckOptions &options = {});

// For people: one line per finding with its mend on the next, then the
// budget and the count ("No findings.").
QString CheckText(const CheckResult &result);
// {"source", "errors", "warnings", "budget": {...} or null, "findings": [...]}
QJsonObject CheckJson(const CheckResult &result, const QString &source);
