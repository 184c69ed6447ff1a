/*
 * Reads and writes string preferences in one INI file in the user's writable configuration folder;
 * each call opens the file afresh, so a value set is seen by the next read.
 */
#include "platform/UserPrefs.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

QString UserPrefsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("gx4120/user.ini"));
}

QString UserPref(const QString &key, const QString &fallback) {
    const QSettings prefs(UserPrefsPath(), QSettings::IniFormat);
    return prefs.value(key, fallback).toString();
}

void SetUserPref(const QString &key, const QString &value) {
    QSettings prefs(UserPrefsPath(), QSettings::IniFormat);
    prefs.setValue(key, value);
    // A preference that cannot be kept costs nothing but the convenience.
    prefs.sync();
}
