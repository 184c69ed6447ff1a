#include "commission/Write.h"

#include "link/Exchange.h"
#include "model/Settings.h"
#include "platform/Clock.h"
#include "platform/Delay.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

void Tell(const WriteObserver &o, const QString &phase) {
    if (o.Phase) o.Phase(phase);
}

bool StopAsked(const WriteObserver &o) {
    return o.StopRequested && o.StopRequested();
}

QString ResultText(RequestResult r, int timeoutMs) {
    switch (r) {
    case RequestResult::NoReply:
        return QStringLiteral("no reply within %1 ms").arg(timeoutMs);
    case RequestResult::Rejected:
        return QStringLiteral("its reply was rejected");
    case RequestResult::Closed:
        return QStringLiteral("the connection was closed");
    case RequestResult::NotConnected:
        return QStringLiteral("the gateway link was down");
    case RequestResult::Busy:
        return QStringLiteral("another request was outstanding");
    case RequestResult::Exception:
        // The request just sent is the link's last one.
        if (const Ticket t = TheLink().LastRequest()) return t->Why();
        return QStringLiteral("rejected by the gateway");
    case RequestResult::Replied:
        break;
    }
    return QStringLiteral("acknowledged");
}

// What the gateway took before step `upTo`: the requests themselves when
// they are few, else how much of each group.
QString WrittenBefore(const WritePlan &plan, int upTo) {
    QStringList names;
    int writes = 0;
    for (int i = 0; i < upTo; ++i)
        if (plan.Steps[i].Writes) {
            ++writes;
            names << plan.Steps[i].Name;
        }
    if (writes == 0) return QStringLiteral("Nothing was written before it.");
    if (writes <= 5)
        return QStringLiteral("Written before it: %1.").arg(names.join(QStringLiteral("; ")));
    QStringList groups;
    for (Group g : WritableGroups) {
        int total = 0, done = 0;
        for (int i = 0; i < plan.Steps.size(); ++i) {
            const PlanStep &s = plan.Steps[i];
            if (s.Grp != g || !s.Writes) continue;
            ++total;
            done += i < upTo;
        }
        if (done == 0) continue;
        groups << (done == total
                       ? QStringLiteral("%1 (all %2 requests)").arg(GroupName(g)).arg(total)
                       : QStringLiteral("%1 (%2 of %3 requests)")
                             .arg(GroupName(g))
                             .arg(done)
                             .arg(total));
    }
    return QStringLiteral("Written before it: %1.").arg(groups.join(QStringLiteral(", ")));
}

QString DifferencesText(const QList<FieldComparison> &diffs) {
    QStringList lines;
    for (const FieldComparison &f : diffs) {
        if (lines.size() == 5) {
            lines << QStringLiteral("... and %1 more").arg(diffs.size() - 5);
            break;
        }
        lines << f.Text();
    }
    return lines.join(QStringLiteral("; "));
}

// Reconnects to a gateway that is restarting after its reset and reads it.
SnapshotResult AwaitRestart(const QString &address, int waitMs, const WriteOptions &write,
                            const WriteObserver &observer) {
    TheLink().Close();
    Delay(waitMs);
    const QDeadlineTimer deadline(write.ReconnectTimeoutMs);
    SnapshotOptions options;
    options.ConnectTimeoutMs = write.ConnectTimeoutMs;
    options.Progress = observer.ReadProgress;
    for (;;) {
        SnapshotResult s = ConnectAndSnapshot(address, options);
        if (s.Ok() || s.Result != SnapshotResult::Status::Unreachable || deadline.hasExpired())
            return s;
        Delay(1000);
    }
}

} // namespace

