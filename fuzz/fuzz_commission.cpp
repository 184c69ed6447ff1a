// Comparison and write plan over two settings files. The input is two files
// joined by a NUL byte: the first becomes a simulated gateway, the second the
// file to write. The plan, carried out frame by frame by the simulator's own
// protocol (an implementation independent of the utility's), must leave a
// gateway that compares equal to the file; every request must be answered as
// the plan expects; and an identical pair must give no plan.

#include "GatewayModel.h"
#include "GatewayProtocol.h"
#include "commission/Compare.h"
#include "commission/Plan.h"
#include "model/Settings.h"
#include "platform/ScriptedPrompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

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

// What the simulated gateway accepts in a COM port or bus write; the engine
// leaves judging those codes to the gateway.
bool GatewayTakes(const ProjectConfig &c) {
    for (const ComPortSetting &p : c.ComPorts)
        if (p.BaudRate.Raw == 0 || (p.DataBit != 7 && p.DataBit != 8) || p.ParityBit > 2 ||
            p.StopBit < 1 || p.StopBit > 2 || p.EnableMode > 4)
            return false;
    return c.MasterBaudCode <= 2;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static ScriptedPrompt prompt;
    static const QString first = TempPath("a.ini");
    static const QString second = TempPath("b.ini");
    static const bool cleanUp = [] {
        return std::atexit([] {
                   QFile::remove(first);
                   QFile::remove(second);
               }) == 0;
    }();
    (void)cleanUp;
    SetUserPrompt(&prompt);

    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype nul = input.indexOf('\0');
    if (nul < 0) return 0;
    auto a = std::make_unique<ProjectConfig>();
    auto b = std::make_unique<ProjectConfig>();
    if (!Load(first, input.left(nul), *a) || !Load(second, input.mid(nul + 1), *b)) return 0;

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
    if (!GatewayTakes(*b)) return 0;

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
