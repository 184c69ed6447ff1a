/*
 * Keeps the last folder for each file kind as a user preference under "Folders/" plus the kind.
 * The open and save prompts start there, and the folder of whatever is picked is remembered.
 */
#include "platform/FileFolders.h"

#include "platform/UserPrefs.h"

#include <QDir>
#include <QFileInfo>

namespace {
QString Key(const QString &kind) {
    return QStringLiteral("Folders/") + kind;
}
} // namespace

QString LastFolder(const QString &kind, const QString &fallback) {
    const QString folder = UserPref(Key(kind));
    // A stored folder that no longer exists falls back to the caller's folder.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return fallback;
}

void RememberFolderOf(const QString &kind, const QString &pickedPath) {
    // A cancelled dialog returns "", which leaves the remembered folder unchanged.
    if (pickedPath.isEmpty()) return;
    SetUserPref(Key(kind), QFileInfo(pickedPath).absolutePath());
}

QString AskOpenFile(const QString &kind, FileDialogRequest req) {
    req.InitialDir = LastFolder(kind, req.InitialDir);
    const QString path = UserPrompt().OpenFile(req);
    RememberFolderOf(kind, path);
    return path;
}

QString AskSaveFile(const QString &kind, FileDialogRequest req) {
    req.InitialDir = LastFolder(kind, req.InitialDir);
    const QString path = UserPrompt().SaveFile(req);
    RememberFolderOf(kind, path);
    return path;
}
