/*
 * Carries out each subcommand once the arguments are parsed: RunCli reports a usage error or
 * dispatches to one function per command, and hands backup, restore and verify runs with
 * --inventory to the plant commands. The reading commands load each side from a settings file, or
 * from a snapshot of the gateway when the operand starts with "gw:", then print a result and
 * return a CliExit status. Restore reads the gateway and builds a plan. It may ask before writing,
 * then reads the gateway again and writes only if nothing changed, turning the WriteReport into a
 * row and a status. Monitor and the signal recording poll the shared link on a timed beat until
 * Ctrl-C or the duration ends. Eeprom copies through a serial ConsoleSession. The commands share
 * the global link and model (TheLink(), Link, Project, Gateway), and most of their exits close the
 * link.
 */
#include "cli/Commands.h"

#include "check/ConfigCheck.h"
#include "cli/CommandParts.h"
#include "cli/Console.h"
#include "cli/Output.h"
#include "commission/Compare.h"
#include "commission/Plan.h"
#include "commission/Snapshot.h"
#include "commission/Write.h"
#include "eeprom/ConsoleSession.h"
#include "eeprom/EepromTransfer.h"
#include "link/Exchange.h"
#include "link/Frames.h"
#include "link/GatewayLink.h"
#include "link/LinkState.h"
#include "model/Settings.h"
#include "modules/ParaDef.h"
#include "platform/Clock.h"
#include "report/CommissioningReport.h"
#include "signals/Recording.h"
#include "signals/SignalFile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <algorithm>
#include <memory>

#include <cstdio>
#include <unistd.h>

namespace {

// A configuration to compare or write, from a file or a gateway.
struct Side {
    // The name printed for this side: the operand exactly as given for a file, or "gw:" followed
    // by the address for a gateway.
    QString Label;
    // Allocated when the Side is built, so LoadSide and ReadFile can fill *Config without checking
    // for null.
    std::unique_ptr<ProjectConfig> Config = std::make_unique<ProjectConfig>();
};

} // namespace

// Groups the write statuses into exit statuses: Refused and BackupFailed give 2, Unreachable and
// LinkLost give 3, NotAcknowledged and Stopped give 4, and PendingReset and StillDiffers both give
// 5.
int ExitOf(WriteStatus s) {
    switch (s) {
    case WriteStatus::Matches:
    case WriteStatus::NothingToWrite:
        return ExitOk;
    case WriteStatus::Refused:
    case WriteStatus::BackupFailed:
        return ExitUsage;
    case WriteStatus::Unreachable:
    case WriteStatus::LinkLost:
        return ExitUnreachable;
    case WriteStatus::NotAcknowledged:
    case WriteStatus::Stopped:
        return ExitNotAcknowledged;
    case WriteStatus::PendingReset:
    case WriteStatus::StillDiffers:
        return ExitStillDiffers;
    }
    // Reached only for a value outside the listed cases, which is reported as 3.
    return ExitUnreachable;
}

// A write's exit status, with its roll back: rolled back is 4 whatever
// failed, a roll back that failed too leaves the gateway unknown.
int ExitOf(const WriteReport &r) {
    // A stop before any request was acknowledged counts as an interrupt (130) rather than a failed
    // write. Stopped after some writes falls through and gives 4, or 6 if its roll back failed.
    if (r.Status == WriteStatus::Stopped && !r.Wrote()) return ExitStopped;
    // No roll back was attempted, so the status alone decides the exit.
    if (!r.Rollback) return ExitOf(r.Status);
    // With a roll back, the original failure no longer matters: a lost link and an unacknowledged
    // request both give 4 when the roll back is done, and 6 when it is not.
    return r.Rollback->Done() ? ExitNotAcknowledged : ExitRollbackFailed;
}

// The short words used for the restore table's result column and in the roll back failure suffix.
// NothingToWrite reads "identical", the same word RestoreOne uses for an empty plan.
QString ResultWord(WriteStatus s) {
    switch (s) {
    case WriteStatus::Matches:
        return QStringLiteral("matches");
    case WriteStatus::NothingToWrite:
        return QStringLiteral("identical");
    case WriteStatus::Refused:
        return QStringLiteral("refused");
    case WriteStatus::BackupFailed:
        return QStringLiteral("backup failed");
    case WriteStatus::Unreachable:
        return QStringLiteral("unreachable");
    case WriteStatus::LinkLost:
        return QStringLiteral("connection lost");
    case WriteStatus::NotAcknowledged:
        return QStringLiteral("not acknowledged");
    case WriteStatus::Stopped:
        return QStringLiteral("stopped");
    case WriteStatus::PendingReset:
        return QStringLiteral("pending reset");
    case WriteStatus::StillDiffers:
        return QStringLiteral("still differs");
    }
    return {};
}

// "'/a b/it''s.ini'": a path a person can paste into a shell as it is.
QString ShellQuoted(const QString &s) {
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen it), and the whole
    // string is wrapped in single quotes. For example, /a b/it's.ini becomes '/a b/it'\''s.ini',
    // which the shell reads back as one word.
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The command that writes a backup back, whatever the interrupted write
// left: every group, so a device download starts the devices again.
QString RestoreCommand(const QString &backup, const QString &address) {
    // The path is given native separators before quoting, and the address is quoted too. For
    // example, backup /b/x.ini and gateway ADDR give: gx4120-cli restore '/b/x.ini' --gateway
    // 'ADDR' --all-groups.
    return QStringLiteral("%1 restore %2 --gateway %3 --all-groups")
        .arg(QLatin1String(CliProgram), ShellQuoted(QDir::toNativeSeparators(backup)),
             ShellQuoted(address));
}

QString ResultWords(const WriteReport &report) {
    // Starts from the status word and replaces it for a stop before any write, so the row agrees
    // with ExitOf's 130. For example, NotAcknowledged with a roll back that lost its link reads
    // "not acknowledged, roll back failed: connection lost".
    QString result = ResultWord(report.Status);
    if (report.Status == WriteStatus::Stopped && !report.Wrote())
        result = QStringLiteral("stopped, nothing written");
    if (report.Rollback)
        result +=
            report.Rollback->Done()
                ? QStringLiteral(", rolled back")
                : QStringLiteral(", roll back failed: %1").arg(ResultWord(report.Rollback->Status));
    return result;
}

