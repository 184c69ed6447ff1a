#pragma once
// What gx4120-cli prints: the differences as text and JSON, the write plan,
// the memory map as a table or CSV, a monitor line, the restore summary.
// Pure functions of the engine's results.

#include "commission/Compare.h"
#include "commission/Plan.h"
#include "model/ProjectConfig.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// "COM1 BaudRate: file 9600, gateway 19200": each value after the name of
// its side, so nobody has to remember which side an arrow points to.
QString DiffLine(const FieldComparison &f, const QString &a, const QString &b);
// One line per difference, nothing for an identical pair.
QStringList DiffLines(const Comparison &c, const QString &a, const QString &b);
// What a diff's lines call its two operands: "file" and "gateway" for a file
// and a gateway, the file names for two files (the paths as given when the
// names are alike), "gw:ADDRESS" for a gateway beside another.
QStringList DiffSideNames(const QString &a, const QString &b);
// {"a": ..., "b": ..., "identical": ..., "differences": [...], "information": [...]}
QJsonObject DiffJson(const Comparison &c, const QString &a, const QString &b);
QJsonObject FieldJson(const FieldComparison &f);

// Step by step: number, group, request and arguments; the bytes; the reply
// awaited, its time-out and the pause after it. Then the summary.
QString PlanText(const WritePlan &plan);
// Which groups, how many requests, how long, the notes and the warnings.
QString PlanSummary(const WritePlan &plan);

struct MapRow {
    QString Area;  // "input" or "output"
    int First = 0; // address, 30001.. or 40001..
    int Last = 0;
    int Length = 0;
    int MacId = 0;
    QString Description;
    QString Connection; // "Polling", ...
};
QList<MapRow> MapRows(const ProjectConfig &config);
QString MapTable(const QList<MapRow> &rows);
// With a header line; fields quoted where they need it.
QString MapCsv(const QList<MapRow> &rows);

struct DeviceState {
    int MacId = 0;
    QString Colour; // "green", "red", "blue"
    bool Started = false;
};
struct MonitorSample {
    QString Time; // ISO 8601 with milliseconds
    int ModuleStatus = 0;
    bool NetworkRunning = false;
    QList<DeviceState> Devices;
    QByteArray Input; // the 512 bytes of the input area
    QString Error;    // a read that failed in this round
};
QString MonitorJsonLine(const MonitorSample &s);
// A device's state in words, from the colour of its drop line: "running",
// "error" (a connection failed) or "stopped".
QString DeviceStateWord(const QString &colour);
// "0x0010: 00 01 ...": the rows of 16 bytes in which now differs from
// before, every row when before is empty or of another size.
QStringList HexRows(const QByteArray &now, const QByteArray &before = {});
// One reading for a person: the network and module status, a line per
// device, and the input bytes changed since previous (the reading's Input
// of the last round that read it; empty for the first). Ends in a newline.
QString MonitorScreen(const MonitorSample &s, const QByteArray &previous);

// One gateway of a restore, for the table that ends the run.
struct RestoreRow {
    QString Gateway;
    QString Result; // "matches", "identical", "not acknowledged", ...
    int Writes = 0; // requests acknowledged
    QString Backup; // path, or empty
    int Exit = 0;
};
QString RestoreTable(const QList<RestoreRow> &rows);