QString DefaultBackupPath(const QString &address) {
    QString name = address.trimmed();
    for (QChar &c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    if (name.isEmpty()) name = QStringLiteral("gateway");
    const QString dir = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                            .filePath(QStringLiteral("backups"));
    const QString stem = name + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = QDir(dir).filePath(stem + QStringLiteral(".ini"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(dir).filePath(QStringLiteral("%1-%2.ini").arg(stem).arg(n));
    return path;
}

QString StepText(const WritePlan &plan, int index) {
    if (index < 0 || index >= plan.Steps.size()) return {};
    return QStringLiteral("request %1 of %2, %3")
        .arg(index + 1)
        .arg(plan.Steps.size())
        .arg(plan.Steps[index].Name);
}

WriteReport ExecuteWrite(const Snapshot &gateway, const ProjectConfig &file, const WritePlan &plan,
                         const PlanOptions &options, const WriteOptions &write,
                         const WriteObserver &observer) {
    WriteReport r;
    if (plan.Refused()) {
        QStringList problems;
        for (const PlanProblem &p : plan.Problems)
            problems << p.Text();
        r.Status = WriteStatus::Refused;
        r.Message = QStringLiteral("The file cannot be written to the gateway as it is, so "
                                   "nothing was sent:\n") +
                    problems.join(QLatin1Char('\n'));
        return r;
    }
    if (plan.Empty()) {
        r.Status = WriteStatus::NothingToWrite;
        r.Message = QStringLiteral("The gateway holds the file already; nothing was written.");
        return r;
    }
    const QString address = gateway.Config.GatewayAddress;

    if (write.TakeBackup) {
        Tell(observer, QStringLiteral("Saving the backup"));
        const QString path =
            write.BackupPath.isEmpty() ? DefaultBackupPath(address) : write.BackupPath;
        QString error;
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!WriteSettingsFile(gateway.Config, path, &error)) {
            r.Status = WriteStatus::BackupFailed;
            r.Message = QStringLiteral("The backup could not be saved to %1 (%2), so nothing "
                                       "was written.")
                            .arg(path, error);
            return r;
        }
        r.BackupPath = path;
    }

    Tell(observer, QStringLiteral("Writing"));
    // The reply handler accepts acknowledgements that carry the model's
    // NetID: it follows the unit identifier the gateway answers to.
    Project.NetId = plan.NetIdBefore;
    bool busWritten = false;
    bool resetSent = false;
    const int count = int(plan.Steps.size());
    for (int i = 0; i < count && r.FailedStep < 0; ++i) {
        const PlanStep &step = plan.Steps[i];
        if (StopAsked(observer)) {
            r.Status = WriteStatus::Stopped;
            r.FailedStep = i;
            r.Message = QStringLiteral("Stopped before %1. %2")
                            .arg(StepText(plan, i), WrittenBefore(plan, i));
            break;
        }
        if (observer.Step) observer.Step(i, count, step);
        if (step.IsReset()) {
            // The gateway goes down without a reply.
            if (!TheLink().Send(step.Frame)) {
                r.Status = WriteStatus::LinkLost;
                r.FailedStep = i;
                r.Message = QStringLiteral("The reset could not be sent: the gateway link was "
                                           "down. %1")
                                .arg(WrittenBefore(plan, i));
                break;
            }
            ++r.Acknowledged;
            resetSent = true;
            continue;
        }
        const RequestResult result = SendAndWait(step.Frame, step.Pending, step.TimeoutMs);
        if (result != RequestResult::Replied) {
            const bool lost =
                result == RequestResult::Closed || result == RequestResult::NotConnected;
            r.Status = lost ? WriteStatus::LinkLost : WriteStatus::NotAcknowledged;
            r.FailedStep = i;
            r.Message = QStringLiteral("%1 was not acknowledged: %2. %3")
                            .arg(StepText(plan, i), ResultText(result, step.TimeoutMs),
                                 WrittenBefore(plan, i));
            break;
        }
        ++r.Acknowledged;
        busWritten |= step.Grp == Group::Bus;
        if (step.Grp == Group::System) Project.NetId = plan.NetIdAfter;
        if (step.PauseAfterMs > 0)
            WaitUntil([&] { return StopAsked(observer); }, step.PauseAfterMs);
    }

    if (r.FailedStep >= 0)
        for (Group g : WritableGroups) {
            bool sent = false, unsent = false;
            for (int i = 0; i < count; ++i)
                if (plan.Steps[i].Grp == g && plan.Steps[i].Writes)
                    (i < r.FailedStep ? sent : unsent) = true;
            if (sent && unsent) r.PartlyWritten.Add(g);
        }

    if (r.FailedStep < 0) {
        SnapshotResult back;
        if (resetSent) {
            Tell(observer, QStringLiteral("Resetting the gateway"));
            back = AwaitRestart(address, write.RestartWaitMs, write, observer);
        } else {
            Tell(observer, QStringLiteral("Reading back"));
            SnapshotOptions so;
            so.ConnectTimeoutMs = write.ConnectTimeoutMs;
            so.Progress = observer.ReadProgress;
            back = SnapshotOpenLink(so);
        }
        if (!back.Ok()) {
            r.Status = back.Result == SnapshotResult::Status::Unreachable && resetSent
                           ? WriteStatus::Unreachable
                           : WriteStatus::LinkLost;
            r.Message = QStringLiteral("Every request was acknowledged, but the gateway could "
                                       "not be read back: %1")
                            .arg(back.Message);
        } else {
            r.ReadBack = back.Data;
            Comparison after = Compare(file, back.Data->Config);
            QList<FieldComparison> remaining;
            GroupSet differing, notChosen;
            for (const FieldComparison &f : after.Differences())
                if (options.Groups.Has(f.Grp)) {
                    remaining << f;
                    differing.Add(f.Grp);
                } else {
                    notChosen.Add(f.Grp);
                }
            r.After = std::move(after);
            if (remaining.isEmpty()) {
                r.Status = WriteStatus::Matches;
                // A write of some groups must not read as if the whole file
                // were on the gateway now.
                r.Message = notChosen.Empty()
                                ? QStringLiteral("The gateway now matches the file.")
                                : QStringLiteral("The gateway now matches the file in the groups "
                                                 "written (%1). Not chosen, and still different: "
                                                 "%2.")
                                      .arg(plan.Written.Names(), notChosen.Names());
            } else if (differing == GroupSet{Group::Bus} && busWritten && !resetSent) {
                r.Status = WriteStatus::PendingReset;
                r.Message = QStringLiteral("Every request was acknowledged. The master's MAC ID "
                                           "and the baud rate take effect when the gateway "
                                           "restarts; until a reset it reports the ones it runs "
                                           "with (file -> gateway): %1")
                                .arg(DifferencesText(remaining));
            } else {
                r.Status = WriteStatus::StillDiffers;
                r.Message = QStringLiteral("Every request was acknowledged, but the gateway "
                                           "reads back differently in %1 place%2 (file -> "
                                           "gateway): %3")
                                .arg(remaining.size())
                                .arg(remaining.size() == 1 ? "" : "s")
                                .arg(DifferencesText(remaining));
            }
        }
    }

    const bool failed = r.Status == WriteStatus::NotAcknowledged ||
                        r.Status == WriteStatus::LinkLost || r.Status == WriteStatus::Unreachable ||
                        r.Status == WriteStatus::StillDiffers;
    if (failed && write.RollbackOnFailure && !r.BackupPath.isEmpty()) {
        WriteOptions again = write;
        again.TakeBackup = false;
        again.RollbackOnFailure = false;
        r.Rollback = std::make_shared<WriteReport>(RollBack(
            address, gateway.Config, plan.Chosen, resetSent, again, observer, r.PartlyWritten));
    }
    return r;
}

WriteReport RollBack(const QString &address, const ProjectConfig &backup, GroupSet groups,
                     bool reset, const WriteOptions &write, const WriteObserver &observer,
                     GroupSet rewrite) {
    Tell(observer, QStringLiteral("Rolling back"));
    SnapshotOptions so;
    so.ConnectTimeoutMs = write.ConnectTimeoutMs;
    so.Progress = observer.ReadProgress;
    const SnapshotResult now =
        TheLink().IsConnected() ? SnapshotOpenLink(so) : ConnectAndSnapshot(address, so);
    if (!now.Ok()) {
        WriteReport r;
        r.Status = now.Result == SnapshotResult::Status::Unreachable ? WriteStatus::Unreachable
                                                                     : WriteStatus::LinkLost;
        r.Message =
            QStringLiteral("The gateway could not be read for the roll back: %1").arg(now.Message);
        return r;
    }
    PlanOptions options;
    options.Groups = groups;
    options.Force = GroupSet{Group::Bus} | rewrite;
    options.Reset = reset;
    const WritePlan plan = BuildWritePlan(now.Data->Config, backup, options);
    WriteOptions once = write;
    once.TakeBackup = false;
    once.RollbackOnFailure = false;
    return ExecuteWrite(*now.Data, backup, plan, options, once, observer);
}
