// backup, verify and restore over a plant's inventory: every gateway on a
// session of its own, so many run side by side in the one event loop.

#include "cli/CommandParts.h"
#include "cli/Console.h"
#include "cli/FleetProgress.h"
#include "cli/Output.h"
#include "commission/Compare.h"
#include "commission/Plan.h"
#include "fleet/FleetReport.h"
#include "fleet/Inventory.h"
#include "link/Session.h"
#include "model/Settings.h"
#include "platform/SideBySide.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMap>
#include <QSaveFile>

#include <memory>

namespace {

// The inventory, or its problems printed and ExitUsage.
int LoadInventory(const CliArgs &args, bool needFiles, Inventory &inventory) {
    // Callers test the result as a boolean, so this relies on ExitOk being zero and ExitUsage not.
    // File requirements are checked only when the inventory itself has no problems, so a broken
    // inventory reports only its own problems.
    inventory = ReadInventory(args.Inventory);
    QList<InventoryProblem> problems = inventory.Problems;
    if (needFiles && problems.isEmpty()) problems << RequireFiles(inventory);
    if (problems.isEmpty()) return ExitOk;
    // Every problem is listed, one per indented line, under one heading. This runs before any
    // session opens, so nothing has been sent yet.
    QString text = QStringLiteral("Cannot use the inventory %1; nothing was sent:\n")
                       .arg(QDir::toNativeSeparators(args.Inventory));
    for (const InventoryProblem &p : problems)
        text += QStringLiteral("  %1\n").arg(p.Show());
    PrintErr(text);
    return ExitUsage;
}

// One gateway of the plant: its inventory line, its file and its row.
struct Plant {
    InventoryEntry Entry;
    std::unique_ptr<ProjectConfig> File; // null when refused
    // The steps fill in Row as they go, and Report reads only Row. A non-empty Row.Result before
    // RunAll marks the gateway as already decided.
    FleetRow Row;
};

// Returns one shared Plant per inventory entry, in inventory order, so the report rows follow the
// inventory. The shared_ptr is copied into each coroutine, and the copy keeps its Plant alive for
// as long as the coroutine runs.
QList<std::shared_ptr<Plant>> Gateways(const Inventory &inventory, bool readFiles) {
    QList<std::shared_ptr<Plant>> all;
    for (const InventoryEntry &e : inventory.Entries) {
        auto g = std::make_shared<Plant>();
        g->Entry = e;
        g->Row.Name = e.Name;
        g->Row.Address = e.Address;
        if (readFiles) {
            // Read whole, as a single restore reads it: a key the loader
            // passes over would be written as its reset value.
            auto config = std::make_unique<ProjectConfig>();
            QList<SettingsFileError> errors;
            // On refusal File stays null and the Result is set, so RunAll skips this gateway
            // without connecting. Each loader error becomes one line of the detail.
            if (ReadWholeSettingsFile(e.File, *config, &errors)) {
                g->File = std::move(config);
            } else {
                QStringList lines;
                for (const SettingsFileError &err : errors)
                    lines << err.Text();
                g->Row.Result = QStringLiteral("refused file");
                g->Row.Detail = lines.join(QLatin1Char('\n'));
                g->Row.Exit = ExitUsage;
            }
        }
        all << g;
    }
    return all;
}

// The table or JSON on standard output, the JUnit file; the worst status.
int Report(const CliArgs &args, const QString &command,
           const QList<std::shared_ptr<Plant>> &gateways, bool withBackup) {
    // The exits are gathered beside the rows so that a failure to write the JUnit file can add its
    // own status without changing any row.
    QList<FleetRow> rows;
    QList<int> exits;
    for (const auto &g : gateways) {
        rows << g->Row;
        exits << g->Row.Exit;
    }
    if (args.Json)
        PrintOut(QString::fromUtf8(
            QJsonDocument(FleetJson(rows, command)).toJson(QJsonDocument::Indented)));
    else
        PrintOut(FleetTable(rows, withBackup));
    // QSaveFile replaces the target only on commit. A failed open, write or commit therefore
    // leaves any earlier file as it was, and adds ExitUsage to the worst status.
    if (!args.JUnit.isEmpty()) {
        QSaveFile out(args.JUnit);
        if (!out.open(QIODevice::WriteOnly) ||
            out.write(FleetJUnit(
                rows, QStringLiteral("%1 %2").arg(QLatin1String(CliProgram), command))) < 0 ||
            !out.commit()) {
            PrintErr(QStringLiteral("Cannot write %1: %2\n")
                         .arg(QDir::toNativeSeparators(args.JUnit), out.errorString()));
            exits << ExitUsage;
        }
    }
    return WorstExit(exits);
}

// The callback holds progress by reference, so the FleetProgress must outlive the read. Example: 3
// of 19 read gives 3*100/19 = 15 by integer division, "reading 15 %". A maximum of 0 shows 0
// rather than dividing by zero.
SnapshotOptions Reading(FleetProgress &progress, const QString &name) {
    SnapshotOptions o;
    o.Progress = [&progress, name](int done, int maximum) {
        progress.Update(name,
                        QStringLiteral("reading %1 %").arg(maximum > 0 ? done * 100 / maximum : 0));
    };
    return o;
}

// Reads the gateway on its own session, leaving its link open for a write
// when asked; the row says why when it could not be read.
Task<std::optional<Snapshot>> ReadOne(GatewaySession &session, Plant &g, FleetProgress &progress,
                                      bool keepOpen = false) {
    // The update comes before connecting, so the gateway shows as running at once, even while the
    // connection is still pending.
    progress.Update(g.Row.Name, QStringLiteral("reading"));
    SnapshotResult r =
        co_await ConnectAndSnapshotAsync(session, g.Entry.Address, Reading(progress, g.Row.Name));
    // A failed read always closes the link. A successful one keeps it open only when asked, as
    // restore does, so the write goes over the same link.
    if (!keepOpen || !r.Ok()) session.Link().Close();
    if (!r.Ok()) {
        // Both kinds of failure end in ExitUnreachable; only the result words tell an unreachable
        // gateway from a failed read.
        g.Row.Result = r.Result == SnapshotResult::Status::Unreachable
                           ? QStringLiteral("unreachable")
                           : QStringLiteral("read failed");
        g.Row.Detail = r.Message;
        g.Row.Exit = ExitUnreachable;
        co_return std::nullopt;
    }
    co_return std::move(r.Data);
}

// Adds the module-error warning on a line of its own after any detail already there; an empty
// warning changes nothing.
void Warn(Plant &g, const Snapshot &s) {
    const QString warning = ModuleErrorWarning(s, g.Entry.Address);
    if (!warning.isEmpty())
        g.Row.Detail =
            g.Row.Detail.isEmpty() ? warning : g.Row.Detail + QLatin1Char('\n') + warning;
}

// Runs job for every gateway not yet decided (a refused file), with the
// progress and the time of each.
void RunAll(const CliArgs &args, QList<std::shared_ptr<Plant>> &gateways, FleetProgress &progress,
            const std::function<Task<void>(GatewaySession &, Plant &)> &job) {
    // The inner coroutine takes its values as parameters, not captures. A coroutine frame holds
    // copies of its parameters, but captures live in the closure, and that closure is a temporary
    // gone once this call returns. progress and job's targets are still reached by reference.
    RunSideBySide(int(gateways.size()), args.Jobs, [&](int i) -> Task<void> {
        return [](std::shared_ptr<Plant> g, FleetProgress &progress,
                  std::function<Task<void>(GatewaySession &, Plant &)> job) -> Task<void> {
            // An already-decided gateway is only reported as done; no session is opened for it.
            if (!g->Row.Result.isEmpty()) {
                progress.Done(g->Row.Name, g->Row.Result);
                co_return;
            }
            QElapsedTimer clock;
            clock.start();
            // Each gateway gets a session of its own. The link is closed after the job whatever
            // the job left open, and Ms covers the whole job, connecting included.
            auto session = std::make_unique<GatewaySession>();
            co_await job(*session, *g);
            session->Link().Close();
            g->Row.Ms = clock.elapsed();
            progress.Done(g->Row.Name, g->Row.Result);
        }(gateways[i], progress, job);
    });
    // Finish comes after every gateway, so the report that follows starts below the progress
    // block.
    progress.Finish();
}

} // namespace

