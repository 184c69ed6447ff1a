#pragma once
// Where the program keeps its settings file.

#include <QString>

// The folder of the executable when it is writable and not where the program
// is installed (the install folder, or anywhere under /usr); otherwise the
// per-user application data folder (created when missing). No trailing
// separator.
QString ProgramDir();

// The same choice for a given executable folder.
QString ProgramDirFor(const QString &exeDir);
