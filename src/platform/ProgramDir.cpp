#include "platform/ProgramDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// An installed program never writes beside itself, even run by root who
// could: not into the folder the build installs it to, nor anywhere in /usr.
bool IsInstalledLocation(const QFileInfo &dir) {
    const QString canonical = dir.canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(dir.absoluteFilePath()) : canonical;
    if (path == QLatin1String("/usr") || path.startsWith(QLatin1String("/usr/"))) return true;
#ifdef GX_INSTALL_BINDIR
    const QFileInfo bindir(QStringLiteral(GX_INSTALL_BINDIR));
    if (!bindir.canonicalFilePath().isEmpty() && path == bindir.canonicalFilePath()) return true;
#endif
    return false;
}

} // namespace

QString ProgramDirFor(const QString &exeDir) {
    if (!exeDir.isEmpty()) {
        const QFileInfo info(exeDir);
        if (info.isDir() && info.isWritable() && !IsInstalledLocation(info))
            return QDir::cleanPath(info.absoluteFilePath());
    }
    // Installed, or under a read-only folder: settings go to the user's own data.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(data);
    return QDir::cleanPath(data);
}

QString ProgramDir() {
    const QString exeDir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return ProgramDirFor(exeDir);
}
