#pragma once
// The INI settings file: writing the configuration model to it and reading
// it back. The window around these (disconnecting first, the file dialogs,
// building the offline diagram and the mode title) belongs to the main window.

#include <QString>

// File dialog filter and the default file name, in the program directory.
inline constexpr char SettingsFileFilter[] = "INI Files (*.ini)|*.ini";
inline constexpr char SettingsFileName[] = "NETGWDNM.ini";

// ProgramDir() joined with SettingsFileName: where "&Save Setting" writes.
QString DefaultSettingsPath();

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
