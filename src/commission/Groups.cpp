/*
 * Turns a configuration group into the name people see and into a lower-case key for machines, and
 * lists a set's groups by name in the order WritableGroups gives them.
 */
#include "commission/Groups.h"

#include <QStringList>

QString GroupName(Group g) {
    switch (g) {
    case Group::Devices:
        return QStringLiteral("Devices");
    case Group::InputMap:
        return QStringLiteral("Input map");
    case Group::OutputMap:
        return QStringLiteral("Output map");
    case Group::Com1:
        return QStringLiteral("COM1");
    case Group::Com2:
        return QStringLiteral("COM2");
    case Group::Bus:
        return QStringLiteral("Bus");
    case Group::System:
        return QStringLiteral("System");
    case Group::Information:
        break;
    }
    return QStringLiteral("Information");
}

QString GroupKey(Group g) {
    // Lowers the name and replaces spaces with hyphens, so "Input map" becomes "input-map".
    return GroupName(g).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

QString GroupSet::Names() const {
    QStringList names;
    // Walking WritableGroups rather than the bits fixes the order and leaves Information out even
    // when its bit is set.
    for (Group g : WritableGroups)
        if (Has(g)) names << GroupName(g);
    return names.join(QStringLiteral(", "));
}
