#pragma once
// Comparing two configurations as a gateway holds them. Only what the
// gateway keeps and a write sends can differ: the Modbus side, the COM
// ports, the bus parameters, the devices with each connection's sizes (and
// its packet rate where data makes it travel) and both memory maps. Names,
// colours, offsets, allocation bytes and version texts never differ; the
// gateway's own texts are kept as information. Pure functions.

#include "commission/Groups.h"
#include "model/ProjectConfig.h"

#include <QJsonValue>
#include <QList>
#include <QString>

struct FieldComparison {
    Group Grp = Group::Information;
    QString Item;  // "COM1", "MAC 3 Polling", "Input map MAC 3 Polling"; empty for the system
    QString Field; // "BaudRate", "input", "NetID"; empty when the item is compared as a whole
    QJsonValue A;  // the values for machines; null where a side has nothing
    QJsonValue B;
    QString AText; // and for people
    QString BText;
    bool Equal = true;

    bool Differs() const { return !Equal && Grp != Group::Information; }
    // "COM1 BaudRate: 9600 -> 19200"
    QString Text() const;
};

struct Comparison {
    // Every field compared, equal or not, group by group in the order shown.
    QList<FieldComparison> Fields;

    QList<FieldComparison> Differences() const;
    // The information fields (versions, address) whose values differ.
    QList<FieldComparison> InformationDiffering() const;
    GroupSet DifferingGroups() const;
    bool Identical() const { return DifferingGroups().Empty(); }
};

enum class CompareScope {
    All,            // every field, for showing the identical ones too
    DifferencesOnly // only the fields that differ (and the information that does)
};

Comparison Compare(const ProjectConfig &a, const ProjectConfig &b,
                   CompareScope scope = CompareScope::All);

// A slot of Devices holds a device (the settings file's and the tables' test).
inline bool DevicePresent(const DeviceEntry &d) {
    return d.MacId != EmptyMacId;
}
// A connection's sizes travel with the device download only when it has data.
inline bool ConnectionSent(const IoConnection &c) {
    return c.InputSize > 0 || c.OutputSize > 0;
}