QString ModuleErrorWarning(const Snapshot &s, const QString &address) {
    // A module status of 0 gives no warning. Any other value is printed with its number, plus the
    // ModuleErrorText in parentheses only when that text is not empty.
    if (s.ModuleStatus == 0) return {};
    const QString text = ModuleErrorText(s.ModuleStatus);
    return QStringLiteral("Warning: %1 reports module status %2%3.")
        .arg(address, QString::number(s.ModuleStatus),
             text.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(text));
}

namespace {

// Goes to standard error and does not change the exit status: a gateway with a module error is
// still read, compared or written.
void WarnModuleError(const Snapshot &s, const QString &address) {
    const QString warning = ModuleErrorWarning(s, address);
    if (!warning.isEmpty()) PrintErr(warning + QLatin1Char('\n'));
}

// The callback captures progress by reference, so the options must be used while that Progress
// lives. Every caller passes them straight into ConnectAndSnapshot within the same scope.
SnapshotOptions ReadOptions(Progress &progress) {
    SnapshotOptions o;
    o.Progress = [&progress](int done, int maximum) { progress.Reading(done, maximum); };
    return o;
}

// Reads the gateway and leaves the link closed; 0 or the exit status.
int ReadGateway(const QString &address, Progress &progress, Snapshot &out) {
    progress.Phase(QStringLiteral("Reading %1").arg(address));
    SnapshotResult r = ConnectAndSnapshot(address, ReadOptions(progress));
    // The link is closed before the result is checked, so both a failed read and a successful one
    // leave it closed.
    TheLink().Close();
    // Clears the progress line before any message is printed to standard error.
    progress.Finish();
    if (!r.Ok()) {
        PrintErr(r.Message + QLatin1Char('\n'));
        return ExitUnreachable;
    }
    WarnModuleError(*r.Data, address);
    // out is assigned only on success; after a failure it keeps whatever it held.
    out = std::move(*r.Data);
    return ExitOk;
}

enum class Reading {
    // Compared and written only as a whole: a key the load would pass over
    // would be written as its reset value.
    Whole,
    // As File > Load Setting reads it: for listing what it holds.
    AsLoaded,
};

// AsLoaded goes through ReadSettingsFile, which reports at most one problem. Whole goes through
// ReadWholeSettingsFile, which can collect several. Both return 2 when the file is refused.
int ReadFile(const QString &path, ProjectConfig &out, Reading how = Reading::Whole) {
    QList<SettingsFileError> errors;
    if (how == Reading::AsLoaded) {
        SettingsFileError error;
        if (ReadSettingsFile(path, out, &error)) return ExitOk;
        errors << error;
    } else if (ReadWholeSettingsFile(path, out, &errors)) {
        return ExitOk;
    }
    // One problem is printed on one line with its own text. Several get a header with their count
    // followed by one indented line each; for example, three problems print "...: 3 problems" and
    // then three lines.
    if (errors.size() == 1) {
        PrintErr(QStringLiteral("Cannot read the settings file %1\n").arg(errors[0].Text()));
        return ExitUsage;
    }
    QString text = QStringLiteral("Cannot read the settings file %1: %2 problems\n")
                       .arg(path, QString::number(errors.size()));
    for (const SettingsFileError &e : errors)
        text += QStringLiteral("  %1\n").arg(e.Text());
    PrintErr(text);
    return ExitUsage;
}

int LoadSide(const QString &operand, Progress &progress, Side &side, Reading how = Reading::Whole) {
    // Any operand without the gateway form is a file; the label is set before reading, so callers
    // have it even when the read fails.
    if (!IsGatewaySide(operand)) {
        side.Label = operand;
        return ReadFile(operand, *side.Config, how);
    }
    const QString address = GatewayOfSide(operand);
    side.Label = QStringLiteral("gw:") + address;
    // An operand of just "gw:" is a usage error (2), and nothing is contacted.
    if (address.isEmpty()) {
        PrintErr(QStringLiteral("%1: gw: needs an address\n").arg(operand));
        return ExitUsage;
    }
    Snapshot s;
    if (const int rc = ReadGateway(address, progress, s)) return rc;
    *side.Config = s.Config;
    return ExitOk;
}

// names: what each line calls the two sides (DiffSideNames). same: what a
// person at a terminal reads for an identical pair, where silence could
// pass for a hang or a lost output.
int PrintComparison(const Comparison &c, const QString &a, const QString &b,
                    const QStringList &names, const QString &same, bool json) {
    // JSON goes to standard output as a single document. In text mode, differing information
    // fields go to standard error, so standard output holds only the difference lines.
    if (json) {
        PrintOut(
            QString::fromUtf8(QJsonDocument(DiffJson(c, a, b)).toJson(QJsonDocument::Indented)));
    } else {
        for (const FieldComparison &f : c.InformationDiffering())
            PrintErr(QStringLiteral("Information: %1\n").arg(DiffLine(f, names[0], names[1])));
        const QStringList lines = DiffLines(c, names[0], names[1]);
        // The "same" message goes out only when standard error is a terminal, so a script
        // comparing identical sides gets empty output and status 0.
        if (!lines.isEmpty())
            PrintOut(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        else if (StderrIsTerminal())
            PrintErr(same + QLatin1Char('\n'));
    }
    // The status comes from Comparison::Identical and is 0 or 1 whichever output form was chosen.
    return c.Identical() ? ExitOk : ExitDiffers;
}

// ---------------------------------------------------------------- commands

int Backup(const CliArgs &args) {
    // Progress is drawn only when standard error is a terminal.
    Progress progress(StderrIsTerminal());
    // Only the first --gateway is read.
    const QString address = args.Gateways.first();
    Snapshot s;
    if (const int rc = ReadGateway(address, progress, s)) return rc;
    QString path = args.Output;
    QString error;
    // Without -o, SaveNewSettingsFile picks a new file from DefaultBackupPath and returns its
    // path, or an empty path with the error filled in.
    if (path.isEmpty()) {
        // Backups of one gateway taken in the same second keep apart.
        path = SaveNewSettingsFile(s.Config, DefaultBackupPath(address), true, &error);
        if (path.isEmpty()) {
            PrintErr(QStringLiteral("Cannot save the backup: %1\n").arg(error));
            return ExitUsage;
        }
    } else {
        // With -o, missing parent folders are created first; a folder that cannot be made shows up
        // as WriteSettingsFile's error.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!WriteSettingsFile(s.Config, path, &error)) {
            PrintErr(QStringLiteral("Cannot write %1: %2\n").arg(path, error));
            return ExitUsage;
        }
    }
    // The backup's path is the only thing written to standard output, so a script can capture it.
    PrintOut(QDir::toNativeSeparators(path) + QLatin1Char('\n'));
    return ExitOk;
}

int Diff(const CliArgs &args) {
    Progress progress(StderrIsTerminal());
    Side a, b;
    // The pointer array lets the loops below pick a side by index. The outer loop takes files
    // first and gateways second: with operands gw:A and x.ini, x.ini is read first, and if it is
    // refused, gateway A is never contacted.
    Side *const sides[] = {&a, &b};
    // The files first: a file refused sends nothing to a gateway.
    for (const bool gateways : {false, true})
        for (int i = 0; i < 2; ++i)
            if (IsGatewaySide(args.Files[i]) == gateways)
                if (const int rc = LoadSide(args.Files[i], progress, *sides[i])) return rc;
    // DifferencesOnly keeps unchanged fields out of the output; DiffSideNames picks the words each
    // line uses for the two operands.
    return PrintComparison(Compare(*a.Config, *b.Config, CompareScope::DifferencesOnly), a.Label,
                           b.Label, DiffSideNames(args.Files[0], args.Files[1]),
                           QStringLiteral("%1 and %2 are the same").arg(a.Label, b.Label),
                           args.Json);
}

// The file is read before the gateway, so an unreadable file costs no connection. The lines then
// call the two sides "file" and "gateway".
int Verify(const CliArgs &args) {
    Progress progress(StderrIsTerminal());
    Side file;
    if (const int rc = LoadSide(args.Files[0], progress, file)) return rc;
    const QString address = args.Gateways.first();
    Snapshot s;
    if (const int rc = ReadGateway(address, progress, s)) return rc;
    return PrintComparison(Compare(*file.Config, s.Config, CompareScope::DifferencesOnly),
                           file.Label, QStringLiteral("gw:") + address,
                           {QStringLiteral("file"), QStringLiteral("gateway")},
                           QStringLiteral("gw:%1 holds %2").arg(address, file.Label), args.Json);
}

// Prints the plan's problems as indented lines under a header saying nothing was sent; the callers
// return 2 after it.
void PrintProblems(const WritePlan &plan, const QString &file) {
    PrintErr(QStringLiteral("%1 cannot be written to a gateway as it is; nothing was sent:\n")
                 .arg(file));
    for (const PlanProblem &p : plan.Problems)
        PrintErr(QStringLiteral("  %1\n").arg(p.Text()));
}

// Only reads: the plan is built from the gateway's current configuration towards the file's, with
// --reset passed in. A refused plan gives 2, an empty plan prints only its summary to standard
// error, and any other plan prints its text to standard output.
int Plan(const CliArgs &args) {
    Progress progress(StderrIsTerminal());
    Side file;
    if (const int rc = LoadSide(args.Files[0], progress, file)) return rc;
    Snapshot s;
    if (const int rc = ReadGateway(args.Gateways.first(), progress, s)) return rc;
    PlanOptions options;
    options.Reset = args.Reset;
    const WritePlan plan = BuildWritePlan(s.Config, *file.Config, options);
    if (plan.Refused()) {
        PrintProblems(plan, file.Label);
        return ExitUsage;
    }
    if (plan.Empty()) {
        PrintErr(PlanSummary(plan));
        return ExitOk;
    }
    PrintOut(PlanText(plan));
    return ExitOk;
}

// Refuses a --backup that would replace a file: an earlier backup (a retried
// restore would lose the only copy of the state before the first attempt)
// or the file being written.
int CheckBackupTarget(const QString &backup, const QString &input) {
    // Without --backup, ExecuteWrite gets an empty path and the messages promise a new file in the
    // backups folder.
    if (backup.isEmpty()) return ExitOk;
    const QFileInfo b(backup), in(input);
    // isSymLink is checked as well, because QFileInfo::exists follows links and is false for a
    // link whose target is missing; such a link is refused too.
    if (b.exists() || b.isSymLink()) {
        // Canonical paths are compared only when the input exists, since canonicalFilePath is
        // empty for a missing file; this decides which of the two messages explains the refusal.
        const bool same = in.exists() && (b.canonicalFilePath() == in.canonicalFilePath());
        PrintErr(same ? QStringLiteral("--backup %1 is the file being written; nothing was "
                                       "sent.\n")
                            .arg(backup)
                      : QStringLiteral("--backup %1 exists already: a backup never replaces a "
                                       "file. Name a new file, or leave --backup out for a new "
                                       "file in the backups folder. Nothing was sent.\n")
                            .arg(backup));
        return ExitUsage;
    }
    return ExitOk;
}

// Restores one gateway and returns its row for the table. Every exit goes through finish, which
// closes the link and fills in Result and Exit.
RestoreRow RestoreOne(const CliArgs &args, const Side &file, const QString &address,
                      const Interrupts &interrupts) {
    RestoreRow row;
    row.Gateway = address;
    auto finish = [&](const QString &result, int exit) {
        TheLink().Close();
        row.Result = result;
        row.Exit = exit;
        return row;
    };
    // Set before anything is sent, so an immediate end prints that nothing was written. Step
    // replaces this text once requests go out.
    SetInterruptText(QStringLiteral("%1: ended at once; nothing was written to %2.")
                         .arg(QLatin1String(CliProgram), address));
    // Every stop before writing gives 130 with the result "stopped, nothing written".
    auto stoppedBeforeWriting = [&] {
        PrintErr(QStringLiteral("Stopped; nothing was written to %1.\n").arg(address));
        return finish(QStringLiteral("stopped, nothing written"), ExitStopped);
    };
    Progress progress(StderrIsTerminal());
    // Used twice: for the plan and for the check just before writing. It does not close the link.
    auto read = [&]() {
        progress.Phase(QStringLiteral("Reading %1").arg(address));
        SnapshotResult s = ConnectAndSnapshot(address, ReadOptions(progress));
        progress.Finish();
        if (!s.Ok()) PrintErr(s.Message + QLatin1Char('\n'));
        return s;
    };
    const SnapshotResult s = read();
    // The interrupt is checked before the result, so a Ctrl-C that made the read fail is reported
    // as a stop rather than as unreachable.
    if (interrupts.Requested()) return stoppedBeforeWriting();
    if (!s.Ok()) return finish(QStringLiteral("unreachable"), ExitUnreachable);
    WarnModuleError(*s.Data, address);

    PlanOptions options;
    options.Reset = args.Reset;
    // --all-groups makes the plan force every group, not only the groups that differ.
    if (args.AllGroups) options.Force = GroupSet::All();
    const WritePlan plan = BuildWritePlan(s.Data->Config, *file.Config, options);
    if (plan.Refused()) {
        PrintProblems(plan, file.Label);
        return finish(QStringLiteral("refused"), ExitUsage);
    }
    // An empty plan gives 0, with "identical" in the table, and nothing is asked or written.
    if (plan.Empty()) {
        PrintErr(
            QStringLiteral("%1 holds %2 already; nothing was written.\n").arg(address, file.Label));
        return finish(QStringLiteral("identical"), ExitOk);
    }
    // A dry run prints the plan text to standard output and its heading to standard error, and
    // returns 0 without asking or writing.
    if (args.DryRun) {
        PrintErr(QStringLiteral("Plan for %1 (dry run: nothing is written):\n").arg(address));
        PrintOut(PlanText(plan));
        return finish(QStringLiteral("dry run"), ExitOk);
    }

    // No path yet: it is printed once the backup exists, and a declined or
    // failed restore leaves none behind.
    const QString backupAt =
        args.BackupFile.isEmpty()
            ? QStringLiteral("a new file in %1").arg(QDir::toNativeSeparators(BackupFolder()))
            : QStringLiteral("the file named by --backup, saved before the first write");
    // The summary and the backup's destination are shown before the question, so the answer is
    // given knowing both.
    PrintErr(QStringLiteral("Writing %1 onto %2.\n").arg(file.Label, address) + PlanSummary(plan) +
             QStringLiteral("Backup: %1\n").arg(backupAt));
    if (!args.Yes) {
        // Without --yes and with no terminal on standard input, the restore refuses (2) rather
        // than wait on input that cannot come.
        if (!StdinIsTerminal()) {
            PrintErr(QStringLiteral("Not written: without a terminal, restore writes only with "
                                    "--yes.\n"));
            return finish(QStringLiteral("not written"), ExitUsage);
        }
        // Nobody answers a question within a gateway's idle time-out.
        TheLink().Close();
        // AskYes has three outcomes: yes continues, no returns 0 as "declined", and an interrupt
        // is a stop before writing.
        switch (AskYes(QStringLiteral("Write to %1?").arg(address))) {
        case Answer::Yes:
            break;
        case Answer::No:
            PrintErr(QStringLiteral("Nothing was written.\n"));
            return finish(QStringLiteral("declined"), ExitOk);
        case Answer::Interrupted:
            return stoppedBeforeWriting();
        }
    }

    // What is written is what was shown: the gateway is read again and
    // nothing is written when it changed meanwhile.
    const SnapshotResult now = read();
    if (interrupts.Requested()) return stoppedBeforeWriting();
    if (!now.Ok()) return finish(QStringLiteral("unreachable"), ExitUnreachable);
    const Comparison changed =
        Compare(s.Data->Config, now.Data->Config, CompareScope::DifferencesOnly);
    // Any difference between the two reads gives 7. The lines are labelled "as shown" and "now",
    // and nothing is sent.
    if (!changed.Identical()) {
        const QStringList lines =
            DiffLines(changed, QStringLiteral("as shown"), QStringLiteral("now"));
        PrintErr(QStringLiteral("%1 has changed since its plan was shown:\n  %2\n"
                                "Nothing was written. Run the restore again to see the plan for "
                                "the gateway as it is now.\n")
                     .arg(address, lines.join(QStringLiteral("\n  "))));
        return finish(QStringLiteral("changed since the plan"), ExitChanged);
    }
    // Built from now's configuration with the same options, since that is the state ExecuteWrite
    // starts from.
    const WritePlan written = BuildWritePlan(now.Data->Config, *file.Config, options);

    WriteOptions write;
    // Empty when --backup is absent; the message above then named a new file in BackupFolder().
    write.BackupPath = args.BackupFile;
    write.RollbackOnFailure = args.RollbackOnFailure;
    QString backupPath;
    QString stopping;
    // Becomes true once the write reports the "Rolling back" phase, so the step labels and the
    // interrupt text after it name the roll back's requests.
    bool rollingBack = false;
    WriteObserver observer;
    // Each new phase clears a deferred stop note, so the note shows only within the phase that
    // raised it.
    observer.Phase = [&](const QString &phase) {
        if (phase == QStringLiteral("Rolling back")) rollingBack = true;
        stopping.clear();
        progress.Phase(phase);
    };
    // backupPath is kept for the interrupt text written in Step, which tells how to write this
    // backup back.
    observer.BackupSaved = [&](const QString &path) {
        backupPath = path;
        progress.Finish();
        PrintErr(QStringLiteral("Backup of %1 saved: %2\n")
                     .arg(address, QDir::toNativeSeparators(path)));
    };
    // While set, the note replaces the step counter in the progress line.
    observer.StopDeferred = [&](const QString &text) { stopping = text; };
    // i counts from 0 and is shown from 1: i=2 and n=7 give "request 3 of 7, NAME". The interrupt
    // text is rewritten before each request, so an immediate end names the last request sent and
    // prints the restore command for the backup.
    observer.Step = [&](int i, int n, const PlanStep &step) {
        const QString label = QStringLiteral("%1request %2 of %3, %4")
                                  .arg(rollingBack ? QStringLiteral("the roll back's ") : QString(),
                                       QString::number(i + 1), QString::number(n), step.Name);
        SetInterruptText(
            QStringLiteral("%1: ended at once. The last request sent to %2 was %3; the gateway "
                           "may hold part of the write, and its devices may be stopped.\n"
                           "The backup of %2 is %4. To write it back:\n  %5")
                .arg(QLatin1String(CliProgram), address, label,
                     QDir::toNativeSeparators(backupPath), RestoreCommand(backupPath, address)));
        if (!stopping.isEmpty())
            progress.Note(stopping);
        else
            progress.Step(i, n, step.Name);
    };
    observer.ReadProgress = [&](int done, int maximum) { progress.Reading(done, maximum); };
    // ExecuteWrite polls this callback to learn of a Ctrl-C; how it stops after that is up to
    // ExecuteWrite.
    observer.StopRequested = [&] { return interrupts.Requested(); };
    // The write starts from the second read, which was compared with what the plan showed.
    const WriteReport report =
        ExecuteWrite(*now.Data, *file.Config, written, options, write, observer);
    progress.Finish();

    PrintErr(report.Message + QLatin1Char('\n'));
    // PendingReset gives 5; rerunning with --reset lets the gateway restart.
    if (report.Status == WriteStatus::PendingReset)
        PrintErr(QStringLiteral("Run the restore again with --reset to restart the gateway.\n"));
    if (!report.BackupPath.isEmpty())
        PrintErr(QStringLiteral("The backup of %1 is %2\n")
                     .arg(address, QDir::toNativeSeparators(report.BackupPath)));
    if (report.Rollback) PrintErr(QStringLiteral("Roll back: %1\n").arg(report.Rollback->Message));
    // The restore command is printed only when the write is not done, at least one request was
    // acknowledged, no roll back finished, and a backup exists. For example, a failure after three
    // acknowledged writes with no roll back prints it; the same failure with a finished roll back
    // does not.
    if (!report.Done() && report.Wrote() && (!report.Rollback || !report.Rollback->Done()) &&
        !report.BackupPath.isEmpty())
        PrintErr(QStringLiteral("To write the backup back:\n  %1\n")
                     .arg(RestoreCommand(report.BackupPath, address)));
    // Writes counts the acknowledged requests, as the table shows them.
    row.Writes = report.Acknowledged;
    row.Backup = report.BackupPath;
    return finish(ResultWords(report), ExitOf(report));
}

int Restore(const CliArgs &args) {
    // Checked before the settings file is read, so a --backup that would replace a file is refused
    // before any work.
    if (const int rc = CheckBackupTarget(args.BackupFile, args.Files[0])) return rc;
    Side file;
    // The file is read once, as a whole, and the same configuration is written to every gateway.
    if (const int rc = ReadFile(args.Files[0], *file.Config)) return rc;
    file.Label = args.Files[0];
    // One Interrupts covers the whole run: after a Ctrl-C, each remaining gateway gets a "not
    // started" row with 130 instead of being contacted.
    const Interrupts interrupts;
    QList<RestoreRow> rows;
    for (const QString &address : args.Gateways) {
        if (interrupts.Requested()) {
            RestoreRow skipped;
            skipped.Gateway = address;
            skipped.Result = QStringLiteral("not started");
            skipped.Exit = ExitStopped;
            rows << skipped;
            continue;
        }
        rows << RestoreOne(args, file, address, interrupts);
    }
    // The table goes to standard output after every gateway, including skipped ones.
    PrintOut(RestoreTable(rows));
    QList<int> exits;
    for (const RestoreRow &r : rows)
        exits << r.Exit;
    // The run's status is WorstExit over every row's status, skipped rows included.
    return WorstExit(exits);
}

int ExportMap(const CliArgs &args) {
    Progress progress(StderrIsTerminal());
    Side side;
    // Read as File > Load Setting reads it (AsLoaded), with at most one problem reported, because
    // the map only lists what the file holds.
    if (const int rc = LoadSide(args.Files[0], progress, side, Reading::AsLoaded)) return rc;
    const QList<MapRow> rows = MapRows(*side.Config);
    PrintOut(args.Csv ? MapCsv(rows) : MapTable(rows));
    return ExitOk;
}

// 0 clean, 1 warnings only, 2 errors: the worst finding, as a script reads it.
int Check(const CliArgs &args) {
    Progress progress(StderrIsTerminal());
    Side side;
    // A gateway operand is read and closed like any other side before the check runs.
    if (const int rc = LoadSide(args.Files[0], progress, side)) return rc;
    const CheckResult r = CheckConfiguration(*side.Config);
    if (args.Json)
        PrintOut(QString::fromUtf8(
            QJsonDocument(CheckJson(r, side.Label)).toJson(QJsonDocument::Indented)));
    else
        PrintOut(CheckText(r));
    // Any error gives 2; otherwise a result that is not clean (warnings only) reuses 1, and a
    // clean one gives 0.
    if (r.Errors() > 0) return ExitUsage;
    return r.Clean() ? ExitOk : ExitDiffers;
}

// Writes an HTML commissioning report to args.Output. The source names the gateway's address, or
// the file's name without its folder plus the SHA-256 of its contents.
int Report(const CliArgs &args) {
    Progress progress(StderrIsTerminal());
    Side side;
    const QString operand = args.Files[0];
    if (const int rc = LoadSide(operand, progress, side)) return rc;
    ReportSource source;
    if (IsGatewaySide(operand)) {
        source.GatewayAddress = GatewayOfSide(operand);
    } else {
        source.FileName = QFileInfo(operand).fileName();
        source.FileSha256 = FileSha256(operand);
    }
    QString error;
    if (!WriteReportFile(args.Output, CommissioningReportHtml(*side.Config, source), &error)) {
        PrintErr(error + QLatin1Char('\n'));
        return ExitUsage;
    }
    PrintErr(QStringLiteral("Report written: %1\n").arg(QDir::toNativeSeparators(args.Output)));
    return ExitOk;
}

// Blue leaves the switch and reaches the final return, which also gives "blue" for any unlisted
// value.
QString Colour(LineColour c) {
    switch (c) {
    case LineColour::Green:
        return QStringLiteral("green");
    case LineColour::Red:
        return QStringLiteral("red");
    case LineColour::Blue:
        break;
    }
    return QStringLiteral("blue");
}

// Reads the gateway's configuration into the program's model, with the
// progress on standard error; false, the reason printed, when it cannot.
bool AdoptGateway(const QString &address) {
    // Unlike ReadGateway, this leaves the link open, because Monitor and RecordSignals go on
    // polling through it.
    Progress progress(StderrIsTerminal());
    progress.Phase(QStringLiteral("Reading %1").arg(address));
    const SnapshotResult s = ConnectAndSnapshot(address, ReadOptions(progress));
    progress.Finish();
    if (!s.Ok()) {
        PrintErr(s.Message + QLatin1Char('\n'));
        return false;
    }
    WarnModuleError(*s.Data, address);
    // The snapshot goes into the program's model, which the callers then read through Project, for
    // example for the net id and the devices.
    AdoptSnapshot(*s.Data);
    return true;
}

// monitor --signals FILE --csv: the input signals recorded on standard
// output, a row per read of the input area.
int RecordSignals(const CliArgs &args) {
    const QString address = args.Gateways.first();
    SignalLoad load;
    QString error;
    // An unreadable signals file gives 2. Entries listed in load.Bad are only printed and do not
    // stop the recording.
    if (!ReadSignalsFile(args.SignalsFile, load, &error)) {
        PrintErr(error + QLatin1Char('\n'));
        return ExitUsage;
    }
    for (const SettingsFileError &bad : std::as_const(load.Bad))
        PrintErr(bad.Text() + QLatin1Char('\n'));
    QList<Signal> list;
    // Only input signals are kept, since the rows record the input area and pass an all-zero
    // output area.
    for (const Signal &s : std::as_const(load.Signals)) {
        if (s.Area == SignalArea::Input)
            list << s;
        else
            PrintErr(QStringLiteral("%1: left out: an output signal, and the output area is not "
                                    "read back\n")
                         .arg(s.Name));
    }
    // With no input signal left, the command returns 2 before any connection is made.
    if (list.isEmpty()) {
        PrintErr(QStringLiteral("%1: no input signal to record in [%2]\n")
                     .arg(args.SignalsFile, QLatin1String(SignalsSection)));
        return ExitUsage;
    }

    // Created before connecting, so a Ctrl-C during the first read is seen by the loop's first
    // check.
    const Interrupts interrupts;
    if (!AdoptGateway(address)) return ExitUnreachable;
    RecordingHeader header;
    header.Program = VersionText();
    header.Gateway = address;
    header.IntervalMs = args.IntervalMs;
    header.Signals = list;
    for (const Signal &s : std::as_const(list))
        header.Owners << OwnerOf(s, Project).Text;

    // Straight to the descriptor: a full disk or a closed pipe must show at
    // the row that did not get through.
    std::fflush(stdout);
    // Opened on the raw descriptor after stdout was flushed, so earlier buffered output is not
    // overtaken, and a write error surfaces at the row that failed.
    QFile out;
    if (!out.open(STDOUT_FILENO, QIODevice::WriteOnly)) {
        PrintErr(QStringLiteral("Cannot write the recording: %1\n").arg(out.errorString()));
        TheLink().Close();
        return ExitUsage;
    }
    CsvRecording rec(&out);
    QElapsedTimer since;
    since.start();
    PrintErr(QStringLiteral("Recording %1 signals of %2 every %3 ms; Ctrl-C ends.\n")
                 .arg(QString::number(list.size()), address, QString::number(args.IntervalMs)));
    const uint8_t net = Project.NetId;
    // All zeros, standing in for the output area that is never read back.
    const std::array<uint8_t, DataAreaSize> noOutput{};
    // Every exit after Begin goes through end, which writes the closing record and closes the
    // link. Only a lost link and a write error print a message; a stop or the end of the duration
    // end silently.
    auto end = [&](RecordingEnd why, const QString &detail, int exit) {
        rec.End(why, detail, QDateTime::currentDateTime());
        TheLink().Close();
        if (why == RecordingEnd::LinkLost || why == RecordingEnd::WriteError)
            PrintErr(QStringLiteral("The recording ended: %1: %2\n")
                         .arg(CsvRecording::EndWords(why), detail));
        return exit;
    };
    if (!rec.Begin(header, QDateTime::currentDateTime()))
        return end(RecordingEnd::WriteError, rec.ErrorString(), ExitUsage);

    // A duration of 0 gives 0 ms, which the checks below treat as no limit.
    const qint64 durationMs = qint64(args.DurationS) * 1000;
    // Reads keep to the interval's beat from the start; a read that runs
    // late gives up the beats it missed rather than crowding the next.
    qint64 next = 0;
    for (;;) {
        if (interrupts.Requested()) return end(RecordingEnd::Stopped, {}, ExitOk);
        if (durationMs > 0 && since.elapsed() >= durationMs)
            return end(RecordingEnd::DurationOver, QStringLiteral("%1 s").arg(args.DurationS),
                       ExitOk);
        const RequestResult r =
            SendAndWait(Frames::ReadInputData(net), WaitInputData, CommandTimeoutMs);
        const QDateTime at = QDateTime::currentDateTime();
        const qint64 ms = since.elapsed();
        if (r != RequestResult::Replied) {
            // A failed request during a Ctrl-C counts as a stop (0), not as a lost link.
            if (interrupts.Requested()) return end(RecordingEnd::Stopped, {}, ExitOk);
            // A timeout and a closed connection both end the recording with 3; the message tells
            // them apart by whether the link is still connected.
            const QString why =
                TheLink().IsConnected()
                    ? QStringLiteral("no reply from %1 within %2 ms")
                          .arg(address, QString::number(CommandTimeoutMs))
                    : QStringLiteral("the connection to %1 was closed").arg(address);
            return end(RecordingEnd::LinkLost, why, ExitUnreachable);
        }
        if (!rec.Row(at, ms, std::span<const uint8_t, DataAreaSize>(Link.InputImage), noOutput))
            return end(RecordingEnd::WriteError, rec.ErrorString(), ExitUsage);
        // next advances in whole intervals past the current time. For example, with a 1000 ms
        // interval and next at 1000, a read ending at 2350 ms moves next to 3000 and waits 650 ms,
        // skipping the beat at 2000.
        while (next <= since.elapsed())
            next += args.IntervalMs;
        qint64 left = next - since.elapsed();
        // The wait is cut short to the end of the duration. For example, with 5 s and elapsed at
        // 4800 ms, it waits at most 200 ms, so the duration check ends the loop on time.
        if (durationMs > 0)
            left = std::min(left, std::max<qint64>(0, durationMs - since.elapsed()));
        if (left > 0) WaitUntil([&] { return interrupts.Requested(); }, int(left));
    }
}

int Monitor(const CliArgs &args) {
    // --signals switches to the CSV recording, which has its own loop.
    if (!args.SignalsFile.isEmpty()) return RecordSignals(args);
    const QString address = args.Gateways.first();
    const Interrupts interrupts;
    // The state colours are the diagram's: they come from the model.
    if (!AdoptGateway(address)) return ExitUnreachable;
    const uint8_t net = Project.NetId;
    QList<uint8_t> macs;
    // Polls only the MAC ids whose device entry is not EmptyMacId.
    for (int mac = 0; mac < MaxDevices; ++mac)
        if (Project.Devices[mac].MacId != EmptyMacId) macs << uint8_t(mac);
    PrintErr(QStringLiteral("Monitoring %1 every %2 ms; Ctrl-C ends.\n")
                 .arg(address, QString::number(args.IntervalMs)));

    int exit = ExitOk;
    QByteArray previousInput;
    while (!interrupts.Requested()) {
        QElapsedTimer round;
        round.start();
        MonitorSample sample;
        QStringList errors;
        // Requests are not stopped by a failure: each one that gets no reply adds its name to
        // errors, and the sample reports them together.
        auto read = [&](const QByteArray &frame, int16_t pending, int timeoutMs,
                        const QString &what) {
            const RequestResult r = SendAndWait(frame, pending, timeoutMs);
            if (r != RequestResult::Replied) errors << what;
            return r;
        };
        // A Ctrl-C is checked between device requests, so a long device list does not hold up the
        // stop.
        for (uint8_t mac : macs) {
            if (interrupts.Requested()) break;
            read(Frames::ReadDeviceStatus(net, mac), WaitDeviceStatus, PollTimeoutMs,
                 QStringLiteral("status of MAC %1").arg(mac));
        }
        read(Frames::ReadModuleStatus(net), WaitModuleStatus, PollTimeoutMs,
             QStringLiteral("module status"));
        // The input area is copied only on a reply; otherwise sample.Input stays empty.
        if (read(Frames::ReadInputData(net), WaitInputData, CommandTimeoutMs,
                 QStringLiteral("input area")) == RequestResult::Replied)
            sample.Input =
                QByteArray(reinterpret_cast<const char *>(Link.InputImage), DataAreaSize);
        // Only a closed connection ends the monitor with 3; missing replies are reported in the
        // sample and polling goes on.
        if (!TheLink().IsConnected()) {
            PrintErr(QStringLiteral("The connection to %1 was closed.\n").arg(address));
            exit = ExitUnreachable;
            break;
        }
        if (interrupts.Requested()) break;
        sample.Time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
        sample.ModuleStatus = Link.ModuleStatus;
        sample.NetworkRunning = Link.NetworkRunning;
        for (uint8_t mac : macs) {
            DeviceState d;
            d.MacId = mac;
            d.Colour = Colour(DeviceLineColour(mac));
            for (const ConnStatusRecord &rec : Gateway.ConnStatus[mac])
                d.Started |= rec.Started == 1;
            sample.Devices << d;
        }
        if (!errors.isEmpty())
            sample.Error = QStringLiteral("no reply: %1").arg(errors.join(QStringLiteral(", ")));
        if (args.JsonLines) {
            PrintOut(MonitorJsonLine(sample) + QLatin1Char('\n'));
        } else {
            // A blank line ends each reading.
            PrintOut(MonitorScreen(sample, previousInput) + QLatin1Char('\n'));
            // previousInput keeps the last input actually read, so a round without input does not
            // replace it for MonitorScreen.
            if (!sample.Input.isEmpty()) previousInput = sample.Input;
        }
        // The round's own time is taken out of the interval: with 1000 ms and a 300 ms round, the
        // wait is 700 ms. A round longer than the interval starts the next one at once.
        const int left = args.IntervalMs - int(round.elapsed());
        if (left > 0) WaitUntil([&] { return interrupts.Requested(); }, left);
    }
    TheLink().Close();
    return exit;
}

int Eeprom(const CliArgs &args) {
    const QString path = args.Files.first();
    // Any action other than "import" is treated as an export.
    const bool import = args.EepromAction == QLatin1String("import");
    EepromImage image{};
    // An export reads and checks the image file before the port is opened. Each failure gives 2,
    // and for missing sections nothing is sent.
    if (!import) {
        const ImageReadResult read = ReadImageFile(path, image);
        switch (read.Result) {
        case ImageReadResult::Ok:
            break;
        case ImageReadResult::Unreadable:
            PrintErr(QStringLiteral("Can't read %1: %2\n").arg(path, read.Error));
            return ExitUsage;
        case ImageReadResult::WrongType:
            PrintErr(QStringLiteral("%1: File Data Type Error\n").arg(path));
            return ExitUsage;
        case ImageReadResult::Malformed:
            PrintErr(QStringLiteral("%1: File Data Error in [%2] %3\n")
                         .arg(path, read.Section, read.Key));
            return ExitUsage;
        case ImageReadResult::MissingSections:
            // Writing it would put zeros over every block the file lacks.
            PrintErr(QStringLiteral("%1: %2\n").arg(path, MissingSectionsText(read.Missing)));
            return ExitUsage;
        }
    }

    ConsoleSession session;
    QString error;
    // Each failure to open the port gives 3, with its own message.
    switch (session.Open(args.Port, &error)) {
    case ConsoleSession::OpenResult::Opened:
        break;
    case ConsoleSession::OpenResult::NotFound:
        PrintErr(QStringLiteral("Can't open %1: no such serial port\n").arg(args.Port));
        return ExitUnreachable;
    case ConsoleSession::OpenResult::Occupied:
        PrintErr(QStringLiteral("%1 has been occupied\n").arg(args.Port));
        return ExitUnreachable;
    case ConsoleSession::OpenResult::Failed:
        PrintErr(QStringLiteral("Can't open %1: %2\n").arg(args.Port, error));
        return ExitUnreachable;
    }

    Progress progress(StderrIsTerminal());
    progress.Phase(import ? QStringLiteral("Importing the EEPROM from %1").arg(args.Port)
                          : QStringLiteral("Exporting %1 to the EEPROM").arg(path));
    // Ctrl-C stops the copy between two bytes, as Close COM does in the
    // window: the EEPROM then holds exactly what the message says, with no
    // byte in doubt. Before the first byte nothing is at stake, and a
    // console that does not answer is not waited for.
    const Interrupts interrupts;
    // Holds the latest progress value, read by the interrupt handler below.
    int last = 0;
    const ProgressFn report = [&](int v) {
        last = v;
        progress.Reading(v, TransferProgressMax);
        // During the copy, a Ctrl-C is acted on at the next progress report, and only while the
        // value is below TransferProgressMax.
        if (interrupts.Requested() && v < TransferProgressMax) session.Abort();
    };
    // The interrupt signal aborts the session at once only while progress is below 2. After that,
    // the report callback does the abort at its next call.
    QObject::connect(&interrupts, &Interrupts::interrupted, &session, [&] {
        if (last < 2) session.Abort();
    });
    VerifyDifference difference;
    ExportState state;
    const TransferResult r =
        import ? ImportEeprom(session, image, report)
               : ExportEeprom(session, image, !args.NoVerify, report, &difference, &state);
    // Closed before any result is printed, whatever the result.
    session.Close();
    progress.Finish();
    switch (r) {
    case TransferResult::Ok:
        break;
    case TransferResult::Foreign:
        PrintErr(QStringLiteral("This modules is not CPU52XD!\n"));
        return ExitUnreachable;
    // A verify failure gives 5 and prints the first differing byte with the count of differing
    // bytes.
    case TransferResult::VerifyFailed:
        PrintErr(QStringLiteral("Verify Error: block %1, address %2 reads %3 instead of %4 "
                                "(%5 bytes differ).\n")
                     .arg(QString::number(difference.Block), QString::number(difference.Address),
                          QString::number(difference.Read), QString::number(difference.Written),
                          QString::number(difference.Count)));
        return ExitStillDiffers;
    case TransferResult::Timeout:
    case TransferResult::Aborted: {
        const bool stopped = r == TransferResult::Aborted;
        // An import that times out gives 3. A stopped import gives 130, and the message says
        // whether an existing file was left unchanged or no file was written.
        if (import) {
            if (!stopped) {
                PrintErr(QStringLiteral("Timeout\n"));
                return ExitUnreachable;
            }
            PrintErr(
                QFileInfo::exists(path)
                    ? QStringLiteral("The import was stopped; %1 was not changed.\n").arg(path)
                    : QStringLiteral("The import was stopped; %1 was not written.\n").arg(path));
            return ExitStopped;
        }
        // The window's own words for what the EEPROM now holds.
        QString text = ExportFailureText(r, state);
        if (text.isEmpty())
            text = QStringLiteral("The export was stopped; nothing was written to the EEPROM.");
        PrintErr(text + QLatin1Char('\n'));
        // An export that reached the EEPROM gives 4 whether it was stopped or timed out; otherwise
        // a stop gives 130 and a timeout 3.
        if (EepromTouched(state)) return ExitNotAcknowledged;
        return stopped ? ExitStopped : ExitUnreachable;
    }
    }
    if (!import) {
        PrintErr(QStringLiteral("Export to 4120's EEPROM finished.\n"));
        return ExitOk;
    }
    // The image file is written only after a complete import, so a stopped or failed import leaves
    // any existing file as it was.
    if (!WriteImageFile(path, image, &error)) {
        PrintErr(QStringLiteral("Can't write %1: %2\n").arg(path, error));
        return ExitUsage;
    }
    PrintErr(QStringLiteral("Import to ini file Finish\n"));
    // The written path is the only thing on standard output.
    PrintOut(QDir::toNativeSeparators(path) + QLatin1Char('\n'));
    return ExitOk;
}

} // namespace

