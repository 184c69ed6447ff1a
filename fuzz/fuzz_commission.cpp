// Comparison and write plan over two settings files. The input is two files
// joined by a NUL byte: the first becomes a simulated gateway, the second the
// file to write. The plan, carried out frame by frame by the simulator's own
// protocol (an implementation independent of the utility's), must leave a
// gateway that compares equal to the file; a plan that is not refused must
// have every request answered as it expects, none with an exception; and an
// identical pair must give no plan.
//
// After a second NUL, the input may say how to edit the second file as a
// hand does: a line removed, a key or section renamed, a line moved. Nothing
// may be written from the edited file that the file did not hold: it is
// refused as read in part, or it reads whole to the same configuration.

#include "GatewayModel.h"
#include "GatewayProtocol.h"
#include "commission/Compare.h"
#include "commission/Plan.h"
#include "model/Settings.h"
#include "platform/ScriptedPrompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QString TempPath(const char *name) {
    const QDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                             : QDir::tempPath());
    return dir.filePath(
        QStringLiteral("fuzz_commission_%1_%2").arg(QCoreApplication::applicationPid()).arg(name));
}

bool Load(const QString &path, const QByteArray &bytes, ProjectConfig &c) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) abort();
    f.write(bytes);
    f.close();
    return ReadSettingsFile(path, c);
}

[[noreturn]] void Fail(const char *what, const QString &detail = {}) {
    std::fprintf(stderr, "fuzz_commission: %s %s\n", what, qPrintable(detail));
    abort();
}

// One edit of a file's lines: how[0] picks removing, renaming or moving,
// the next bytes the line, the place and the new character.
QByteArray Edit(const QByteArray &text, const QByteArray &how) {
    QList<QByteArray> lines = text.split('\n');
    auto at = [&](int i) { return int(uint8_t(how.at(i % how.size()))); };
    const int line = (at(1) | at(2) << 8) % int(lines.size());
    switch (at(0) % 3) {
    case 0:
        lines.removeAt(line);
        break;
    case 1: {
        QByteArray &l = lines[line];
        const bool header = l.trimmed().startsWith('[');
        const qsizetype first = header ? l.indexOf('[') + 1 : 0;
        qsizetype end = l.indexOf(header ? ']' : '=');
        if (end < 0) end = l.endsWith('\r') ? l.size() - 1 : l.size();
        if (end <= first) break;
        const qsizetype pos = first + at(3) % (end - first);
        const char c = l.at(pos);
        // A letter in the other case, or another character.
        if (std::isalpha(uint8_t(c)) && at(4) % 2 == 0)
            l[pos] = char(c ^ 0x20);
        else if (at(4) != '\n' && at(4) != '\r')
            l[pos] = char(at(4));
        break;
    }
    default: {
        const QByteArray moved = lines.takeAt(line);
        lines.insert((at(3) | at(4) << 8) % (lines.size() + 1), moved);
        break;
    }
    }
    return lines.join('\n');
}

// The first field a write takes from a file in which two configurations
// differ, or nothing.
QString DifferenceForWrite(const ProjectConfig &a, const ProjectConfig &b) {
    if (a.NetId != b.NetId || a.StationPerComPort != b.StationPerComPort) return "system";
    if (a.MasterMacId != b.MasterMacId || a.MasterBaudCode != b.MasterBaudCode) return "bus";
    for (int n = 0; n < 2; ++n) {
        const ComPortSetting &p = a.ComPorts[n], &q = b.ComPorts[n];
        if (!(p.BaudRate == q.BaudRate) || p.DataBit != q.DataBit || p.ParityBit != q.ParityBit ||
            p.StopBit != q.StopBit || p.EnableMode != q.EnableMode || p.Timeout != q.Timeout)
            return QStringLiteral("COM%1").arg(n + 1);
    }
    for (int mac = 0; mac < MaxDevices; ++mac) {
        const DeviceEntry &d = a.Devices[mac], &e = b.Devices[mac];
        if (d.MacId != e.MacId) return QStringLiteral("device %1").arg(mac);
        for (int c = 0; c < ConnectionsPerDevice; ++c) {
            const IoConnection &x = d.Connections[c], &y = e.Connections[c];
            if (x.InputSize != y.InputSize || x.OutputSize != y.OutputSize ||
                x.PacketRate != y.PacketRate)
                return QStringLiteral("device %1 connection %2").arg(mac).arg(c);
        }
    }
    auto list = [](int32_t n, const MemCmdEntry *x, int32_t m, const MemCmdEntry *y) {
        if (n != m) return false;
        for (int i = 0; i < n && i < MaxMemCmds; ++i)
            if (x[i].StartOffset != y[i].StartOffset || x[i].Length != y[i].Length ||
                x[i].MacId != y[i].MacId || x[i].ConnType != y[i].ConnType ||
                x[i].Direction != y[i].Direction)
                return false;
        return true;
    };
    if (!list(a.InputMemCmdCount, a.InputMemCmds, b.InputMemCmdCount, b.InputMemCmds))
        return "input map";
    if (!list(a.OutputMemCmdCount, a.OutputMemCmds, b.OutputMemCmdCount, b.OutputMemCmds))
        return "output map";
    return {};
}

