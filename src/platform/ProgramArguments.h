#pragma once
// The utility's command line: an optional settings file to open, and the
// options that print and exit. It is read before the application object
// exists, so --help, --version and a mistake need no display.

#include <QString>
#include <QStringList>

struct ProgramArguments {
    enum class Action { Run, Help, Version, Error };
    Action What = Action::Run;
    // The settings file to open in offline mode; empty: communication mode.
    QString SettingsFile;
    // What is wrong with the command line, for Action::Error.
    QString Error;
};

// The arguments after the program name. Qt's own options (-platform,
// -style, -display, ...) and their values are left for Qt to take.
ProgramArguments ParseProgramArguments(const QStringList &arguments);

// The texts --help and --version print, each ending in a newline.
QString ProgramUsage();
QString ProgramVersionText();

// Exit status for a command line that cannot be used.
inline constexpr int UsageExitStatus = 2;
