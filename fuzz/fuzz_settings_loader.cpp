// The settings loader on arbitrary file content. No input may crash or reach
// outside an array; a refused load reports once and leaves offline mode off;
// an accepted one survives a save and reload unchanged, and every view that
// computes from what was loaded (the memory map, the tables, the device
// configuration, the settings texts, the frames an apply would send) takes
// it without overflow. The check of what a load passes over reads any file;
// a file it passes is saved as one it passes.

#include "link/DeviceApply.h"
#include "link/Frames.h"
#include "model/DeviceConfig.h"
#include "model/GatewayTexts.h"
#include "model/MemoryMap.h"
#include "model/ProjectConfig.h"
#include "model/Settings.h"
#include "model/TableViews.h"
#include "modules/ParaDef.h"
#include "platform/ScriptedPrompt.h"
#include "signals/Signal.h"
#include "signals/SignalFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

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

// The memory map window's model of one area, opened on the loaded lists:
// what it shows stays inside the area, and whatever it rebuilds fits a list.
void OpenMap(MapArea which) {
    MemoryMapArea area(which);
    RowColourSource colours(1);
    area.Clear();
    area.BuildRows(Project, colours);
    area.ShowLists(Project);
    for (int r = 1; r <= area.RowCount(); ++r) {
        const AddressRow &row = area.Row(r);
        if (!row.Mapped()) continue;
        const int from = row.From.toInt() - area.AddressBase;
        const int to = row.To.toInt() - area.AddressBase;
        if (from < 0 || to >= MapAreaBytes || to - from + 1 != row.Length()) abort();
    }
    for (const UnshownEntry &u : area.Unshown)
        if (area.UnshownText(u, Project).isEmpty()) abort();
    for (int n = 0; n < MapAreaBytes; ++n)
        (void)area.OwnerText(n);
    MemCmdList list;
    (void)area.BuildListKeeping(list);
    if (list.Count < 0 || list.Count > MaxMemCmds) abort();
    (void)area.AutoMap();
    if (area.BuildList(list))
        (void)Frames::SetInputMemMap(
            Project.NetId, std::span<const MemCmdEntry>(list.Entries, size_t(list.Count)));
}

// The device configuration dialog's model of every connection, and the
// apply it would send for every used slot.
void OpenDeviceConfiguration() {
    auto w = std::make_unique<DeviceWorkingCopy>();
    TakeWorkingCopy(*w);
    w->NodeCount = 0;
    for (int mac = 0; mac < MaxDevices && w->NodeCount < MaxDeviceNodes; ++mac)
        if (w->Devices[mac].MacId != EmptyMacId)
            w->Nodes[++w->NodeCount] = DiagramNode{uint8_t(mac), w->Devices[mac].Description};
    for (DeviceEntry &d : w->Devices) {
        for (IoConnection &c : d.Connections) {
            IoTable t;
            t.LoadRows(c);
            bool mapInvalid = false;
            (void)t.EditorTextForCurrent();
            t.RecalculateSizes(c, mapInvalid);
            (void)t.HasData();
            (void)t.CheckDelete(c);
        }
    }
    (void)DeviceApplyPlan(Project.NetId, *w);
}

void OpenViews() {
    OpenMap(AreaInput);
    OpenMap(AreaOutput);
    (void)DeviceTableContent();
    (void)AddressTableContent();
    (void)StatusTableContent();
    for (int port = 1; port <= 2; ++port)
        (void)PortLabel(port, Project.ComPorts, Project.StationPerComPort, PortLabelMoment::Shown,
                        QString());
    (void)DnmVersionText(Project.DnmVersion);
    OpenDeviceConfiguration();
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
    // The check of what a load passes over reads any file, and places what
    // it names on the file's lines (ended by a line feed, a carriage return
    // or both).
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const int lines = int(bytes.count('\n') + bytes.count('\r')) + 1;
    // The signals' own section: every bad line said, every signal read and
    // written back inside its area.
    {
        SignalLoad load;
        if (ReadSignalsFile(input, load)) {
            for (const SettingsFileError &e : load.Bad)
                if (e.Text().isEmpty()) abort();
            std::array<uint8_t, SignalAreaBytes> area{};
            for (const Signal &s : load.Signals) {
                const double raw = DecodeRaw(s, area);
                QString why;
                EncodeValue(s, s.ToValue(raw), area, &why);
            }
        }
    }
    const QList<SettingsFileError> skipped = CheckSettingsFile(input);
    for (const SettingsFileError &e : skipped)
        if (e.Line < 0 || e.Line > lines || e.Text().isEmpty()) abort();
    const bool whole = skipped.isEmpty();
    // The reset of a new file leaves texts such as the version lines; start
    // every input from nothing so that a failure reproduces from its file.
    Project = ProjectConfig{};
    ResetAll();
    const bool loaded = LoadSettingsFile(input);
    if (Project.InputMemCmdCount < 0 || Project.InputMemCmdCount > MaxMemCmds) abort();
    if (Project.OutputMemCmdCount < 0 || Project.OutputMemCmdCount > MaxMemCmds) abort();
    if (Diagram.OfflineMode) abort();
    if (!loaded) {
        // The message, with where the load stopped beneath it.
        const QStringList said = prompt.Messages();
        if (said.size() != 1 || !said[0].startsWith(QStringLiteral("Read INI File Error\n\n")))
            abort();
        return 0;
    }
    if (!prompt.Records.isEmpty()) abort();
    OpenViews();

    // What was accepted is written in a form that loads back to itself.
    const QByteArray once = SaveFresh(first);
    ResetAll();
    if (!LoadSettingsFile(first)) abort();
    if (SaveFresh(second) != once) abort();
    // A file read whole is saved as one read whole.
    if (whole && !CheckSettingsFile(first).isEmpty()) abort();
    return 0;
}
