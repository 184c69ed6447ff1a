#pragma once
// File dialogs open in the folder last used for that kind of file (settings
// files, EEPROM images, traffic logs), and in the request's own folder until
// one has been used or when it is gone.

#include "platform/Prompt.h"

#include <QString>

// Both return the path picked, or "" on Cancel.
QString AskOpenFile(const QString &kind, FileDialogRequest req);
QString AskSaveFile(const QString &kind, FileDialogRequest req);

// The folder a dialog for that kind opens in; fallback when none is known.
QString LastFolder(const QString &kind, const QString &fallback);
void RememberFolderOf(const QString &kind, const QString &pickedPath);
