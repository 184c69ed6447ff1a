#include "platform/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString ProgramDirFor(const QString &exeDir) {
    if (!exeDir.isEmpty()) {
        const QFileInfo info(exeDir);
        if (info.isDir() && info.isWritable()) return QDir::cleanPath(info.absoluteFilePath());
    }
    // Installed under a read-only folder: settings go to the user's own data.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return QDir::cleanPath(data);
}

QString ProgramDir() {
    const QString exeDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return ProgramDirFor(exeDir);
}
