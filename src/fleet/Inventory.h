#pragma once
// The plant inventory: the gateways a fleet command works on, one CSV line
// each under a header naming the columns name, address and file.
//
//   # the east hall
//   name,address,file
//   "Press 1",10.0.4.21,press1.ini
//   press-2,press2.plant.local,/srv/gx/press2.ini
//
// Every line stands alone: a quoted field cannot run on to the next line,
// so a missing quote is reported where it is, not at the end of the file.

#include <QByteArray>
#include <QList>
#include <QString>

struct InventoryEntry {
    QString Name;    // also the stem of the gateway's backup file
    QString Address; // an IPv4 address or a host name
    QString File;    // absolute, or empty when the line gives none
    int Line = 0;
};

struct InventoryProblem {
    QString Path; // the inventory, as the user named it
    int Line = 0; // 0: the file as a whole
    QString Text;
    // "plant.csv:7: TEXT", or "plant.csv: TEXT" for line 0.
    QString Show() const;
};

struct Inventory {
    QString Path;
    QList<InventoryEntry> Entries; // the sound lines, in file order
    QList<InventoryProblem> Problems;
    bool Ok() const { return Problems.isEmpty() && !Entries.isEmpty(); }
};

Inventory ReadInventory(const QString &path);
// The same from the file's bytes; relative files resolve against path's folder.
Inventory ParseInventory(const QByteArray &text, const QString &path);

// One problem for each entry without a file, for the commands that need one.
QList<InventoryProblem> RequireFiles(const Inventory &inventory);

// Longest name, in characters: it becomes part of a file name.
inline constexpr int MaxInventoryNameLength = 64;
