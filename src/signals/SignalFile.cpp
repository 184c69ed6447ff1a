/*
 * Loads and saves signal definitions kept as key lines in one section of a settings file.
 * ReadSignals walks the IniFile outline and reads only the first section whose header matches
 * SignalsSection, ignoring case. Each key line goes through ParseDefinition, and every line it
 * passes over becomes a SettingsFileError in SignalLoad::Bad instead of failing the load.
 * WriteSignals replaces or deletes that section in an IniFile already loaded. WriteSignalsFile
 * checks the list with ListProblem, loads the existing file and saves it again, so the file's
 * other sections are written back with it.
 */
#include "signals/SignalFile.h"

#include "platform/IniFile.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

SignalLoad ReadSignals(const IniFile &ini, const QString &path) {
    SignalLoad out;
    const QString section = QLatin1String(SignalsSection);
    // Every report carries the file's path and the section name; a repeated header is reported
    // with an empty key and value.
    auto bad = [&](int line, const QString &key, const QString &value, const QString &reason) {
        SettingsFileError e;
        e.Path = path;
        e.Line = line;
        e.Section = section;
        e.Key = key;
        e.Value = value;
        e.Reason = reason;
        out.Bad << e;
    };
    // Stays 0 until the first matching header is met; that header's line then goes into the
    // message for each later copy.
    int firstHeader = 0;
    // Names are folded before lookup, so "Speed" and "SPEED" count as one signal; the value is the
    // line of the definition that was kept, for the duplicate message.
    QHash<QString, int> seen; // folded name -> line
    for (const IniFile::SectionView &s : ini.Outline()) {
        // Outline entries without a header, and sections with any other name, are passed over.
        if (!s.Header || s.Name.compare(section, Qt::CaseInsensitive) != 0) continue;
        if (firstHeader != 0) {
            // The file's other readers see the first copy only.
            bad(s.Line, {}, QString(),
                QStringLiteral("appears again; only the section on line %1 is read")
                    .arg(firstHeader));
            continue;
        }
        firstHeader = s.Line;
        for (const IniFile::KeyLineView &k : s.Keys) {
            const QString folded = k.Key.toCaseFolded();
            // A later definition of a name already kept is reported and dropped, so the first good
            // definition wins.
            if (const auto it = seen.constFind(folded); it != seen.cend()) {
                bad(k.Line, k.Key, k.Value,
                    QStringLiteral("names a signal again; line %1 defines it").arg(*it));
                continue;
            }
            QString why;
            const std::optional<Signal> sig = ParseDefinition(k.Key, k.Value, &why);
            if (!sig) {
                bad(k.Line, k.Key, k.Value, QStringLiteral("is skipped: ") + why);
                continue;
            }
            // Only a definition that parses claims its name. A bad "Speed" line followed by a good
            // one loads the good one and reports just the first.
            seen.insert(folded, k.Line);
            out.Signals << *sig;
        }
    }
    return out;
}

bool ReadSignalsFile(const QString &path, SignalLoad &out, QString *error) {
    IniFile ini;
    // Only a load failure returns false; a file whose section is absent, or holds only bad lines,
    // still returns true with out filled.
    if (!ini.Load(path)) {
        if (error) *error = QStringLiteral("%1: cannot be read").arg(path);
        return false;
    }
    out = ReadSignals(ini, path);
    return true;
}

void WriteSignals(IniFile &ini, const QList<Signal> &list) {
    const QString section = QLatin1String(SignalsSection);
    // An empty list removes the section instead of leaving a header with no keys.
    if (list.isEmpty()) {
        ini.DeleteSection(section);
        return;
    }
    IniFile::Entries entries;
    for (const Signal &s : list)
        entries.append({s.Name, DefinitionText(s)});
    ini.ReplaceSection(section, entries);
}

// Stops at the first problem, so only one name is ever reported. Names are compared after case
// folding, so "TEMP" followed by "Temp" reports "Temp: the name is taken by another signal".
QString ListProblem(const QList<Signal> &list) {
    QSet<QString> names;
    for (const Signal &s : list) {
        if (const QString p = NameProblem(s.Name); !p.isEmpty())
            return QStringLiteral("%1: %2").arg(s.Name, p);
        if (names.contains(s.Name.toCaseFolded()))
            return QStringLiteral("%1: the name is taken by another signal").arg(s.Name);
        names.insert(s.Name.toCaseFolded());
    }
    return {};
}

bool WriteSignalsFile(const QString &path, const QList<Signal> &list, QString *error) {
    // The list is checked before the file is touched, so a refused list leaves the file exactly as
    // it was.
    if (const QString p = ListProblem(list); !p.isEmpty()) {
        if (error) *error = p;
        return false;
    }
    IniFile ini;
    // The existing file is loaded so that ReplaceSection keeps its other sections; a file that
    // cannot be read is not saved over.
    if (!ini.Load(path)) {
        if (error) *error = QStringLiteral("%1: cannot be read, so it is not replaced").arg(path);
        return false;
    }
    WriteSignals(ini, list);
    if (ini.SaveAs(path)) return true;
    // A failed save passes on the IniFile's own error text.
    if (error) *error = ini.ErrorString();
    return false;
}