// Backup needs no settings files. The output folder and its parents are made before any gateway is
// read, so a failure there reads nothing.
int FleetBackup(const CliArgs &args) {
    Inventory inventory;
    if (const int rc = LoadInventory(args, false, inventory)) return rc;
    const QString dir = args.Output;
    if (!QDir().mkpath(dir)) {
        PrintErr(QStringLiteral("Cannot make the folder %1\n").arg(QDir::toNativeSeparators(dir)));
        return ExitUsage;
    }
    auto gateways = Gateways(inventory, false);
    FleetProgress progress(StderrIsTerminal(), int(gateways.size()));
    RunAll(args, gateways, progress, [&](GatewaySession &session, Plant &g) -> Task<void> {
        return [](GatewaySession &session, Plant &g, FleetProgress &progress,
                  QString dir) -> Task<void> {
            const std::optional<Snapshot> s = co_await ReadOne(session, g, progress);
            if (!s) co_return;
            Warn(g, *s);
            QString error;
            // Each snapshot is saved as the entry's name plus ".ini" in the output folder. An
            // empty returned path means not saved, with the reason in error; otherwise the
            // returned path is what the row reports as the backup.
            const QString saved = SaveNewSettingsFile(
                s->Config, QDir(dir).filePath(g.Entry.Name + QStringLiteral(".ini")), true, &error);
            if (saved.isEmpty()) {
                g.Row.Result = QStringLiteral("not saved");
                g.Row.Detail = error;
                g.Row.Exit = ExitUsage;
                co_return;
            }
            g.Row.Result = QStringLiteral("saved");
            g.Row.Backup = QDir::toNativeSeparators(saved);
            g.Row.Exit = ExitOk;
        }(session, g, progress, dir);
    });
    return Report(args, QStringLiteral("backup"), gateways, true);
}

