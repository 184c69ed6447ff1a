#pragma once
// The subcommands of gx4120-cli on the commissioning engine. Each returns
// the program's exit status.

#include "cli/Args.h"

int RunCli(const CliArgs &args);
