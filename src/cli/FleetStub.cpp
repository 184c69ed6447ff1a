/*
 * Fleet commands that always answer ExitUsage and do nothing else.
 */
#include "cli/CommandParts.h"
int FleetBackup(const CliArgs &) { return ExitUsage; }
int FleetVerify(const CliArgs &) { return ExitUsage; }
int FleetRestore(const CliArgs &) { return ExitUsage; }
