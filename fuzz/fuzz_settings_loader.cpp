// The settings loader on arbitrary file content. No input may crash or reach
// outside an array; a refused load reports once and leaves offline mode off;
// an accepted one survives a save and reload unchanged.

#include "model/ProjectConfig.h"
#include "model/Settings.h"
#include "modules/ParaDef.h"
#include "platform/ScriptedPrompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Memory-backed when available: every save syncs its file to disk.
QString TempPath(const char *name) {
    const QDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                             : QDir::tempPath());
    return dir.filePath(
        QStringLiteral("fuzz_settings_%1_%2").arg(QCoreApplication::applicationPid()).arg(name));
}

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Saves the model to a fresh file and returns its text.
QByteArray SaveFresh(const QString &path) {
    QFile::remove(path);
    if (!SaveSettings(path)) abort();
    return ReadAll(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static ScriptedPrompt prompt;
    static const QString input = TempPath("input.ini");
    static const QString first = TempPath("first.ini");
    static const QString second = TempPath("second.ini");
    static const bool cleanUp = [] {
        return std::atexit([] {
                   for (const QString &p : {input, first, second})
                       QFile::remove(p);
               }) == 0;
    }();
    (void)cleanUp;
    SetUserPrompt(&prompt);
    prompt.Clear();

    {
        QFile f(input);
        if (!f.open(QIODevice::WriteOnly)) abort();
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    ResetAll();
    const bool loaded = LoadSettingsFile(input);
    if (Project.InputMemCmdCount < 0 || Project.InputMemCmdCount > MaxMemCmds) abort();
    if (Project.OutputMemCmdCount < 0 || Project.OutputMemCmdCount > MaxMemCmds) abort();
    if (Diagram.OfflineMode) abort();
    if (!loaded) {
        if (prompt.Messages() != QStringList{QStringLiteral("Read INI File Error")}) abort();
        return 0;
    }
    if (!prompt.Records.isEmpty()) abort();

    // What was accepted is written in a form that loads back to itself.
    const QByteArray once = SaveFresh(first);
    ResetAll();
    if (!LoadSettingsFile(first)) abort();
    if (SaveFresh(second) != once) abort();
    return 0;
}
