/*
 * Returns the version text the build defines; building without GX_PROGRAM_VERSION fails.
 */
#include "ProgramVersion.h"

#ifndef GX_PROGRAM_VERSION
#error "the build defines GX_PROGRAM_VERSION"
#endif

QString ProgramVersion() {
    return QStringLiteral(GX_PROGRAM_VERSION);
}
