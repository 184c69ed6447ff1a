#pragma once
// The program's own version, as the build defines it once for the About box,
// the command line and the package.

#include <QString>

// "1.0": the number alone, without a leading "v".
QString ProgramVersion();
