#pragma once
// Choices kept for the person between runs: the last address connected, the
// folder last used for each kind of file. Apart from the settings file,
// which belongs to the plant, not to whoever runs the program.

#include <QString>

QString UserPref(const QString &key, const QString &fallback = QString());
void SetUserPref(const QString &key, const QString &value);
// Where they are kept (in the user's configuration folder).
QString UserPrefsPath();