int RunCli(const CliArgs &args) {
    // A parse error prints the error and a hint, and returns 2. The hint names the command unless
    // there was none or it was help: for example, "Try 'gx4120-cli restore --help'."
    if (!args.Error.isEmpty()) {
        PrintErr(QStringLiteral("%1: %2\n").arg(QLatin1String(CliProgram), args.Error));
        const QString topic = args.Command == CliCommand::None || args.Command == CliCommand::Help
                                  ? QString()
                                  : QLatin1Char(' ') + CommandName(args.Command);
        PrintErr(QStringLiteral("Try '%1%2 --help'.\n").arg(QLatin1String(CliProgram), topic));
        return ExitUsage;
    }
    switch (args.Command) {
    case CliCommand::None:
    case CliCommand::Help:
        // No subcommand and help share one path: HelpFor left at None prints the overview.
        PrintOut(HelpText(args.HelpFor));
        return ExitOk;
    case CliCommand::Version:
        PrintOut(VersionText() + QLatin1Char('\n'));
        return ExitOk;
    case CliCommand::Backup:
        // --inventory sends backup, restore and verify to the plant commands; the other commands
        // ignore it here.
        return args.Inventory.isEmpty() ? Backup(args) : FleetBackup(args);
    case CliCommand::Diff:
        return Diff(args);
    case CliCommand::Plan:
        return Plan(args);
    case CliCommand::Restore:
        return args.Inventory.isEmpty() ? Restore(args) : FleetRestore(args);
    case CliCommand::Verify:
        return args.Inventory.isEmpty() ? Verify(args) : FleetVerify(args);
    case CliCommand::Monitor:
        return Monitor(args);
    case CliCommand::ExportMap:
        return ExportMap(args);
    case CliCommand::Eeprom:
        return Eeprom(args);
    case CliCommand::Check:
        return Check(args);
    case CliCommand::Report:
        return Report(args);
    }
    // Reached only for a value outside the listed commands, which is treated as a usage error.
    return ExitUsage;
}