// Verify compares the file as side A against the gateway as side B, and only the differences
// count.
int FleetVerify(const CliArgs &args) {
    Inventory inventory;
    if (const int rc = LoadInventory(args, true, inventory)) return rc;
    auto gateways = Gateways(inventory, true);
    FleetProgress progress(StderrIsTerminal(), int(gateways.size()));
    RunAll(args, gateways, progress, [&](GatewaySession &session, Plant &g) -> Task<void> {
        return [](GatewaySession &session, Plant &g, FleetProgress &progress) -> Task<void> {
            const std::optional<Snapshot> s = co_await ReadOne(session, g, progress);
            if (!s) co_return;
            const Comparison c = Compare(*g.File, s->Config, CompareScope::DifferencesOnly);
            if (c.Identical()) {
                g.Row.Result = QStringLiteral("same");
                g.Row.Exit = ExitOk;
            } else {
                // The differing groups are listed in WritableGroups order, not in the order the
                // differences come. Differences in two groups read "differs in X, Y", where X
                // comes before Y in WritableGroups.
                GroupSet differing;
                for (const FieldComparison &f : c.Differences())
                    differing.Add(f.Grp);
                for (Group grp : WritableGroups)
                    if (differing.Has(grp)) g.Row.Groups << GroupName(grp);
                g.Row.Result =
                    QStringLiteral("differs in %1").arg(g.Row.Groups.join(QStringLiteral(", ")));
                g.Row.Detail = DiffLines(c, QStringLiteral("file"), QStringLiteral("gateway"))
                                   .join(QLatin1Char('\n'));
                g.Row.Exit = ExitDiffers;
            }
            // Warn comes last, so the module warning follows the difference lines in the detail.
            Warn(g, *s);
        }(session, g, progress);
    });
    return Report(args, QStringLiteral("verify"), gateways, false);
}

