#pragma once
// What the single-gateway and the plant commands of gx4120-cli share.

#include "cli/Args.h"
#include "commission/Snapshot.h"
#include "commission/Write.h"

#include <QString>

// A write's exit status, with its roll back.
int ExitOf(WriteStatus s);
int ExitOf(const WriteReport &r);
// "not acknowledged", "matches", ...
QString ResultWord(WriteStatus s);
// The row's result: "not acknowledged, rolled back", "stopped, nothing written", ...
QString ResultWords(const WriteReport &report);
// "'/a b/it''s.ini'"
QString ShellQuoted(const QString &s);
// The command that writes a backup back, every group.
QString RestoreCommand(const QString &backup, const QString &address);
// "Warning: ADDRESS reports module status 2600 (Module Bus Error!!)."; empty
// without a module error.
QString ModuleErrorWarning(const Snapshot &s, const QString &address);

// The plant commands: --inventory in place of --gateway.
int FleetBackup(const CliArgs &args);
int FleetVerify(const CliArgs &args);
int FleetRestore(const CliArgs &args);
