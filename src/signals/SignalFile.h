#pragma once
// Signals kept in a settings file, in a section of their own: one key per
// signal, its name, with its definition as the value. The configuration's
// loader passes over the section and its save leaves it as it is.

#include "model/Settings.h"
#include "signals/Signal.h"

#include <QList>
#include <QString>

class IniFile;

inline constexpr char SignalsSection[] = "Signals";

struct SignalLoad {
    QList<Signal> Signals;
    // The lines left out, each with its key and why; the rest loads.
    QList<SettingsFileError> Bad;
};

// The signals of ini's section; path names the file in the reports.
SignalLoad ReadSignals(const IniFile &ini, const QString &path);
// False, with *error, only when the file cannot be read at all; a missing
// file holds no signals.
bool ReadSignalsFile(const QString &path, SignalLoad &out, QString *error = nullptr);

// Replaces the section with list, in its order; an empty list removes it.
void WriteSignals(IniFile &ini, const QList<Signal> &list);
// Why list cannot be kept in a file, or empty: a name the file would not
// read back as written, or a name given twice (names match without regard
// to case, as keys do).
QString ListProblem(const QList<Signal> &list);
// The same as WriteSignals on a file, keeping every other section of it.
// A list with a ListProblem is refused and nothing is written.
bool WriteSignalsFile(const QString &path, const QList<Signal> &list, QString *error = nullptr);