// Restore: the Interrupts object is installed for the whole run, so a first Ctrl-C is seen by
// every gateway's checks and by the write's StopRequested.
int FleetRestore(const CliArgs &args) {
    Inventory inventory;
    if (const int rc = LoadInventory(args, true, inventory)) return rc;
    auto gateways = Gateways(inventory, true);
    const Interrupts interrupts;
    FleetProgress progress(StderrIsTerminal(), int(gateways.size()));
    // What a second Ctrl-C prints: where every running gateway stands.
    QMap<QString, QString> standing;
    // The text is rebuilt each time standing changes, because the signal handler may only copy
    // bytes that are already prepared. A QMap lists the standing gateways sorted by name.
    auto prepareInterruptText = [&] {
        QString text = QStringLiteral("%1: ended at once.").arg(QLatin1String(CliProgram));
        if (standing.isEmpty()) text += QStringLiteral(" Nothing was being written.");
        for (auto i = standing.cbegin(); i != standing.cend(); ++i)
            text += QLatin1Char('\n') + i.value();
        SetInterruptText(text);
    };
    // Prepared once before any write, so a second Ctrl-C that comes early says that nothing was
    // being written.
    prepareInterruptText();

    PlanOptions options;
    options.Reset = args.Reset;
    // AllGroups forces every group into the plan; without it Force keeps its default.
    if (args.AllGroups) options.Force = GroupSet::All();

    RunAll(args, gateways, progress, [&](GatewaySession &session, Plant &g) -> Task<void> {
        return [](GatewaySession &session, Plant &g, FleetProgress &progress,
                  const Interrupts &interrupts, const CliArgs &args, PlanOptions options,
                  QMap<QString, QString> &standing, std::function<void()> prepare) -> Task<void> {
            const QString &name = g.Row.Name;
            const QString &address = g.Entry.Address;
            auto stopped = [&] {
                g.Row.Result = QStringLiteral("stopped, nothing written");
                g.Row.Exit = ExitStopped;
            };
            // A stop requested before the read leaves the gateway "not started"; one that comes
            // after the read leaves it "stopped, nothing written". Both end in ExitStopped.
            if (interrupts.Requested()) {
                g.Row.Result = QStringLiteral("not started");
                g.Row.Exit = ExitStopped;
                co_return;
            }
            // keepOpen is true, so the link used for the read stays open for ExecuteWriteAsync.
            const std::optional<Snapshot> s = co_await ReadOne(session, g, progress, true);
            if (!s) co_return;
            if (interrupts.Requested()) co_return stopped();
            Warn(g, *s);
            // The plan runs from the gateway's current settings toward the file's. A refused plan,
            // an empty one and a dry run each settle the row before any request is sent.
            const WritePlan plan = BuildWritePlan(s->Config, *g.File, options);
            if (plan.Refused()) {
                QStringList problems;
                for (const PlanProblem &p : plan.Problems)
                    problems << p.Text();
                g.Row.Result = QStringLiteral("refused");
                g.Row.Detail = QStringLiteral("%1 cannot be written to a gateway as it is; "
                                              "nothing was sent:\n")
                                   .arg(g.Entry.File) +
                               problems.join(QLatin1Char('\n'));
                g.Row.Exit = ExitUsage;
                co_return;
            }
            if (plan.Empty()) {
                g.Row.Result = QStringLiteral("identical");
                g.Row.Exit = ExitOk;
                co_return;
            }
            // In a dry run the plan text becomes the detail, which is printed later on standard
            // output; the exit stays ExitOk.
            if (args.DryRun) {
                g.Row.Result = QStringLiteral("dry run: %1 requests").arg(plan.RequestCount());
                g.Row.Detail = PlanText(plan);
                g.Row.Exit = ExitOk;
                co_return;
            }

            WriteOptions write;
            write.BackupName = name;
            // A plant is never left half-written at one gateway while the
            // others go on: a failure or a stop writes its backup back.
            write.RollbackOnFailure = true;
            QString backupPath;
            bool rollingBack = false;
            WriteObserver observer;
            // One plain line per phase: the requests and the reads tell their
            // progress within it.
            QString phaseText;
            // "Rolling back" sets rollingBack for the rest of the write, so the steps after it are
            // labelled as the roll back's. The "Writing" phase alone makes no update, because each
            // Step already reports "writing request i of n". phaseText is kept for ReadProgress.
            observer.Phase = [&](const QString &phase) {
                if (phase == QStringLiteral("Rolling back")) rollingBack = true;
                phaseText = phase.toLower();
                if (phase != QStringLiteral("Writing")) progress.Update(name, phaseText);
            };
            // The backup path is remembered so that the standing lines can give the command that
            // writes it back.
            observer.BackupSaved = [&](const QString &path) { backupPath = path; };
            observer.StopDeferred = [&](const QString &text) { progress.Update(name, text); };
            // i counts from 0. Example: i=2 and n=19 show "writing request 3 of 19", and the
            // standing line names that request as the last one sent. The interrupt text is rebuilt
            // for every request.
            observer.Step = [&](int i, int n, const PlanStep &step) {
                const QString label =
                    QStringLiteral("%1request %2 of %3, %4")
                        .arg(rollingBack ? QStringLiteral("the roll back's ") : QString(),
                             QString::number(i + 1), QString::number(n), step.Name);
                progress.Update(name, QStringLiteral("%1request %2 of %3")
                                          .arg(rollingBack ? QStringLiteral("rolling back ")
                                                           : QStringLiteral("writing "),
                                               QString::number(i + 1), QString::number(n)));
                standing[name] =
                    QStringLiteral("%1 (%2): the last request sent was %3; it may "
                                   "hold part of "
                                   "the write. To write its backup back:\n  %4")
                        .arg(name, address, label, RestoreCommand(backupPath, address));
                prepare();
            };
            // Example: 5 of 20 read during a phase gives that phase's lower-case name followed by
            // "25 %". A maximum of 0 shows 0 %.
            observer.ReadProgress = [&](int done, int maximum) {
                progress.Update(
                    name, QStringLiteral("%1 %2 %").arg(
                              phaseText, QString::number(maximum > 0 ? done * 100 / maximum : 0)));
            };
            // The write asks this callback for stops; a deferred stop's text is shown as the
            // gateway's state.
            observer.StopRequested = [&] { return interrupts.Requested(); };
            const WriteReport report =
                co_await ExecuteWriteAsync(session, *s, *g.File, plan, options, write, observer);
            // Once the write has returned, the gateway is no longer mid-request, so it leaves
            // standing and the interrupt text is rebuilt without it.
            standing.remove(name);
            prepare();

            g.Row.Result = ResultWords(report);
            g.Row.Exit = ExitOf(report);
            g.Row.Backup = QDir::toNativeSeparators(report.BackupPath);
            // The detail holds the report's message and, when there was a roll back, its message
            // too. The restore command is added only when the write did not finish, something was
            // written, no roll back completed and a backup exists: the gateway may then hold part
            // of the write.
            QStringList detail{report.Message};
            if (report.Rollback)
                detail << QStringLiteral("Roll back: %1").arg(report.Rollback->Message);
            if (!report.Done() && report.Wrote() &&
                (!report.Rollback || !report.Rollback->Done()) && !report.BackupPath.isEmpty())
                detail << QStringLiteral("To write the backup back:\n  %1")
                              .arg(RestoreCommand(report.BackupPath, address));
            g.Row.Detail = detail.join(QLatin1Char('\n'));
        }(session, g, progress, interrupts, args, options, standing, prepareInterruptText);
    });
    // Rows that ended ExitOk with a detail are printed on standard output as plans, before the
    // table.
    if (args.DryRun)
        for (const auto &g : gateways)
            if (g->Row.Exit == ExitOk && !g->Row.Detail.isEmpty())
                PrintOut(QStringLiteral("Plan for %1 (%2) (dry run: nothing is written):\n%3\n")
                             .arg(g->Row.Name, g->Row.Address, g->Row.Detail));
    // The details of what did not go as asked, on standard error.
    for (const auto &g : gateways)
        if (g->Row.Exit != ExitOk && !g->Row.Detail.isEmpty())
            PrintErr(
                QStringLiteral("%1 (%2): %3\n").arg(g->Row.Name, g->Row.Address, g->Row.Detail));
    return Report(args, QStringLiteral("restore"), gateways, true);
}
