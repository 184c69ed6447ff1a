#pragma once
// The INI settings file: writing the configuration model to it and reading
// it back. The window around these (disconnecting first, the file dialogs,
// building the offline diagram and the mode title) belongs to the main window.

#include <QList>
#include <QString>

struct FileDialogRequest;
struct ProjectConfig;

// File dialog filter and the default file name, in the program directory.
inline constexpr char SettingsFileFilter[] = "INI Files (*.ini)|*.ini";
inline constexpr char SettingsFileName[] = "NETGWDNM.ini";

// ProgramDir() joined with SettingsFileName: where "&Save Setting" writes.
QString DefaultSettingsPath();

// The file dialog of every command that picks a settings file: the filter,
// the program directory and the default file name.
FileDialogRequest SettingsFileDialog(const QString &title);
// The kind its dialogs remember their folder under.
inline const QString SettingsFileKind = QStringLiteral("settings");

// Writes the model to path, keeping the sections the program does not know.
// The file is replaced as a whole, so a failed save leaves the old one
// intact. On failure shows "Write INI File Error" and returns false. Changes
// no model state.
bool SaveSettings(const QString &path);

// Reads path into the model, which the caller has reset (ResetAll). On the
// first problem shows "Read INI File Error" and returns false; the fields
// read until then stay in the model. Touches neither the mode flags nor the
// diagram.
bool LoadSettingsFile(const QString &path);

// Where and why a settings file could not be read.
struct SettingsFileError {
    QString Path;
    int Line = 0;    // 1-based line of the key (or section header); 0 when unknown
    QString Section; // empty when the file itself could not be read
    QString Key;     // empty when a whole section is in question
    QString Value;   // the value as the file holds it; null when missing
    QString Reason;  // "cannot be read", "is missing", "no such file", ...
    // "NETGWDNM.ini line 14: [COM1] BaudRate = "fast" cannot be read"
    QString Text() const;
};

// The same two operations on a configuration of the caller's; neither
// shows a message. WriteSettingsFile keeps the sections the program does
// not know, like SaveSettings, and refuses to replace a file it cannot read.
bool WriteSettingsFile(const ProjectConfig &config, const QString &path, QString *error = nullptr);
// Reads into config, which the caller has reset; on failure the fields read
// until then stay in config and *error says where the load stopped.
bool ReadSettingsFile(const QString &path, ProjectConfig &config,
                      SettingsFileError *error = nullptr);

// What a load of path would pass over and leave at its reset value, though
// it reads the file without error: [Config] keys missing, out of place or
// spelled otherwise (that section is read by position and exact name), a
// device section without one of its connections, map entries beyond the
// count, sections that hold devices the load does not read, later copies of
// a section or a key, keys that belong to no section the load reads, values
// longer than the load reads, a device section whose MACID is not its own.
// Sections the program does not know are allowed. Every problem, in file
// order; empty for a file that is read whole (or that cannot be read).
QList<SettingsFileError> CheckSettingsFile(const QString &path);

// Reads path as ReadSettingsFile does, and refuses what CheckSettingsFile
// finds as well: the file that a comparison or a write is made from. On
// failure *errors lists every problem, the load's own first.
bool ReadWholeSettingsFile(const QString &path, ProjectConfig &config,
                           QList<SettingsFileError> *errors = nullptr);