// The edited file is refused, or reads whole to what the file holds.
void CheckEdit(const QString &path, const QByteArray &text, const QString &editedPath,
               const QByteArray &how) {
    auto whole = std::make_unique<ProjectConfig>();
    if (!ReadWholeSettingsFile(path, *whole)) return;
    const QByteArray edited = Edit(text, how);
    QFile f(editedPath);
    if (!f.open(QIODevice::WriteOnly)) abort();
    f.write(edited);
    f.close();
    auto e = std::make_unique<ProjectConfig>();
    if (!ReadWholeSettingsFile(editedPath, *e)) return;
    const QString field = DifferenceForWrite(*whole, *e);
    if (!field.isEmpty()) Fail("an edited file is read whole but differs in", field);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static ScriptedPrompt prompt;
    static const QString first = TempPath("a.ini");
    static const QString second = TempPath("b.ini");
    static const QString edited = TempPath("c.ini");
    static const bool cleanUp = [] {
        return std::atexit([] {
                   QFile::remove(first);
                   QFile::remove(second);
                   QFile::remove(edited);
               }) == 0;
    }();
    (void)cleanUp;
    SetUserPrompt(&prompt);

    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    if (nul < 0) return 0;
    const qsizetype nul2 = input.indexOf('\0', nul + 1);
    const QByteArray secondText = input.mid(nul + 1, nul2 < 0 ? -1 : nul2 - nul - 1);
    auto a = std::make_unique<ProjectConfig>();
    auto b = std::make_unique<ProjectConfig>();
    const bool loadedB = Load(second, secondText, *b);
    if (loadedB && nul2 >= 0 && nul2 + 1 < input.size())
        CheckEdit(second, secondText, edited, input.mid(nul2 + 1));
    if (!Load(first, input.left(nul), *a) || !loadedB) return 0;

    // The first file as a gateway holds it, and as its upload shows it.
    gxsim::GatewayState state;
    if (!StateFromConfig(*a, state)) return 0;
    auto gateway = std::make_unique<ProjectConfig>();
    ConfigFromState(state, *gateway);
    if (!Compare(*gateway, *gateway).Identical()) Fail("a configuration differs from itself");

    PlanOptions options;
    options.Reset = size % 2 == 1;
    const WritePlan plan = BuildWritePlan(*gateway, *b, options);
    const Comparison before = Compare(*gateway, *b);
    {
        // Leaving out the equal fields leaves the differences as they are.
        const QList<FieldComparison> all = before.Differences();
        const QList<FieldComparison> only =
            Compare(*gateway, *b, CompareScope::DifferencesOnly).Differences();
        if (all.size() != only.size()) Fail("the two scopes list different differences");
        for (qsizetype i = 0; i < all.size(); ++i)
            if (all[i].Text() != only[i].Text()) Fail("the two scopes differ at", all[i].Text());
    }
    if (before.Identical() != plan.Empty() && !plan.Refused())
        Fail("a plan for an identical pair, or none for a differing one");
    if (plan.Refused() || plan.Empty()) return 0;

    for (const PlanStep &step : plan.Steps) {
        const gxsim::Outcome out = gxsim::HandleRequest(state, step.Frame, false);
        if (step.IsReset()) {
            if (!out.reset) Fail("the reset was not taken:", step.Name);
            state.applyReset();
            continue;
        }
        if (out.reply.size() != step.ReplyLength() || (uint8_t(out.reply[7]) & 0x80))
            Fail("not answered as the plan awaits:", step.Name);
    }

    auto after = std::make_unique<ProjectConfig>();
    ConfigFromState(state, *after);
    GroupSet left = Compare(*after, *b).DifferingGroups();
    // Without a reset the gateway runs with its old bus parameters.
    if (plan.BusPendingReset) left.Remove(Group::Bus);
    if (!left.Empty()) {
        QStringList lines;
        for (const FieldComparison &f : Compare(*after, *b).Differences())
            lines << f.Text();
        Fail("the gateway does not hold the file after the plan:", lines.join("; "));
    }
    return 0;
}
