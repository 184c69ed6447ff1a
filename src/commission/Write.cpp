/*
 * Carries a write plan out on a gateway session and judges the result. ExecuteWriteAsync checks
 * the plan and a stop first, saves the backup, then sends the steps in order. It keeps the model's
 * NetId in step with the unit identifier the gateway answers to, and treats the steps from the
 * first to the last Devices step as one unit that a stop cannot cut into. It then reads the
 * gateway back (after a restart when a reset went out), compares it with the file and picks a
 * status. On failure it can call RollBackAsync, which plans from the gateway as it now reads back
 * towards the backup and runs ExecuteWriteAsync again with backup and roll back turned off; the
 * synchronous versions run the same tasks on the program's session.
 */
#include "commission/Write.h"

#include "link/Session.h"
#include "model/Settings.h"
#include "platform/Clock.h"
#include "platform/Delay.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>

namespace {

// How soon a stop asked for during a pause ends it.
constexpr int StopRecheckMs = 50;

void Tell(const WriteObserver &o, const QString &phase) {
    if (o.Phase) o.Phase(phase);
}

bool StopAsked(const WriteObserver &o) {
    return o.StopRequested && o.StopRequested();
}

// Turns a request result into the words that follow "was not acknowledged:". For an Exception it
// uses the reason kept by the link's last request ticket, falling back to a fixed text when there
// is no ticket; Replied reaches the final "acknowledged".
QString ResultText(GatewayLink &link, RequestResult r, int timeoutMs) {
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
        if (const Ticket t = link.LastRequest()) return t->Why();
        return QStringLiteral("rejected by the gateway");
    case RequestResult::Replied:
        break;
    }
    return QStringLiteral("acknowledged");
}

// What the gateway took before step `upTo`: the requests themselves when
// they are few, else how much of each group.
QString WrittenBefore(const WritePlan &plan, int upTo) {
    // Writing steps are counted only below upTo, so the step that failed or was stopped is never
    // listed as written.
    QStringList names;
    int writes = 0;
    for (int i = 0; i < upTo; ++i)
        if (plan.Steps[i].Writes) {
            ++writes;
            names << plan.Steps[i].Name;
        }
    if (writes == 0) return QStringLiteral("Nothing was written before it.");
    // With six or more writes it switches to one entry per writable group, e.g. "<group> (3 of 9
    // requests)", or "(all 2 requests)" when every writing step of that group is below upTo;
    // groups with none done are left out.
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

// Joins at most five differences; with seven, the text is the first five and then "... and 2
// more".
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
// A gateway may take connections before it answers: until the reconnect
// time-out, a failed upload is tried again as an unanswered connect is.
Task<SnapshotResult> AwaitRestart(GatewaySession &session, QString address, int waitMs,
                                  const WriteOptions &write, const WriteObserver &observer) {
    // Closing first makes the connect below a fresh one rather than reusing the link the reset
    // brought down.
    session.Link().Close();
    co_await Sleep(waitMs);
    // The reconnect deadline starts only after the restart wait, so the whole wait can last up to
    // RestartWaitMs plus ReconnectTimeoutMs plus one attempt.
    const QDeadlineTimer deadline(write.ReconnectTimeoutMs);
    SnapshotOptions options;
    options.ConnectTimeoutMs = write.ConnectTimeoutMs;
    options.Progress = observer.ReadProgress;
    for (;;) {
        SnapshotResult s = co_await ConnectAndSnapshotAsync(session, address, options);
        // The attempt under way when the deadline passes still finishes, and its result, failed or
        // not, is returned as it is.
        if (s.Ok() || deadline.hasExpired()) co_return s;
        session.Link().Close();
        // Closes any half-made link and waits a second between attempts so a gateway that is still
        // booting is not flooded with connects.
        co_await Sleep(1000);
    }
}

// A request that was sent but whose acknowledgement never came may have
// been carried out; one refused outright, or never sent, was not.
bool MayHaveBeenCarriedOut(RequestResult r) {
    // NoReply, Closed and Rejected all mean the frame reached the gateway; NotConnected, Busy and
    // Exception count as not carried out.
    switch (r) {
    case RequestResult::NoReply:
    case RequestResult::Closed:
    case RequestResult::Rejected:
        return true;
    default:
        return false;
    }
}

// Lists set bits as "MAC 1, MAC 3 and MAC 7"; one device gives "MAC 1" and an empty set an empty
// string.
QString MacList(const DeviceSet &macs) {
    QStringList names;
    for (int mac = 0; mac < MaxDevices; ++mac)
        if (macs.test(size_t(mac))) names << QStringLiteral("MAC %1").arg(mac);
    if (names.size() <= 1) return names.join(QString());
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

DeviceSet PresentDevices(const ProjectConfig &c) {
    DeviceSet s;
    for (int mac = 0; mac < MaxDevices; ++mac)
        s.set(size_t(mac), DevicePresent(c.Devices[mac]));
    return s;
}

// The requests from StopAllDevices up to StartAllDevices: once the first is
// sent, the devices are stopped until the last is. A stop waits for the
// download's end (the status reads after it included), and its pauses are
// never cut short.
struct DownloadUnit {
    // Index of the first Devices step; -1 when the plan has none, which makes both tests below
    // false.
    int First = -1;
    int LastWrite = -1;
    int End = -1;
    // Example: Devices steps at indices 4 to 9 with the last write at 8. A stop is honoured before
    // step 4 but deferred before steps 5 to 9; the pauses after steps 4 to 7 are slept in full,
    // and the pause after step 8 can be cut short.
    explicit DownloadUnit(const WritePlan &plan) {
        for (int i = 0; i < plan.Steps.size(); ++i) {
            if (plan.Steps[i].Grp != Group::Devices) continue;
            if (First < 0) First = i;
            if (plan.Steps[i].Writes) LastWrite = i;
            End = i;
        }
    }
    // A stop before request i waits: the download has begun and not ended.
    bool Inside(int i) const { return First >= 0 && i > First && i <= End; }
    // The pause after request i is one the gateway needs.
    bool PauseInside(int i) const { return First >= 0 && i >= First && i < LastWrite; }
};

} // namespace

QString BackupFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("backups"));
}

