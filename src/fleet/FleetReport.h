#pragma once
// The summary of a run over many gateways: a table for people, JSON for
// scripts and JUnit XML for a CI server. Pure functions of the rows.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

struct FleetRow {
    QString Name, Address;
    QString Result;     // short: "same", "differs in COM1, Devices", "unreachable", ...
    QString Detail;     // the full message, may span lines
    int Exit = 0;       // that gateway's exit status (CliExit)
    QString Backup;     // a path, or empty
    qint64 Ms = 0;      // wall time for that gateway
    QStringList Groups; // verify: the groups that differ
};

// NAME ADDRESS RESULT [BACKUP], aligned; a long result is never cut.
QString FleetTable(const QList<FleetRow> &rows, bool withBackup);

// {"command": ..., "gateways": [{"name", "address", "result", "exit", "detail",
//  "backup" (null when none), "ms", "groups"}], "worst": N}
QJsonObject FleetJson(const QList<FleetRow> &rows, const QString &command);

// One testcase per row. Exit 0 passes; a difference or a write that went
// wrong (1, 4..7) is a failure; a stop (130) is skipped; the rest, such as
// a refused file or an unreachable gateway, is an error.
QByteArray FleetJUnit(const QList<FleetRow> &rows, const QString &suite);