QString DefaultBackupPath(const QString &address) {
    // Characters other than letters, digits, '.' and '-' become '_', so "gw a" gives "gw_a"; a
    // blank address gives "gateway".
    QString name = address.trimmed();
    for (QChar &c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('.') && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    if (name.isEmpty()) name = QStringLiteral("gateway");
    const QString dir = BackupFolder();
    const QString stem = name + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = QDir(dir).filePath(stem + QStringLiteral(".ini"));
    // A name already taken gets "-2", "-3" and so on after the time stamp, e.g.
    // "gw_a-yyyyMMdd-HHmmss-2.ini".
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QDir(dir).filePath(QStringLiteral("%1-%2.ini").arg(stem, QString::number(n)));
    return path;
}

QString SaveNewSettingsFile(const ProjectConfig &config, const QString &path, bool uniqueName,
                            QString *error) {
    auto fail = [&](const QString &why) {
        if (error) *error = why;
        return QString();
    };
    const QFileInfo target(path);
    const QString dir = target.absolutePath();
    if (!QDir().mkpath(dir)) return fail(QStringLiteral("the folder %1 cannot be made").arg(dir));
    // Writing under a temporary name in the target's own folder keeps the final name from ever
    // showing a half-written file and keeps the rename below within one folder.
    QTemporaryFile temp(QDir(dir).filePath(QStringLiteral(".backup-XXXXXX.ini")));
    if (!temp.open()) return fail(temp.errorString());
    // Only the unique name is needed; WriteSettingsFile opens the file itself.
    temp.close();
    QString why;
    if (!WriteSettingsFile(config, temp.fileName(), &why)) return fail(why);

    QString saved = target.absoluteFilePath();
    // completeBaseName keeps every dot but the last, so "gw.a.ini" numbers as "gw.a-2.ini".
    const QString stem = QDir(dir).filePath(target.completeBaseName());
    const QString suffix =
        target.suffix().isEmpty() ? QString() : QLatin1Char('.') + target.suffix();
    // Renaming never replaces an existing file.
    for (int n = 2; !QFile::rename(temp.fileName(), saved); ++n) {
        // A failed rename with no file at the target means another cause than a taken name, so
        // numbering further would not help.
        if (!QFileInfo::exists(saved))
            return fail(QStringLiteral("it cannot be renamed to %1").arg(saved));
        if (!uniqueName) return fail(QStringLiteral("%1 exists already").arg(saved));
        saved = stem + QLatin1Char('-') + QString::number(n) + suffix;
    }
    // What a roll back or a restore will read must be the gateway as read;
    // a file that is not would only mislead later.
    auto again = std::make_unique<ProjectConfig>();
    SettingsFileError readError;
    QString wrong;
    if (!ReadSettingsFile(saved, *again, &readError))
        wrong = QStringLiteral("it does not read back: %1").arg(readError.Text());
    else if (!Compare(config, *again, CompareScope::DifferencesOnly).Identical())
        wrong = QStringLiteral("%1 reads back differently from the gateway").arg(saved);
    if (wrong.isEmpty()) return saved;
    // A file that does not match the gateway is removed, so the caller is left with an error
    // instead of a misleading backup.
    QFile::remove(saved);
    return fail(wrong);
}

DeviceSet RunningDevices(const Snapshot &s) {
    DeviceSet running;
    // A snapshot without an upload image shows no running devices.
    if (!s.Image) return running;
    for (int mac = 0; mac < MaxDevices; ++mac) {
        if (!DevicePresent(s.Config.Devices[mac])) continue;
        // A present device counts as running when any of its connection status records shows
        // Started equal to 1.
        for (const ConnStatusRecord &rec : s.Image->ConnStatus[mac])
            if (rec.Started == 1) running.set(size_t(mac));
    }
    return running;
}

void RollBackTarget::Include(const WritePlan &plan, const WriteReport &report) {
    // Groups and touched groups accumulate across writes, while Before stays as set for the first
    // write.
    Groups = Groups | plan.Chosen;
    Rewrite = Rewrite | report.Touched;
    // The reset is counted only when the plan had one and every request up to it was acknowledged,
    // the reset being counted as acknowledged once sent.
    Reset = Reset || (plan.Resets && report.Acknowledged >= plan.RequestCount());
}

QString StepText(const WritePlan &plan, int index) {
    if (index < 0 || index >= plan.Steps.size()) return {};
    // Numbers are 1-based for the user: index 2 of a 12-step plan reads "request 3 of 12, ...".
    return QStringLiteral("request %1 of %2, %3")
        .arg(QString::number(index + 1), QString::number(plan.Steps.size()),
             plan.Steps[index].Name);
}

WriteReport ExecuteWrite(const Snapshot &gateway, const ProjectConfig &file, const WritePlan &plan,
                         const PlanOptions &options, const WriteOptions &write,
                         const WriteObserver &observer) {
    // Runs the asynchronous write to its end on the program's session, whose model is the one the
    // windows use.
    return RunSync(ExecuteWriteAsync(GatewaySession::Program(), gateway, file, plan, options, write,
                                     observer));
}

WriteReport RollBack(const QString &address, const RollBackTarget &target,
                     const WriteOptions &write, const WriteObserver &observer) {
    return RunSync(RollBackAsync(GatewaySession::Program(), address, target, write, observer));
}

Task<WriteReport> ExecuteWriteAsync(GatewaySession &session, const Snapshot &gateway,
                                    const ProjectConfig &file, const WritePlan &plan,
                                    const PlanOptions &options, const WriteOptions &write,
                                    const WriteObserver &observer) {
    GatewayLink &link = session.Link();
    // The model of this session, not of the program, whose NetId is changed below.
    ProjectConfig &Project = *session.Model().Project;
    WriteReport r;
    // The checks come in this order so that a refused or empty plan returns before any stop is
    // seen or any backup is saved.
    if (plan.Refused()) {
        QStringList problems;
        for (const PlanProblem &p : plan.Problems)
            problems << p.Text();
        r.Status = WriteStatus::Refused;
        r.Message = QStringLiteral("The file cannot be written to the gateway as it is, so "
                                   "nothing was sent:\n") +
                    problems.join(QLatin1Char('\n'));
        co_return r;
    }
    if (plan.Empty()) {
        r.Status = WriteStatus::NothingToWrite;
        r.Message = QStringLiteral("The gateway holds the file already; nothing was written.");
        co_return r;
    }
    const QString address = gateway.Config.GatewayAddress;
    if (StopAsked(observer)) {
        r.Status = WriteStatus::Stopped;
        // FailedStep 0 keeps WrittenBefore and PartlyWritten consistent with nothing having been
        // sent.
        r.FailedStep = 0;
        r.Message = QStringLiteral("Stopped before the first request; nothing was written.");
        co_return r;
    }

    if (write.TakeBackup) {
        Tell(observer, QStringLiteral("Saving the backup"));
        // A path given by the caller is used as it is and fails when taken; only a default path
        // gets a numbered name.
        const bool named = !write.BackupPath.isEmpty();
        const QString path =
            named ? write.BackupPath
                  : DefaultBackupPath(write.BackupName.isEmpty() ? address : write.BackupName);
        QString error;
        const QString saved = SaveNewSettingsFile(gateway.Config, path, !named, &error);
        if (saved.isEmpty()) {
            r.Status = WriteStatus::BackupFailed;
            r.Message = QStringLiteral("The backup could not be saved to %1 (%2), so nothing "
                                       "was written.")
                            .arg(QDir::toNativeSeparators(path), error);
            // A missing backup ends the write before any request, so a roll back always has a file
            // to return to.
            co_return r;
        }
        r.BackupPath = saved;
        if (observer.BackupSaved) observer.BackupSaved(saved);
    }

    Tell(observer, QStringLiteral("Writing"));
    // The reply handler accepts acknowledgements that carry the model's
    // NetID: it follows the unit identifier the gateway answers to.
    Project.NetId = plan.NetIdBefore;
    // Computed once, as the plan does not change during the loop.
    const DownloadUnit unit(plan);
    bool busWritten = false;
    bool resetSent = false;
    // Requests up to this index went out and may have been carried out.
    int sentUpTo = 0;
    const int count = int(plan.Steps.size());
    // Every failure sets FailedStep and breaks, so the condition also guards against running past
    // a failure.
    for (int i = 0; i < count && r.FailedStep < 0; ++i) {
        const PlanStep &step = plan.Steps[i];
        if (StopAsked(observer)) {
            if (!unit.Inside(i)) {
                r.Status = WriteStatus::Stopped;
                r.FailedStep = i;
                r.Message = QStringLiteral("Stopped before %1. %2")
                                .arg(StepText(plan, i), WrittenBefore(plan, i));
                break;
            }
            // A stop inside the device download does not end the loop: StopDeferred is called and
            // the step is sent, and this repeats before each remaining step of the unit until the
            // unit is over, when a stop still asked for is honoured.
            if (observer.StopDeferred)
                observer.StopDeferred(QStringLiteral("Stopping after the device download, %1 ...")
                                          .arg(StepText(plan, i)));
        }
        if (observer.Step) observer.Step(i, count, step);
        if (step.IsReset()) {
            // The gateway goes down without a reply.
            if (!link.Send(step.Frame)) {
                r.Status = WriteStatus::LinkLost;
                r.FailedStep = i;
                r.Message = QStringLiteral("The reset could not be sent: the gateway link was "
                                           "down. %1")
                                .arg(WrittenBefore(plan, i));
                break;
            }
            // The reset is counted in Acknowledged but never added to Touched, as it writes no
            // group.
            sentUpTo = i + 1;
            ++r.Acknowledged;
            resetSent = true;
            continue;
        }
        const RequestResult result =
            co_await link.ExchangeAsync(step.Frame, step.Pending, step.TimeoutMs);
        if (result != RequestResult::Replied) {
            // Closed and NotConnected read as a lost link; NoReply, Rejected, Busy and Exception
            // as a request not acknowledged.
            const bool lost =
                result == RequestResult::Closed || result == RequestResult::NotConnected;
            r.Status = lost ? WriteStatus::LinkLost : WriteStatus::NotAcknowledged;
            r.FailedStep = i;
            if (MayHaveBeenCarriedOut(result)) sentUpTo = i + 1;
            r.Message = QStringLiteral("%1 was not acknowledged: %2. %3")
                            .arg(StepText(plan, i), ResultText(link, result, step.TimeoutMs),
                                 WrittenBefore(plan, i));
            if (sentUpTo > i)
                r.Message += QStringLiteral(" The gateway may have carried it out all the "
                                            "same: its group counts as partly written.");
            break;
        }
        sentUpTo = i + 1;
        ++r.Acknowledged;
        busWritten |= step.Grp == Group::Bus;
        // Once a System step is acknowledged, replies are checked against the NetID after the
        // write, e.g. NetIdBefore 1 and NetIdAfter 5 means later steps must answer as 5.
        if (step.Grp == Group::System) Project.NetId = plan.NetIdAfter;
        if (step.PauseAfterMs > 0) {
            // The gateway needs the pauses of the device download whatever
            // happens meanwhile.
            if (unit.PauseInside(i))
                co_await Sleep(step.PauseAfterMs);
            else
                co_await Until([&] { return StopAsked(observer); }, step.PauseAfterMs,
                               StopRecheckMs);
        }
    }

    // Only writing steps that went out mark their group; a reset or a read marks none.
    for (int i = 0; i < sentUpTo; ++i)
        if (plan.Steps[i].Writes && !plan.Steps[i].IsReset()) r.Touched.Add(plan.Steps[i].Grp);
    if (r.FailedStep >= 0)
        for (Group g : WritableGroups) {
            if (!r.Touched.Has(g)) continue;
            // A touched group counts as partly written when it has a writing step at or after the
            // failed one, e.g. Devices touched up to step 6 with writes at 7 and 8 still due.
            for (int i = r.FailedStep; i < count; ++i)
                if (plan.Steps[i].Grp == g && plan.Steps[i].Writes) {
                    r.PartlyWritten.Add(g);
                    break;
                }
        }

    if (r.FailedStep < 0) {
        SnapshotResult back;
        if (resetSent) {
            Tell(observer, QStringLiteral("Resetting the gateway"));
            back = co_await AwaitRestart(session, address, write.RestartWaitMs, write, observer);
        } else {
            Tell(observer, QStringLiteral("Reading back"));
            SnapshotOptions so;
            so.ConnectTimeoutMs = write.ConnectTimeoutMs;
            so.Progress = observer.ReadProgress;
            back = co_await SnapshotOpenLinkAsync(session, so);
        }
        if (!back.Ok()) {
            // Unreachable is reported only when a reset was sent; a failed plain read-back counts
            // as a lost link.
            r.Status = back.Result == SnapshotResult::Status::Unreachable && resetSent
                           ? WriteStatus::Unreachable
                           : WriteStatus::LinkLost;
            r.Message = QStringLiteral("Every request was acknowledged, but the gateway could "
                                       "not be read back: %1")
                            .arg(back.Message);
        } else {
            r.ReadBack = back.Data;
            const DeviceSet ranBefore =
                write.RanBefore ? *write.RanBefore : RunningDevices(gateway);
            // Only devices present in the read-back can be listed as stopped, so a device the
            // write removed is never reported.
            r.Stopped = ranBefore & PresentDevices(back.Data->Config) & ~RunningDevices(*back.Data);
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
            const QString stopped =
                r.Stopped.none()
                    ? QString()
                    : QStringLiteral("%1 ran before the write and %2 stopped now.")
                          .arg(MacList(r.Stopped), r.Stopped.count() == 1 ? QStringLiteral("is")
                                                                          : QStringLiteral("are"));
            if (remaining.isEmpty() && r.Stopped.none()) {
                r.Status = WriteStatus::Matches;
                // A write of some groups must not read as if the whole file
                // were on the gateway now.
                r.Message = notChosen.Empty()
                                ? QStringLiteral("The gateway now matches the file.")
                                : QStringLiteral("The gateway now matches the file in the groups "
                                                 "written (%1). Not chosen, and still different: "
                                                 "%2.")
                                      .arg(plan.Written.Names(), notChosen.Names());
            } else if (remaining.isEmpty()) {
                r.Status = WriteStatus::StillDiffers;
                r.Message = QStringLiteral("Every request was acknowledged and the configuration "
                                           "reads back as the file, but %1")
                                .arg(stopped);
            } else if (differing == GroupSet{Group::Bus} && busWritten && !resetSent &&
                       r.Stopped.none()) {
                r.Status = WriteStatus::PendingReset;
                r.Message = QStringLiteral("Every request was acknowledged. The master's MAC ID "
                                           "and the baud rate take effect when the gateway "
                                           "restarts; until a reset it reports the ones it runs "
                                           "with (file -> gateway): %1")
                                .arg(DifferencesText(remaining));
            } else {
                r.Status = WriteStatus::StillDiffers;
                r.Message =
                    QStringLiteral("Every request was acknowledged, but the gateway "
                                   "reads back differently in %1 (file -> gateway): "
                                   "%2%3")
                        .arg(remaining.size() == 1
                                 ? QStringLiteral("1 place")
                                 : QStringLiteral("%1 places").arg(remaining.size()),
                             DifferencesText(remaining),
                             stopped.isEmpty() ? QString() : QStringLiteral(". ") + stopped);
            }
        }
    }

    // A stop is a failure too: the gateway holds part of what was asked for.
    const bool failed = r.Status == WriteStatus::NotAcknowledged ||
                        r.Status == WriteStatus::LinkLost || r.Status == WriteStatus::Unreachable ||
                        r.Status == WriteStatus::StillDiffers || r.Status == WriteStatus::Stopped;
    // A roll back needs a saved backup and something that may have reached the gateway; a refused,
    // empty or stopped-before-the-start write has nothing to undo.
    if (failed && write.RollbackOnFailure && !r.BackupPath.isEmpty() && (r.Wrote() || resetSent)) {
        WriteOptions again = write;
        // Turning off the backup and the roll back in the nested write keeps a failing roll back
        // from starting another one.
        again.TakeBackup = false;
        again.RollbackOnFailure = false;
        again.RanBefore = write.RanBefore ? *write.RanBefore : RunningDevices(gateway);
        RollBackTarget target;
        // The snapshot is copied into the target, so the roll back does not depend on the caller's
        // snapshot living on.
        target.Before = std::make_shared<const Snapshot>(gateway);
        target.Groups = plan.Chosen;
        target.Rewrite = r.Touched;
        target.Reset = resetSent;
        // The stop that ended the write must not end its roll back too.
        WriteObserver o = observer;
        o.StopRequested = nullptr;
        r.Rollback = std::make_shared<WriteReport>(
            co_await RollBackAsync(session, address, target, again, o));
    }
    co_return r;
}

Task<WriteReport> RollBackAsync(GatewaySession &session, QString address,
                                const RollBackTarget &target, const WriteOptions &write,
                                const WriteObserver &observer) {
    Tell(observer, QStringLiteral("Rolling back"));
    SnapshotOptions so;
    so.ConnectTimeoutMs = write.ConnectTimeoutMs;
    so.Progress = observer.ReadProgress;
    SnapshotResult now;
    // After a failed write the link may be gone, so a new connection is made only when needed.
    if (session.Link().IsConnected())
        now = co_await SnapshotOpenLinkAsync(session, so);
    else
        now = co_await ConnectAndSnapshotAsync(session, address, so);
    if (!now.Ok()) {
        WriteReport r;
        r.Status = now.Result == SnapshotResult::Status::Unreachable ? WriteStatus::Unreachable
                                                                     : WriteStatus::LinkLost;
        r.Message =
            QStringLiteral("The gateway could not be read for the roll back: %1").arg(now.Message);
        co_return r;
    }
    PlanOptions options;
    options.Groups = target.Groups;
    // Bus is always forced, as new bus parameters may be waiting for a reset while reading back
    // equal; touched groups are forced as they may read equal with their devices stopped.
    options.Force = GroupSet{Group::Bus} | target.Rewrite;
    options.Reset = target.Reset;
    const ProjectConfig &backup = target.Before->Config;
    // The plan starts from the gateway as it reads now, so only what differs from the backup, plus
    // the forced groups, is sent.
    const WritePlan plan = BuildWritePlan(now.Data->Config, backup, options);
    WriteOptions once = write;
    once.TakeBackup = false;
    once.RollbackOnFailure = false;
    if (!once.RanBefore) once.RanBefore = RunningDevices(*target.Before);
    WriteReport r =
        co_await ExecuteWriteAsync(session, *now.Data, backup, plan, options, once, observer);
    // Only the success messages are rewritten; failure messages keep the nested write's wording
    // about the failed request.
    if (r.Status == WriteStatus::Matches)
        r.Message = QStringLiteral("The gateway holds the backup again.");
    else if (r.Status == WriteStatus::NothingToWrite)
        r.Message = QStringLiteral("The gateway holds the backup already; nothing was written.");
    co_return r;
}
